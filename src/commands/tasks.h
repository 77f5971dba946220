// What the task modules share: the one task query, its read by id and the delete of task rows
// with their side records. Every function runs on a connection whose lock the calling command
// already holds.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatcher.h"
#include "db/connection.h"
#include "platform/result.h"
#include "records/task_records.h"

namespace dorvane {

// Every task read starts with this SELECT; its columns are the fields of Task in order. A user row
// exists only on that user's own devices, so an assignee who is another member of the workspace is
// named from the workspace's team members (by their user id, or by the member's own id).
inline constexpr const char* kTaskQuery =
    "SELECT t.id, t.title, t.description, t.status, t.priority, t.due_date, t.completed_at, t.entity_type, "
    "t.entity_id, t.assignee_id, t.created_by, t.created_at, t.updated_at, t.parent_id, t.sort_order, t.status_id, "
    "t.estimate, t.list_id, COALESCE(u.display_name, (SELECT tm.display_name FROM team_members tm WHERE "
    "tm.user_id = t.assignee_id OR tm.id = t.assignee_id LIMIT 1)) as "
    "assignee_name, ts.name as status_name, ts.color as status_color, "
    "(SELECT COUNT(*) FROM tasks sub WHERE sub.parent_id = t.id) as subtask_count "
    "FROM tasks t LEFT JOIN users u ON t.assignee_id = u.id LEFT JOIN task_statuses ts ON t.status_id = ts.id";

Result<Task> select_task_by_id(Connection& conn, const std::string& id);

// Deletes each task row with its label assignments and search row and records its DELETE
// operation. Ids that name no task any more are passed over.
Status delete_task_rows(Connection& conn, const std::vector<std::string>& ids);

// The task status word a status group stands for ("todo" for any group it does not know).
std::string status_word_for_group(std::string_view group_name);

}  // namespace dorvane
