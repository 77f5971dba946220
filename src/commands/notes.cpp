// Notes: free text with an optional title, attached to any record or kept on its own. Each write
// also writes its activity row, its search row and its change-log operation, in one transaction.
#include "commands/record_write.h"
#include "commands/tasks.h"
#include "db/list_query.h"
#include "db/statement.h"
#include "platform/util.h"
#include "records/note_records.h"

namespace dorvane {

namespace {

constexpr const char* kEntity = "note";
constexpr const char* kNoteColumns =
    "SELECT id, title, body, entity_type, entity_id, created_by, created_at, updated_at FROM notes";

// How a note is named in the feed and in the search: its title, even an empty one, when it has one.
std::string note_display_name(const std::optional<std::string>& title) { return title.value_or("Untitled note"); }

Result<Note> fetch_note_by_id(Connection& conn, const std::string& id) {
  return query_one<Note>(conn, std::string(kNoteColumns) + " WHERE id = ?1", id);
}

// Newest first, notes of the same second newest written first. The page is written straight into
// the answer's JSON, each row read into the same record.
Result<JsonRows<Note>> list_notes(DbState db, std::optional<std::string> entity_type,
                                  std::optional<std::string> entity_id, std::optional<int64_t> limit,
                                  std::optional<int64_t> offset, std::optional<std::string> workspace_id) {
  return locked_read(db, [&](Connection& conn) {
    ListStatement list;
    // The record filter needs both halves of the link; one alone is ignored.
    if (entity_type && entity_id) {
      list.equals("entity_type", entity_type);
      list.equals("entity_id", entity_id);
    }
    list.equals("workspace_id", workspace_id);
    const std::string sql = std::string(kNoteColumns) + list.where() + " ORDER BY created_at DESC, rowid DESC" +
                            list.page(page_window(limit, offset, 100));
    return query_list_json<Note>(conn, sql, list.values());
  });
}

Result<Note> get_note(DbState db, std::string id) {
  return locked_read(db, [&](Connection& conn) { return fetch_note_by_id(conn, id); });
}

Result<Note> create_note(DbState db, NoteInput data, std::string user_id, std::optional<std::string> workspace_id) {
  const RecordWrite write{kEntity, new_uuid(), WriteOp::create};
  const std::string& id = write.id;
  return write_record(
      db, write,
      [&](Connection& conn) -> Result<RowWrite> {
        const std::string now = now_timestamp();
        const std::string workspace = workspace_id.value_or("default");
        auto inserted = execute(conn,
                                "INSERT INTO notes (id, title, body, entity_type, entity_id, created_by, "
                                "workspace_id, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)",
                                id, data.title, data.body, data.entity_type, data.entity_id, user_id, workspace, now);
        if (!inserted) return inserted.take_error();
        return RowWrite{.activity = ActivityEntry{"created", note_display_name(data.title), user_id}};
      },
      [&](Connection& conn) { return fetch_note_by_id(conn, id); });
}

Result<Note> update_note(DbState db, std::string id, NoteInput data, std::string user_id) {
  return write_record(
      db, {kEntity, id, WriteOp::update},
      [&](Connection& conn) -> Result<RowWrite> {
        const std::string now = now_timestamp();
        auto changed = execute(
            conn, "UPDATE notes SET title=?1, body=?2, entity_type=?3, entity_id=?4, updated_at=?5 WHERE id=?6",
            data.title, data.body, data.entity_type, data.entity_id, now, id);
        if (!changed) return changed.take_error();
        if (*changed == 0) return fail(kNoRows);
        return RowWrite{.activity = ActivityEntry{"updated", note_display_name(data.title), user_id}};
      },
      [&](Connection& conn) { return fetch_note_by_id(conn, id); });
}

Status delete_note(DbState db, std::string id, std::string user_id) {
  return write_record(
      db, {kEntity, id, WriteOp::remove},
      [&](Connection& conn) -> Result<RowWrite> {
        auto name = query_optional<std::string>(conn, "SELECT COALESCE(title, 'Untitled') FROM notes WHERE id = ?1",
                                                id);
        if (!name) return name.take_error();
        if (!*name) return RowWrite{.written = false};
        if (auto r = execute(conn, "DELETE FROM notes WHERE id = ?1", id); !r) return r.take_error();
        return RowWrite{.activity = ActivityEntry{"deleted", **name, user_id}};
      },
      [](Connection&) -> Status { return {}; });
}

}  // namespace

void register_note_commands(CommandTable& table) {
  table.add(make_command<&list_notes>("list_notes", Mode::Inline,
                                      {"db", "entityType", "entityId", "limit", "offset", "workspaceId"}));
  table.add(make_command<&get_note>("get_note", Mode::Inline, {"db", "id"}));
  table.add(make_command<&create_note>("create_note", Mode::Inline, {"db", "data", "userId", "workspaceId"}));
  table.add(make_command<&update_note>("update_note", Mode::Inline, {"db", "id", "data", "userId"}));
  table.add(make_command<&delete_note>("delete_note", Mode::Inline, {"db", "id", "userId"}));
}

}  // namespace dorvane
