// Task lists and their statuses: the columns of the task board. A list is created with its
// statuses, and deleting it deletes its tasks and statuses, each with its own DELETE operation, so
// that other devices lose them too.
#include <limits>

#include "commands/record_write.h"
#include "commands/tasks.h"
#include "commands/under_lock.h"
#include "db/default_statuses.h"
#include "db/migrations.h"
#include "db/statement.h"
#include "platform/util.h"
#include "sync/change_tracker.h"

namespace dorvane {

namespace {

// The sort order after the highest one: a new list or status goes last. The highest 32-bit order
// has no successor, so the new one shares it and still sorts with the last.
int32_t position_after(int32_t highest) {
  return highest < std::numeric_limits<int32_t>::max() ? highest + 1 : highest;
}

constexpr const char* kListStatuses =
    "SELECT id, workspace_id, name, color, group_name, sort_order, is_default FROM task_statuses "
    "WHERE list_id = ?1 ORDER BY sort_order ASC";
constexpr const char* kWorkspaceStatuses =
    "SELECT id, workspace_id, name, color, group_name, sort_order, is_default FROM task_statuses "
    "WHERE workspace_id = ?1 ORDER BY sort_order ASC";

struct NewStatus {
  std::string id;
  std::string_view name;
  std::string_view color;
  std::string_view group_name;
};

// Inserts the statuses of a list at positions 0, 1, 2 …; the status of group "unstarted" is the
// default one. With log set, each gets its INSERT operation.
Status insert_list_statuses(Connection& conn, const std::string& workspace_id, const std::string& list_id,
                            const std::vector<NewStatus>& statuses, bool log) {
  for (std::size_t position = 0; position < statuses.size(); ++position) {
    const NewStatus& s = statuses[position];
    const std::string& id = s.id;
    const bool is_default = s.group_name == "unstarted";
    const auto sort_order = static_cast<int64_t>(position);
    auto inserted = execute(conn,
                            "INSERT INTO task_statuses (id, workspace_id, name, color, group_name, sort_order, "
                            "is_default, list_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                            id, workspace_id, s.name, s.color, s.group_name, sort_order, is_default, list_id);
    if (!inserted) return inserted.take_error();
    if (!log) continue;
    if (auto logged = log_stored_row(conn, "task_status", id, WriteOp::create); !logged) return logged;
  }
  return {};
}

// The default statuses for a list. The workspace's own "General" list gets the ids the start-up
// seed derives, so that every device seeding it makes the same rows.
std::vector<NewStatus> default_statuses(const std::string& workspace_id, const std::string& list_id) {
  const bool general = list_id == default_task_list_id(workspace_id);
  std::vector<NewStatus> out;
  for (const auto& s : kDefaultTaskStatuses)
    out.push_back(
        {general ? default_task_status_id(workspace_id, s.group_name) : new_uuid(), s.name, s.color, s.group_name});
  return out;
}

Result<std::vector<TaskStatus>> statuses_of(Connection& conn, const std::string& workspace_id,
                                            const std::optional<std::string>& list_id) {
  if (list_id) return query_readable<TaskStatus>(conn, kListStatuses, *list_id);
  return query_readable<TaskStatus>(conn, kWorkspaceStatuses, workspace_id);
}

Result<std::vector<TaskList>> list_task_lists(DbState db, std::string workspace_id) {
  return locked_read(db, [&](Connection& conn) {
    return query_readable<TaskList>(
        conn,
        "SELECT tl.id, tl.workspace_id, tl.name, tl.description, tl.color, tl.sort_order, "
        "(SELECT COUNT(*) FROM tasks t WHERE t.list_id = tl.id) as task_count, tl.created_at "
        "FROM task_lists tl WHERE tl.workspace_id = ?1 ORDER BY tl.sort_order ASC",
        workspace_id);
  });
}

Result<TaskList> create_task_list(DbState db, std::string workspace_id, CreateListInput data, std::string user_id) {
  return locked_write(db, [&](Connection& conn) -> Result<TaskList> {
    TaskList list;
    list.id = new_uuid();
    list.workspace_id = workspace_id;
    list.name = data.name;
    list.description = data.description;
    list.color = data.color.value_or("#6b7280");
    list.task_count = 0;
    list.created_at = now_timestamp();
    auto highest = query_one<int32_t>(
        conn, "SELECT COALESCE(MAX(sort_order),0) FROM task_lists WHERE workspace_id = ?1", workspace_id);
    if (!highest) return highest.take_error();
    list.sort_order = position_after(*highest);
    auto inserted = execute(conn,
                            "INSERT INTO task_lists (id, workspace_id, name, description, color, sort_order, "
                            "created_by, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                            list.id, workspace_id, list.name, list.description, list.color, list.sort_order, user_id,
                            list.created_at);
    if (!inserted) return inserted.take_error();
    if (auto logged = log_stored_row(conn, "task_list", list.id, WriteOp::create); !logged) return logged.take_error();
    std::vector<NewStatus> statuses;
    if (data.statuses) {
      for (const auto& t : *data.statuses) statuses.push_back({new_uuid(), t.name, t.color, t.group_name});
    } else {
      statuses = default_statuses(workspace_id, list.id);
    }
    if (auto s = insert_list_statuses(conn, workspace_id, list.id, statuses, true); !s) return s.take_error();
    return list;
  });
}

Status delete_task_list(DbState db, std::string id) {
  return locked_write(db, [&](Connection& conn) -> Status {
    auto workspace = query_optional<std::string>(conn, "SELECT workspace_id FROM task_lists WHERE id = ?1", id);
    if (!workspace) return workspace.take_error();
    if (!*workspace) return {};
    // The list's tasks and everything below them, however deep.
    auto tasks = query_all<std::string>(conn,
                                        "WITH RECURSIVE doomed(id) AS (SELECT id FROM tasks WHERE list_id = ?1 "
                                        "UNION SELECT t.id FROM tasks t JOIN doomed d ON t.parent_id = d.id) "
                                        "SELECT id FROM doomed",
                                        id);
    if (!tasks) return tasks.take_error();
    if (auto s = delete_task_rows(conn, *tasks); !s) return s;
    auto statuses = query_all<std::string>(conn, "SELECT id FROM task_statuses WHERE list_id = ?1", id);
    if (!statuses) return statuses.take_error();
    for (const auto& status_id : *statuses) {
      if (auto logged = delete_logged_row(conn, "task_status", status_id); !logged) return logged;
    }
    return delete_logged_row(conn, "task_list", id);
  });
}

Result<std::vector<TaskStatus>> list_task_statuses(DbState db, std::string workspace_id,
                                                   std::optional<std::string> list_id) {
  return locked_read(db, [&](Connection& conn) { return statuses_of(conn, workspace_id, list_id); });
}

// Makes sure the list (given, or else the workspace's first) has statuses, and answers them. The
// workspace's General is made first where it belongs (see seed_default_task_list): a workspace
// without lists, or one whose tasks of General came from another device before General was made
// here. Nothing is seeded for a list id that names no list, nor for a workspace whose lists were
// all deleted, General too.
Result<std::vector<TaskStatus>> seed_task_statuses(DbState db, std::string workspace_id,
                                                   std::optional<std::string> list_id) {
  return locked_write(db, [&](Connection& conn) -> Result<std::vector<TaskStatus>> {
    if (auto s = seed_default_task_list(conn, workspace_id); !s) return s.take_error();
    std::string chosen;
    if (list_id) {
      auto exists = query_optional<int64_t>(conn, "SELECT 1 FROM task_lists WHERE id = ?1", *list_id);
      if (!exists) return exists.take_error();
      if (!*exists) return statuses_of(conn, workspace_id, list_id);
      chosen = *list_id;
    } else {
      auto first = query_optional<std::string>(
          conn, "SELECT id FROM task_lists WHERE workspace_id = ?1 ORDER BY sort_order LIMIT 1", workspace_id);
      if (!first) return first.take_error();
      if (!*first) return std::vector<TaskStatus>{};
      chosen = **first;
    }
    auto count = query_one<int64_t>(conn, "SELECT COUNT(*) FROM task_statuses WHERE list_id = ?1", chosen);
    if (!count) return count.take_error();
    if (*count == 0) {
      if (auto s = insert_list_statuses(conn, workspace_id, chosen, default_statuses(workspace_id, chosen), false); !s)
        return s.take_error();
    }
    return statuses_of(conn, workspace_id, chosen);
  });
}

Result<TaskStatus> create_task_status(DbState db, std::string workspace_id, std::string name, std::string color,
                                      std::string group_name) {
  return locked_write(db, [&](Connection& conn) -> Result<TaskStatus> {
    auto highest = query_one<int32_t>(
        conn, "SELECT COALESCE(MAX(sort_order),0) FROM task_statuses WHERE workspace_id = ?1", workspace_id);
    if (!highest) return highest.take_error();
    TaskStatus status{new_uuid(), workspace_id, name, color, group_name, position_after(*highest), false};
    auto inserted = execute(conn,
                            "INSERT INTO task_statuses (id, workspace_id, name, color, group_name, sort_order) "
                            "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                            status.id, workspace_id, name, color, group_name, status.sort_order);
    if (!inserted) return inserted.take_error();
    if (auto logged = log_stored_row(conn, "task_status", status.id, WriteOp::create); !logged)
      return logged.take_error();
    return status;
  });
}

// Changes only what is given; the operation names the columns it changed, so applying it on
// another device leaves the other columns alone.
Status update_task_status(DbState db, std::string id, std::optional<std::string> name, std::optional<std::string> color,
                          std::optional<int32_t> sort_order) {
  if (!name && !color && !sort_order) return {};
  return locked_write(db, [&](Connection& conn) -> Status {
    auto before = stored_record(conn, "task_status", id);
    if (!before) return before.take_error();
    if (!*before) return {};
    auto changed = execute(conn,
                           "UPDATE task_statuses SET name = COALESCE(?1, name), color = COALESCE(?2, color), "
                           "sort_order = COALESCE(?3, sort_order) WHERE id = ?4",
                           name, color, sort_order, id);
    if (!changed) return changed.take_error();
    return log_stored_row(conn, "task_status", id, WriteOp::update, *before);
  });
}

Status delete_task_status(DbState db, std::string id) {
  return locked_write(db, [&](Connection& conn) -> Status {
    auto workspace = query_optional<std::string>(conn, "SELECT workspace_id FROM task_statuses WHERE id = ?1", id);
    if (!workspace) return workspace.take_error();
    if (!*workspace) return {};
    // The tasks keep their status word; they only lose the column they were shown in.
    if (auto r = execute(conn, "UPDATE tasks SET status_id = NULL WHERE status_id = ?1", id); !r) return r.take_error();
    return delete_logged_row(conn, "task_status", id);
  });
}

}  // namespace

void register_task_list_commands(CommandTable& table) {
  table.add(make_command<&list_task_lists>("list_task_lists", Mode::Inline, {"db", "workspaceId"}));
  table.add(make_command<&create_task_list>("create_task_list", Mode::Inline, {"db", "workspaceId", "data", "userId"}));
  table.add(make_command<&delete_task_list>("delete_task_list", Mode::Inline, {"db", "id"}));
  table.add(make_command<&list_task_statuses>("list_task_statuses", Mode::Inline, {"db", "workspaceId", "listId"}));
  table.add(make_command<&seed_task_statuses>("seed_task_statuses", Mode::Inline, {"db", "workspaceId", "listId"}));
  table.add(make_command<&create_task_status>("create_task_status", Mode::Inline,
                                              {"db", "workspaceId", "name", "color", "groupName"}));
  table.add(make_command<&update_task_status>("update_task_status", Mode::Inline,
                                              {"db", "id", "name", "color", "sortOrder"}));
  table.add(make_command<&delete_task_status>("delete_task_status", Mode::Inline, {"db", "id"}));
}

}  // namespace dorvane
