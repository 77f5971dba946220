// Tasks: the task reads, create / update / delete with their side records, completion and the
// board's moves. Every write runs in one transaction, so a failure leaves nothing half written.
#include "commands/tasks.h"

#include <algorithm>
#include <variant>

#include "commands/record_write.h"
#include "db/list_query.h"
#include "db/side_records.h"
#include "db/statement.h"
#include "db/task_loops.h"
#include "platform/util.h"
#include "sync/change_tracker.h"

namespace dorvane {

namespace {

constexpr const char* kEntity = "task";
constexpr const char* kParentIsItself = "A task cannot be its own parent";
constexpr const char* kParentIsSubtask = "A task cannot be placed under one of its own subtasks";

// The board order of a task page: by position, tasks with a due date before those without, the
// earliest due first, then the newest. The task list indexes of the migrations repeat these terms
// exactly, which is what lets a page be read in index order.
constexpr const char* kTaskOrder =
    "t.sort_order ASC, CASE WHEN t.due_date IS NULL THEN 1 ELSE 0 END, t.due_date ASC, t.created_at DESC";

// The tasks of a user: assigned to them, or to a member row that names them. A member added by
// name is assigned under their row's id, which names the person once they join, so the tasks
// follow them to every device without any task being rewritten.
constexpr const char* kAssignedTo =
    "t.assignee_id IN (SELECT ? UNION ALL SELECT id FROM team_members WHERE user_id = ?)";

// The tasks below the given ones, at every depth. UNION keeps each id once, so a chain of parents
// that loops back on itself ends instead of running forever.
Result<std::vector<std::string>> subtasks_of_task(Connection& conn, const std::string& id) {
  return query_all<std::string>(conn,
                                "WITH RECURSIVE below(id) AS (SELECT id FROM tasks WHERE parent_id = ?1 "
                                "UNION SELECT t.id FROM tasks t JOIN below b ON t.parent_id = b.id) "
                                "SELECT id FROM below WHERE id <> ?1",
                                id);
}

// The rows list_tasks answers, before its order and page. No parent given: top-level tasks, and
// the tasks of a loop of parents, which no top-level task leads to and which would otherwise be
// shown nowhere (see db/task_loops.h: a device without such a loop asks one row of a small table);
// "all": every level; anything else: that task's children.
Result<ListStatement> task_filter(Connection& conn, const std::optional<std::string>& status,
                                  const std::optional<std::string>& status_id,
                                  const std::optional<std::string>& assignee_id,
                                  const std::optional<std::string>& entity_type,
                                  const std::optional<std::string>& entity_id,
                                  const std::optional<std::string>& parent_id,
                                  const std::optional<std::string>& workspace_id) {
  ListStatement list;
  if (!parent_id) {
    auto loops = tasks_in_parent_loops(conn);
    if (!loops) return loops.take_error();
    if (*loops == "[]")
      list.condition("t.parent_id IS NULL");
    else
      list.condition("(t.parent_id IS NULL OR t.id IN (SELECT value FROM json_each(?)))", *loops);
  } else if (*parent_id != "all") {
    list.equals("t.parent_id", parent_id);
  }
  list.equals("t.status", status);
  list.equals("t.status_id", status_id);
  if (assignee_id) list.condition(kAssignedTo, *assignee_id);
  list.equals("t.entity_type", entity_type);
  list.equals("t.entity_id", entity_id);
  list.equals("t.workspace_id", workspace_id);
  return list;
}

Result<JsonRows<Task>> list_tasks(DbState db, std::optional<std::string> status, std::optional<std::string> status_id,
                                  std::optional<std::string> assignee_id, std::optional<std::string> entity_type,
                                  std::optional<std::string> entity_id, std::optional<std::string> parent_id,
                                  std::optional<std::string> workspace_id, std::optional<int64_t> limit,
                                  std::optional<int64_t> offset) {
  return locked_read(db, [&](Connection& conn) -> Result<JsonRows<Task>> {
    auto list = task_filter(conn, status, status_id, assignee_id, entity_type, entity_id, parent_id, workspace_id);
    if (!list) return list.take_error();
    // Written into one text: each + of the long query made and copied a text of its own, a tenth of
    // what a page of a few subtasks costs beyond its statement.
    const std::string page = list->page(page_window(limit, offset, 500));
    constexpr std::string_view query = kTaskQuery;
    std::string sql;
    sql.reserve(query.size() + 256);
    sql.append(query).append(list->where()).append(" ORDER BY ").append(kTaskOrder).append(page);
    return query_list_json<Task>(conn, sql, list->values());
  });
}

// How many tasks list_tasks would answer for the same status and workspace, without the page's
// cap: the dashboard's "Open Tasks" counter. The rows its filter picks are counted (a task of a
// loop among them) as the filter alone finds them: asking each row besides whether the list could
// read it took five to forty times the plain count at 100,000 tasks, for rows that no write of this
// program makes.
Result<int64_t> count_tasks(DbState db, std::optional<std::string> status, std::optional<std::string> workspace_id) {
  return locked_read(db, [&](Connection& conn) -> Result<int64_t> {
    auto list = task_filter(conn, status, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                            workspace_id);
    if (!list) return list.take_error();
    Statement stmt(conn, "SELECT COUNT(*) FROM tasks t" + list->where());
    if (!stmt.prepared()) return fail(stmt.prepare_error());
    for (std::size_t i = 0; i < list->values().size(); ++i)
      if (auto bound = bind_value(stmt, static_cast<int>(i + 1), list->values()[i]); !bound) return bound.take_error();
    auto row = stmt.step();
    if (!row) return row.take_error();
    int64_t count = 0;
    if (auto e = read_column(stmt.get(), 0, count)) return fail(*e);
    return count;
  });
}

// Written straight into the answer, as the other lists are: the task sheet asks for it each time it
// opens, and a few rows read into records first cost half again the statement itself.
Result<JsonRows<Task>> list_subtasks(DbState db, std::string parent_id) {
  return locked_read(db, [&](Connection& conn) {
    static const std::string sql = std::string(kTaskQuery) +
                                   " WHERE t.parent_id = ?1 ORDER BY t.sort_order ASC, t.created_at ASC, t.rowid ASC";
    return query_list_json<Task>(conn, sql, {BoundValue(std::move(parent_id))});
  });
}

Result<Task> get_task(DbState db, std::string id) {
  return locked_read(db, [&](Connection& conn) { return select_task_by_id(conn, id); });
}

Result<Task> create_task(DbState db, TaskInput data, std::string user_id, std::optional<std::string> workspace_id) {
  const RecordWrite write{kEntity, new_uuid(), WriteOp::create};
  const std::string& id = write.id;
  return write_record(
      db, write,
      [&](Connection& conn) -> Result<RowWrite> {
        const std::string now = now_timestamp();
        const std::string status = data.status.value_or("todo");
        const std::string priority = data.priority.value_or("medium");
        const std::string workspace = workspace_id.value_or("default");
        const std::string assignee = data.assignee_id.value_or(user_id);
        auto inserted = execute(conn,
                                "INSERT INTO tasks (id, title, description, status, priority, due_date, entity_type, "
                                "entity_id, assignee_id, parent_id, sort_order, status_id, estimate, list_id, "
                                "created_by, workspace_id, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
                                "?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?17)",
                                id, data.title, data.description, status, priority, data.due_date, data.entity_type,
                                data.entity_id, assignee, data.parent_id, int64_t{0}, data.status_id, data.estimate,
                                data.list_id, user_id, workspace, now);
        if (!inserted) return inserted.take_error();
        return RowWrite{.activity = ActivityEntry{"created", data.title, user_id}};
      },
      [&](Connection& conn) { return select_task_by_id(conn, id); });
}

// A new parent may not be the task itself nor one of its own subtasks: the task would hang in a
// loop that no list reaches from the top. Only a change of parent is checked, so a task that
// arrived in such a loop from two devices still saves, and re-parenting either task breaks it.
Status check_new_parent(Connection& conn, const std::string& id, const std::optional<std::string>& parent_id) {
  if (!parent_id) return {};
  auto stored = query_optional<std::optional<std::string>>(conn, "SELECT parent_id FROM tasks WHERE id = ?1", id);
  if (!stored) return stored.take_error();
  if (*stored && **stored == parent_id) return {};
  if (*parent_id == id) return fail(kParentIsItself);
  auto below = subtasks_of_task(conn, id);
  if (!below) return below.take_error();
  if (std::find(below->begin(), below->end(), *parent_id) != below->end()) return fail(kParentIsSubtask);
  return {};
}

Result<Task> update_task(DbState db, std::string id, TaskInput data, std::string user_id) {
  return write_record(
      db, {kEntity, id, WriteOp::update},
      [&](Connection& conn) -> Result<RowWrite> {
        if (auto checked = check_new_parent(conn, id, data.parent_id); !checked) return checked.take_error();
        const std::string now = now_timestamp();
        const std::string status = data.status.value_or("todo");
        const std::string priority = data.priority.value_or("medium");
        // The list stays as it is: a task changes lists only by being moved.
        auto changed = execute(conn,
                               "UPDATE tasks SET title=?1, description=?2, status=?3, priority=?4, due_date=?5, "
                               "entity_type=?6, entity_id=?7, assignee_id=?8, parent_id=?9, status_id=?10, "
                               "estimate=?11, updated_at=?12 WHERE id=?13",
                               data.title, data.description, status, priority, data.due_date, data.entity_type,
                               data.entity_id, data.assignee_id, data.parent_id, data.status_id, data.estimate, now,
                               id);
        if (!changed) return changed.take_error();
        if (*changed == 0) return fail(kNoRows);
        // A new parent can only end a loop here, never close one.
        if (auto pruned = prune_task_parent_loops(conn); !pruned) return pruned.take_error();
        return RowWrite{.activity = ActivityEntry{"updated", data.title, user_id}};
      },
      [&](Connection& conn) { return select_task_by_id(conn, id); });
}

Status delete_task(DbState db, std::string id, std::string user_id) {
  return write_record(
      db, {kEntity, id, WriteOp::remove},
      [&](Connection& conn) -> Result<RowWrite> {
        auto title = query_optional<std::string>(conn, "SELECT title FROM tasks WHERE id = ?1", id);
        if (!title) return title.take_error();
        if (!*title) return RowWrite{.written = false};
        // The whole subtree goes with the task: subtasks first, the task's own operation last.
        auto below = subtasks_of_task(conn, id);
        if (!below) return below.take_error();
        if (auto deleted = delete_task_rows(conn, *below); !deleted) return deleted.take_error();
        if (auto r = execute(conn, "DELETE FROM task_label_assignments WHERE task_id = ?1", id); !r)
          return r.take_error();
        if (auto r = execute(conn, "DELETE FROM tasks WHERE id = ?1", id); !r) return r.take_error();
        if (auto pruned = prune_task_parent_loops(conn); !pruned) return pruned.take_error();
        return RowWrite{.activity = ActivityEntry{"deleted", **title, user_id}};
      },
      [](Connection&) -> Status { return {}; });
}

// The "completed" status a finished task moves to: its own list's first, else the workspace's
// own (list-less) one, else the first of any list of the workspace.
Result<std::optional<std::string>> completed_status_for(Connection& conn, const std::string& workspace,
                                                        const std::optional<std::string>& list_id) {
  if (list_id) {
    auto own = query_optional<std::string>(conn,
                                           "SELECT id FROM task_statuses WHERE list_id = ?1 AND group_name = "
                                           "'completed' ORDER BY sort_order LIMIT 1",
                                           *list_id);
    if (!own || *own) return own;
  }
  auto workspace_level = query_optional<std::string>(conn,
                                                     "SELECT id FROM task_statuses WHERE workspace_id = ?1 AND "
                                                     "list_id IS NULL AND group_name = 'completed' ORDER BY "
                                                     "sort_order LIMIT 1",
                                                     workspace);
  if (!workspace_level || *workspace_level) return workspace_level;
  return query_optional<std::string>(conn,
                                     "SELECT id FROM task_statuses WHERE workspace_id = ?1 AND group_name = "
                                     "'completed' ORDER BY sort_order LIMIT 1",
                                     workspace);
}

Result<Task> complete_task(DbState db, std::string id, std::string user_id) {
  return write_record(
      db, {kEntity, id, WriteOp::update},
      [&](Connection& conn) -> Result<RowWrite> {
        const std::string now = now_timestamp();
        auto task = query_one<std::tuple<std::string, std::string, std::optional<std::string>>>(
            conn, "SELECT title, COALESCE(workspace_id,'default'), list_id FROM tasks WHERE id = ?1", id);
        if (!task) return task.take_error();
        const auto& [title, workspace, list_id] = *task;
        auto status_id = completed_status_for(conn, workspace, list_id);
        if (!status_id) return status_id.take_error();
        auto updated = execute(conn,
                               "UPDATE tasks SET status='done', completed_at=?1, status_id=?2, updated_at=?1 WHERE "
                               "id=?3",
                               now, *status_id, id);
        if (!updated) return updated.take_error();
        return RowWrite{.activity = ActivityEntry{"completed", title, user_id},
                        .columns = std::vector<std::string>{"status", "completed_at", "status_id"}};
      },
      [&](Connection& conn) { return select_task_by_id(conn, id); });
}

Status reorder_task(DbState db, std::string id, int32_t sort_order, std::optional<std::string> status_id) {
  return write_record(
      db, {kEntity, id, WriteOp::update},
      [&](Connection& conn) -> Result<RowWrite> {
        const std::string now = now_timestamp();
        std::vector<std::string> changed_fields{"sort_order"};
        Result<int64_t> changed = int64_t{0};
        if (!status_id) {
          changed = execute(conn, "UPDATE tasks SET sort_order=?1, updated_at=?2 WHERE id=?3", sort_order, now, id);
        } else {
          auto group = query_optional<std::string>(conn, "SELECT group_name FROM task_statuses WHERE id = ?1",
                                                   *status_id);
          if (!group) return group.take_error();
          const std::string status = status_word_for_group(group->value_or("unstarted"));
          changed = execute(conn, "UPDATE tasks SET sort_order=?1, status_id=?2, status=?3, updated_at=?4 WHERE id=?5",
                            sort_order, *status_id, status, now, id);
          changed_fields = {"sort_order", "status_id", "status"};
        }
        if (!changed) return changed.take_error();
        if (*changed == 0) return RowWrite{.written = false};
        return RowWrite{.columns = std::move(changed_fields)};
      },
      [](Connection&) -> Status { return {}; });
}

}  // namespace

Result<Task> select_task_by_id(Connection& conn, const std::string& id) {
  return query_one<Task>(conn, std::string(kTaskQuery) + " WHERE t.id = ?1", id);
}

Status delete_task_rows(Connection& conn, const std::vector<std::string>& ids) {
  for (const auto& id : ids) {
    if (auto r = execute(conn, "DELETE FROM task_label_assignments WHERE task_id = ?1", id); !r) return r.take_error();
    if (auto r = delete_logged_row(conn, kEntity, id); !r) return r;
  }
  return prune_task_parent_loops(conn);
}

std::string status_word_for_group(std::string_view group_name) {
  if (group_name == "backlog") return "backlog";
  if (group_name == "started") return "in_progress";
  if (group_name == "completed") return "done";
  if (group_name == "cancelled") return "cancelled";
  return "todo";
}

void register_task_commands(CommandTable& table) {
  table.add(make_command<&list_tasks>("list_tasks", Mode::Inline,
                                      {"db", "status", "statusId", "assigneeId", "entityType", "entityId", "parentId",
                                       "workspaceId", "limit", "offset"}));
  table.add(make_command<&count_tasks>("count_tasks", Mode::Inline, {"db", "status", "workspaceId"}));
  table.add(make_command<&list_subtasks>("list_subtasks", Mode::Inline, {"db", "parentId"}));
  table.add(make_command<&get_task>("get_task", Mode::Inline, {"db", "id"}));
  table.add(make_command<&create_task>("create_task", Mode::Inline, {"db", "data", "userId", "workspaceId"}));
  table.add(make_command<&update_task>("update_task", Mode::Inline, {"db", "id", "data", "userId"}));
  table.add(make_command<&delete_task>("delete_task", Mode::Inline, {"db", "id", "userId"}));
  table.add(make_command<&complete_task>("complete_task", Mode::Inline, {"db", "id", "userId"}));
  table.add(make_command<&reorder_task>("reorder_task", Mode::Inline, {"db", "id", "sortOrder", "statusId"}));
}

}  // namespace dorvane
