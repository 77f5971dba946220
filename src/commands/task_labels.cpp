// Task labels: coloured tags of a workspace, any number per task. Labels and their assignments
// stay on this device: they write no activity, search or change-log rows.
#include "commands/tasks.h"
#include "commands/under_lock.h"
#include "db/statement.h"
#include "platform/util.h"

namespace dorvane {

namespace {

Result<std::vector<TaskLabel>> list_task_labels(DbState db, std::string workspace_id) {
  return locked_read(db, [&](Connection& conn) {
    return query_readable<TaskLabel>(conn,
                                     "SELECT id, workspace_id, name, color FROM task_labels WHERE workspace_id = ?1 "
                                     "ORDER BY name ASC",
                                     workspace_id);
  });
}

// The answer is built from the values in memory, not read back, so the struct and the INSERT must
// carry the same id, name and colour. Neither the name nor the workspace is checked here first.
Result<TaskLabel> create_task_label(DbState db, std::string workspace_id, std::string name, std::string color) {
  return locked_write(db, [&](Connection& conn) -> Result<TaskLabel> {
    TaskLabel label{new_uuid(), workspace_id, name, color};
    auto inserted = execute(conn, "INSERT INTO task_labels (id, workspace_id, name, color) VALUES (?1, ?2, ?3, ?4)",
                            label.id, workspace_id, name, color);
    if (!inserted) return inserted.take_error();
    return label;
  });
}

// An id that names no label deletes zero rows in both statements and still succeeds, so deleting
// twice is harmless.
Status delete_task_label(DbState db, std::string id) {
  return locked_write(db, [&](Connection& conn) -> Status {
    // Assignments go before the label, so that none is left pointing at a label that no longer
    // exists.
    if (auto r = execute(conn, "DELETE FROM task_label_assignments WHERE label_id = ?1", id); !r) return r.take_error();
    if (auto r = execute(conn, "DELETE FROM task_labels WHERE id = ?1", id); !r) return r.take_error();
    return {};
  });
}

// Replaces the task's whole label set. Ids that name no label are passed over, and so is a task id
// that names no task; a database failure is the command's failure and changes nothing.
Status set_task_labels(DbState db, std::string task_id, std::vector<std::string> label_ids) {
  return locked_write(db, [&](Connection& conn) -> Status {
    auto task = query_optional<int64_t>(conn, "SELECT 1 FROM tasks WHERE id = ?1", task_id);
    if (!task) return task.take_error();
    // Leaving before the DELETE and the inserts keeps assignments from being written for a task
    // that does not exist.
    if (!*task) return {};
    // Clearing first makes the given ids the full set: an empty list leaves the task without
    // labels. If a later insert fails, the returned error has to undo this DELETE too.
    if (auto r = execute(conn, "DELETE FROM task_label_assignments WHERE task_id = ?1", task_id); !r)
      return r.take_error();
    for (const auto& label_id : label_ids) {
      // The label id comes from a SELECT on task_labels, so an unknown id yields no row to insert
      // instead of an error. With A and B assigned and {B, X} given, where X names no label, both
      // are cleared, B is inserted again and X adds nothing.
      auto r = execute(conn,
                       "INSERT OR IGNORE INTO task_label_assignments (id, task_id, label_id) "
                       "SELECT ?1, ?2, id FROM task_labels WHERE id = ?3",
                       new_uuid(), task_id, label_id);
      if (!r) return r.take_error();
    }
    return {};
  });
}

// The inner join answers only assignments whose label still exists; a task without labels, or an
// unknown task id, gives an empty list.
Result<std::vector<TaskLabel>> get_task_labels_for_task(DbState db, std::string task_id) {
  return locked_read(db, [&](Connection& conn) {
    return query_readable<TaskLabel>(conn,
                                     "SELECT tl.id, tl.workspace_id, tl.name, tl.color FROM task_labels tl "
                                     "JOIN task_label_assignments tla ON tla.label_id = tl.id WHERE tla.task_id = ?1 "
                                     "ORDER BY tl.name ASC",
                                     task_id);
  });
}

}  // namespace

// The argument names are listed in the order of each function's parameters; several are plain
// strings, so their types would not reveal a swapped pair.
void register_task_label_commands(CommandTable& table) {
  table.add(make_command<&list_task_labels>("list_task_labels", Mode::Inline, {"db", "workspaceId"}));
  table.add(
      make_command<&create_task_label>("create_task_label", Mode::Inline, {"db", "workspaceId", "name", "color"}));
  table.add(make_command<&delete_task_label>("delete_task_label", Mode::Inline, {"db", "id"}));
  table.add(make_command<&set_task_labels>("set_task_labels", Mode::Inline, {"db", "taskId", "labelIds"}));
  table.add(make_command<&get_task_labels_for_task>("get_task_labels_for_task", Mode::Inline, {"db", "taskId"}));
}

}  // namespace dorvane
