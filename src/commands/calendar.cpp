// Local calendar events. They are synchronised records (every write logs its operation, carrying
// the event's workspace so the push can seal it with the right key) but write no activity or
// search rows.
#include "commands/record_write.h"
#include "commands/tasks.h"
#include "db/list_query.h"
#include "db/statement.h"
#include "platform/util.h"
#include "records/calendar_records.h"

namespace dorvane {

namespace {

constexpr const char* kEntity = "calendar_event";
// Ends at the table name so that callers can add their own clause, which must begin with a space.
// The column order has to fit how CalendarEvent is read from a row; workspace_id is not among the
// columns, so an answer does not carry it.
constexpr const char* kEventColumns =
    "SELECT id, title, description, start_time, end_time, all_day, location, entity_type, entity_id, created_by, "
    "created_at, updated_at FROM calendar_events";

Result<CalendarEvent> fetch_calendar_event(Connection& conn, const std::string& id) {
  return query_one<CalendarEvent>(conn, std::string(kEventColumns) + " WHERE id = ?1", id);
}

// With both bounds: every event overlapping [start, end] (times compared as texts), uncapped.
// Otherwise the earliest 100 events.
Result<JsonRows<CalendarEvent>> list_events(DbState db, std::optional<std::string> start,
                                            std::optional<std::string> end, std::optional<std::string> workspace_id) {
  // A single bound is ignored and leads to the capped lists further down. Without a workspace id,
  // events of all workspaces are listed.
  return locked_read(db, [&](Connection& conn) -> Result<JsonRows<CalendarEvent>> {
    const std::string base = kEventColumns;
    if (start && end) {
      // Both ends count as overlap. For a range from 2024-05-01 to 2024-05-31, an event from
      // 2024-04-30 to 2024-05-02 is listed: it starts before the range ends and ends after the
      // range starts. Since texts are compared, bounds and stored times must be written in the
      // same form.
      if (workspace_id)
        return query_list_json<CalendarEvent>(conn,
                                              base +
                                                  " WHERE start_time <= ?2 AND end_time >= ?1 AND workspace_id = ?3 "
                                                  "ORDER BY start_time ASC",
                                              {*start, *end, *workspace_id});
      return query_list_json<CalendarEvent>(
          conn, base + " WHERE start_time <= ?2 AND end_time >= ?1 ORDER BY start_time ASC", {*start, *end});
    }
    if (workspace_id)
      return query_list_json<CalendarEvent>(conn, base + " WHERE workspace_id = ?1 ORDER BY start_time ASC LIMIT 100",
                                            {*workspace_id});
    return query_list_json<CalendarEvent>(conn, base + " ORDER BY start_time ASC LIMIT 100", {});
  });
}

Result<CalendarEvent> get_event(DbState db, std::string id) {
  return locked_read(db, [&](Connection& conn) { return fetch_calendar_event(conn, id); });
}

Result<CalendarEvent> create_event(DbState db, CalendarEventInput data, std::string user_id,
                                   std::optional<std::string> workspace_id) {
  // The id is made before the write, so the write description, the inserted row and the read-back
  // after it all name the same event.
  const RecordWrite write{kEntity, new_uuid(), WriteOp::create};
  const std::string& id = write.id;
  return write_record(
      db, write,
      [&](Connection& conn) -> Result<RowWrite> {
        // The number ?12 stands twice in the statement, so created_at and updated_at start out
        // equal. A missing workspace id becomes 'default', and a missing all_day becomes false.
        const std::string now = now_timestamp();
        const bool all_day = data.all_day.value_or(false);
        const std::string workspace = workspace_id.value_or("default");
        auto inserted = execute(conn,
                                "INSERT INTO calendar_events (id, title, description, start_time, end_time, all_day, "
                                "location, entity_type, entity_id, created_by, workspace_id, created_at, updated_at) "
                                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?12)",
                                id, data.title, data.description, data.start_time, data.end_time, all_day,
                                data.location, data.entity_type, data.entity_id, user_id, workspace, now);
        if (!inserted) return inserted.take_error();
        return RowWrite{};
      },
      [&](Connection& conn) { return fetch_calendar_event(conn, id); });
}

// The screens send the user too; an event update logs no activity, so it goes unused.
Result<CalendarEvent> update_event(DbState db, std::string id, CalendarEventInput data, std::string /*user_id*/) {
  return write_record(
      db, {kEntity, id, WriteOp::update},
      [&](Connection& conn) -> Result<RowWrite> {
        const std::string now = now_timestamp();
        const bool all_day = data.all_day.value_or(false);
        auto changed = execute(conn,
                               "UPDATE calendar_events SET title=?1, description=?2, start_time=?3, end_time=?4, "
                               "all_day=?5, location=?6, entity_type=?7, entity_id=?8, updated_at=?9 WHERE id=?10",
                               data.title, data.description, data.start_time, data.end_time, all_day, data.location,
                               data.entity_type, data.entity_id, now, id);
        if (!changed) return changed.take_error();
        // An UPDATE that matches no row is no error in SQL, so the count is what turns an unknown
        // id into a failure. A row that matches counts even if its values stay the same.
        if (*changed == 0) return fail(kNoRows);
        return RowWrite{};
      },
      [&](Connection& conn) { return fetch_calendar_event(conn, id); });
}

// Deleting an unknown id is not a failure, unlike updating one: written is then false and the
// callback still succeeds. The last callback has nothing to fetch, because the row is gone.
Status delete_event(DbState db, std::string id) {
  return write_record(
      db, {kEntity, id, WriteOp::remove},
      [&](Connection& conn) -> Result<RowWrite> {
        auto deleted = execute(conn, "DELETE FROM calendar_events WHERE id = ?1", id);
        if (!deleted) return deleted.take_error();
        return RowWrite{.written = *deleted > 0};
      },
      [](Connection&) -> Status { return {}; });
}

}  // namespace

// As with the other commands, the names stand in the order of the parameters. update_event still
// lists userId although the function leaves it unnamed, because the parameter keeps its place in
// the signature.
void register_calendar_commands(CommandTable& table) {
  table.add(make_command<&list_events>("list_events", Mode::Inline, {"db", "start", "end", "workspaceId"}));
  table.add(make_command<&get_event>("get_event", Mode::Inline, {"db", "id"}));
  table.add(make_command<&create_event>("create_event", Mode::Inline, {"db", "data", "userId", "workspaceId"}));
  table.add(make_command<&update_event>("update_event", Mode::Inline, {"db", "id", "data", "userId"}));
  table.add(make_command<&delete_event>("delete_event", Mode::Inline, {"db", "id"}));
}

}  // namespace dorvane
