// Notes: free text with an optional title, attached to any record or kept on its own. Each write
// also writes its activity row, its search row and its change-log operation, in one transaction.
#include "commands/tasks.h"
#include "db/list_query.h"
#include "db/side_records.h"
#include "db/statement.h"
#include "platform/util.h"
#include "records/change_values.h"
#include "records/note_records.h"
#include "sync/change_tracker.h"
#include "sync/entity_catalog.h"

namespace dorvane {

namespace {

constexpr const char* kNoteColumns =
    "SELECT id, title, body, entity_type, entity_id, created_by, created_at, updated_at FROM notes";

// How a note is named in the feed and in the search: its title, even an empty one, when it has one.
std::string note_display_name(const std::optional<std::string>& title) { return title.value_or("Untitled note"); }

void log_note_activity(Connection& conn, std::string_view action, const std::string& note_id, const std::string& name,
                       const std::string& user_id) {
  log_activity(conn, action, "note", note_id, name, std::nullopt, user_id, std::nullopt);
}

Result<Note> fetch_note_by_id(Connection& conn, const std::string& id) {
  return query_one<Note>(conn, std::string(kNoteColumns) + " WHERE id = ?1", id);
}

Result<std::vector<Note>> list_notes(DbState db, std::optional<std::string> entity_type,
                                     std::optional<std::string> entity_id, std::optional<int64_t> limit,
                                     std::optional<int64_t> offset, std::optional<std::string> workspace_id) {
  auto guard = lock_db(db);
  if (!guard) return guard.take_error();
  Connection& conn = guard->conn();
  const auto [lim, off] = page_window(limit, offset, 100);
  const std::string base = kNoteColumns;
  // The record filter needs both halves of the link; one alone is ignored.
  if (entity_type && entity_id) {
    if (workspace_id)
      return query_all<Note>(conn,
                             base +
                                 " WHERE entity_type = ?1 AND entity_id = ?2 AND workspace_id = ?5 "
                                 "ORDER BY created_at DESC LIMIT ?3 OFFSET ?4",
                             *entity_type, *entity_id, lim, off, *workspace_id);
    return query_all<Note>(conn,
                           base +
                               " WHERE entity_type = ?1 AND entity_id = ?2 ORDER BY created_at DESC LIMIT ?3 "
                               "OFFSET ?4",
                           *entity_type, *entity_id, lim, off);
  }
  if (workspace_id)
    return query_all<Note>(conn, base + " WHERE workspace_id = ?3 ORDER BY created_at DESC LIMIT ?1 OFFSET ?2", lim,
                           off, *workspace_id);
  return query_all<Note>(conn, base + " ORDER BY created_at DESC LIMIT ?1 OFFSET ?2", lim, off);
}

Result<Note> get_note(DbState db, std::string id) {
  auto guard = lock_db(db);
  if (!guard) return guard.take_error();
  return fetch_note_by_id(guard->conn(), id);
}

Result<Note> create_note(DbState db, NoteInput data, std::string user_id, std::optional<std::string> workspace_id) {
  auto guard = lock_db(db);
  if (!guard) return guard.take_error();
  Connection& conn = guard->conn();
  return in_transaction(conn, [&]() -> Result<Note> {
    const std::string id = new_uuid();
    const std::string now = now_timestamp();
    const std::string workspace = workspace_id.value_or("default");
    auto inserted = execute(conn,
                            "INSERT INTO notes (id, title, body, entity_type, entity_id, created_by, workspace_id, "
                            "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)",
                            id, data.title, data.body, data.entity_type, data.entity_id, user_id, workspace, now);
    if (!inserted) return inserted.take_error();
    const std::string name = note_display_name(data.title);
    log_note_activity(conn, "created", id, name, user_id);
    refresh_search_row(conn, "note", id, /*is_new=*/true);
    record_change(conn, "note", id, "INSERT", std::nullopt,
                  record_values(data, {{"created_at", now},
                                       {"created_by", user_id},
                                       {"id", id},
                                       {"updated_at", now},
                                       {"workspace_id", workspace}}));
    return fetch_note_by_id(conn, id);
  });
}

Result<Note> update_note(DbState db, std::string id, NoteInput data, std::string user_id) {
  auto guard = lock_db(db);
  if (!guard) return guard.take_error();
  Connection& conn = guard->conn();
  return in_transaction(conn, [&]() -> Result<Note> {
    const std::string now = now_timestamp();
    auto changed = execute(
        conn, "UPDATE notes SET title=?1, body=?2, entity_type=?3, entity_id=?4, updated_at=?5 WHERE id=?6", data.title,
        data.body, data.entity_type, data.entity_id, now, id);
    if (!changed) return changed.take_error();
    if (*changed == 0) return fail(kNoRows);
    const std::string name = note_display_name(data.title);
    log_note_activity(conn, "updated", id, name, user_id);
    refresh_search_row(conn, "note", id);
    auto workspace = query_one<std::string>(conn, "SELECT COALESCE(workspace_id,'default') FROM notes WHERE id = ?1",
                                            id);
    if (!workspace) return workspace.take_error();
    record_change(conn, "note", id, "UPDATE", record_field_names<NoteInput>(),
                  record_values(data, {{"id", id}, {"updated_at", now}, {"workspace_id", *workspace}}));
    return fetch_note_by_id(conn, id);
  });
}

Result<void> delete_note(DbState db, std::string id, std::string user_id) {
  auto guard = lock_db(db);
  if (!guard) return guard.take_error();
  Connection& conn = guard->conn();
  return in_transaction(conn, [&]() -> Result<void> {
    auto note = query_optional<std::tuple<std::string, std::string>>(
        conn, "SELECT COALESCE(title, 'Untitled'), COALESCE(workspace_id,'default') FROM notes WHERE id = ?1", id);
    if (!note) return note.take_error();
    if (!*note) return {};
    const auto& [name, workspace] = **note;
    if (auto r = execute(conn, "DELETE FROM notes WHERE id = ?1", id); !r) return r.take_error();
    if (auto r = remove_from_search(conn, "note", id); !r) return r;
    log_note_activity(conn, "deleted", id, name, user_id);
    record_delete(conn, "note", id, workspace);
    return {};
  });
}

}  // namespace

void register_note_commands(CommandTable& table) {
  table.add(make_command<&list_notes>("list_notes", Mode::Sync,
                                      {"db", "entityType", "entityId", "limit", "offset", "workspaceId"}));
  table.add(make_command<&get_note>("get_note", Mode::Sync, {"db", "id"}));
  table.add(make_command<&create_note>("create_note", Mode::Sync, {"db", "data", "userId", "workspaceId"}));
  table.add(make_command<&update_note>("update_note", Mode::Sync, {"db", "id", "data", "userId"}));
  table.add(make_command<&delete_note>("delete_note", Mode::Sync, {"db", "id", "userId"}));
}

}  // namespace dorvane
