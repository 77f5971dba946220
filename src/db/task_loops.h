// Tasks whose chain of parents loops back to themselves. Each device refuses a new parent that is
// the task itself or one of its own subtasks, but two devices can each put one task under the
// other, and the sync keeps both moves: every device then holds the same loop, which no top-level
// task leads to. The task list shows the tasks of such a loop at the top level, as every device
// computes them from the same rows.
//
// Finding them in the whole table would take a walk over every subtask before every page, so the
// device keeps the tasks it saw close a loop in a small table of its own (task_parent_loops, never
// synced): a pulled change of parent notes its task when it closes a loop, a change or delete here
// drops the tasks whose loop is gone. The list trusts no row of that table: it walks up from each
// one, which costs the length of those loops, and shows only the tasks that come back to
// themselves. With the table empty, as on nearly every device, a page asks it one row and no more.
#pragma once

#include <string>

#include "db/connection.h"
#include "platform/result.h"

namespace dorvane {

// The table, and, when it is new (first start of this build), the loops already stored.
void ensure_task_parent_loops(Connection& conn);

// Notes the task and the rest of its loop when its chain of parents now comes back to it.
Status note_task_parent_loop(Connection& conn, const std::string& task_id);

// Drops the noted tasks that are no longer in a loop (re-parented, or deleted).
Status prune_task_parent_loops(Connection& conn);

// The tasks of a loop of parents among the noted ones, as a JSON array text of ids ("[]" for none).
Result<std::string> tasks_in_parent_loops(Connection& conn);

}  // namespace dorvane
