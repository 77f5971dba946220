#include "db/task_loops.h"

#include "db/statement.h"

namespace dorvane {

namespace {

// The tasks that lead back to themselves when walked up from the given starting tasks: the first
// step takes each task's own parent, and UNION keeps each (start, reached) pair once, so the walk
// ends on any chain. ?1 is the SELECT of the starting ids.
std::string loop_members_from(const std::string& starts) {
  return "WITH RECURSIVE up(start, id) AS (SELECT s.id, t.parent_id FROM (" + starts +
         ") s JOIN tasks t ON t.id = s.id WHERE t.parent_id IS NOT NULL "
         "UNION SELECT up.start, t.parent_id FROM up JOIN tasks t ON t.id = up.id "
         "WHERE up.id <> up.start AND t.parent_id IS NOT NULL) "
         "SELECT DISTINCT start FROM up WHERE id = start";
}

// Every task of a loop in the whole table: a task of a loop has a parent and a child, so the walk
// starts only from the subtasks that have children of their own (">= ''" is "IS NOT NULL" in a
// form the parent index serves).
const std::string kAllLoopMembers = loop_members_from(
    "SELECT p.id FROM tasks p WHERE p.parent_id >= '' AND EXISTS (SELECT 1 FROM tasks c WHERE c.parent_id = p.id)");

const std::string kNotedLoopMembers = loop_members_from("SELECT task_id AS id FROM task_parent_loops");

}  // namespace

void ensure_task_parent_loops(Connection& conn) {
  auto existed = query_one<bool>(conn, "SELECT COUNT(*) > 0 FROM sqlite_schema WHERE name = 'task_parent_loops'");
  if (!existed) return;  // tried again at the next start
  if (!exec_batch(conn, "CREATE TABLE IF NOT EXISTS task_parent_loops (task_id TEXT PRIMARY KEY)")) return;
  if (*existed) {
    (void)prune_task_parent_loops(conn);
    return;
  }
  (void)exec_batch(conn, "INSERT OR IGNORE INTO task_parent_loops (task_id) " + kAllLoopMembers);
}

Status note_task_parent_loop(Connection& conn, const std::string& task_id) {
  // Walked up from this task alone, the tasks reached are its loop when it comes back to itself.
  auto noted = execute(conn,
                       "WITH RECURSIVE up(id) AS (SELECT parent_id FROM tasks WHERE id = ?1 AND parent_id IS NOT NULL "
                       "UNION SELECT t.parent_id FROM up JOIN tasks t ON t.id = up.id "
                       "WHERE up.id <> ?1 AND t.parent_id IS NOT NULL) "
                       "INSERT OR IGNORE INTO task_parent_loops (task_id) SELECT id FROM up "
                       "WHERE EXISTS (SELECT 1 FROM up WHERE id = ?1)",
                       task_id);
  if (!noted) return noted.take_error();
  return {};
}

Status prune_task_parent_loops(Connection& conn) {
  auto any = query_one<bool>(conn, "SELECT EXISTS (SELECT 1 FROM task_parent_loops)");
  if (!any) return any.take_error();
  if (!*any) return {};
  auto pruned = execute(conn, "DELETE FROM task_parent_loops WHERE task_id NOT IN (" + kNotedLoopMembers + ")");
  if (!pruned) return pruned.take_error();
  return {};
}

Result<std::string> tasks_in_parent_loops(Connection& conn) {
  auto any = query_one<bool>(conn, "SELECT EXISTS (SELECT 1 FROM task_parent_loops)");
  if (!any) return any.take_error();
  if (!*any) return std::string("[]");
  return query_one<std::string>(conn, "SELECT json_group_array(start) FROM (" + kNotedLoopMembers + ")");
}

}  // namespace dorvane
