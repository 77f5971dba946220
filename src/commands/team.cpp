// Team members: the people who work in the CRM. A synchronised entity ("team_member"): every
// create, update and delete writes an activity row and a change-log operation after its own write.
#include <nlohmann/json.hpp>

#include "commands/accounts.h"
#include "commands/dispatcher.h"
#include "commands/record_write.h"
#include "db/statement.h"
#include "platform/util.h"

namespace dorvane {

namespace {

constexpr const char* kEntityType = "team_member";
// Members made here belong to the one local workspace.
constexpr const char* kWorkspace = "default";
constexpr const char* kSelectMember =
    "SELECT id, user_id, workspace_id, role, display_name, email, is_active, created_at, updated_at "
    "FROM team_members WHERE id = ?1";

Result<TeamMember> read_member(Connection& conn, const std::string& id) {
  return query_one<TeamMember>(conn, kSelectMember, id);
}

}  // namespace

Result<std::vector<TeamMember>> list_team_members(DbState db) {
  return locked_read(db, [](Connection& conn) {
    return query_readable<TeamMember>(
        conn,
        "SELECT id, user_id, workspace_id, role, display_name, email, is_active, created_at, "
        "updated_at FROM team_members ORDER BY display_name ASC");
  });
}

Result<TeamMember> get_team_member(DbState db, std::string id) {
  return locked_read(db, [&](Connection& conn) { return read_member(conn, id); });
}

Result<TeamMember> create_team_member(DbState db, TeamMemberInput data, std::string user_id) {
  const RecordWrite write{kEntityType, new_uuid(), WriteOp::create};
  const std::string& id = write.id;
  return write_record(
      db, write,
      [&](Connection& conn) -> Result<RowWrite> {
        // One name, one member: a second row under a listed name could not be told apart from the first.
        auto listed = query_optional<int64_t>(
            conn, "SELECT 1 FROM team_members WHERE workspace_id = ?1 AND display_name = ?2 LIMIT 1", kWorkspace,
            data.display_name);
        if (!listed) return listed.take_error();
        if (*listed) return fail(data.display_name + " is already a member");
        const std::string now = now_timestamp();
        const std::string role = data.role.value_or("member");
        auto inserted = execute(conn,
                                "INSERT INTO team_members (id, user_id, workspace_id, role, display_name, email, "
                                "is_active, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1, ?7, ?7)",
                                id, user_id, kWorkspace, role, data.display_name, data.email, now);
        if (!inserted) return inserted.take_error();
        return RowWrite{.activity = ActivityEntry{"created", data.display_name, user_id}};
      },
      [&](Connection& conn) { return read_member(conn, id); });
}

Result<TeamMember> update_team_member(DbState db, std::string id, TeamMemberInput data, std::string user_id) {
  return write_record(
      db, {kEntityType, id, WriteOp::update},
      [&](Connection& conn) -> Result<RowWrite> {
        const std::string now = now_timestamp();
        const std::string role = data.role.value_or("member");
        auto changed = execute(conn,
                               "UPDATE team_members SET display_name=?1, email=?2, role=?3, updated_at=?4 WHERE id=?5",
                               data.display_name, data.email, role, now, id);
        if (!changed) return changed.take_error();
        // An id that names no member changed nothing: no activity and no operation to tell of it
        // (another device would otherwise be sent an update of a record it may never have had).
        if (*changed == 0) return RowWrite{.written = false};
        return RowWrite{.activity = ActivityEntry{"updated", data.display_name, user_id}};
      },
      [&](Connection& conn) { return read_member(conn, id); });
}

Status delete_team_member(DbState db, std::string id, std::string user_id) {
  return write_record(
      db, {kEntityType, id, WriteOp::remove},
      [&](Connection& conn) -> Result<RowWrite> {
        // The name is read before the row goes; the delete itself decides what happens.
        auto name = query_optional<std::string>(conn, "SELECT display_name FROM team_members WHERE id = ?1", id);
        auto deleted = execute(conn, "DELETE FROM team_members WHERE id = ?1", id);
        if (!deleted) return deleted.take_error();
        // Nothing deleted: no activity, operation or tombstone (a tombstone would refuse the
        // record if it arrived later from another device).
        if (*deleted == 0) return RowWrite{.written = false};
        return RowWrite{.activity = ActivityEntry{"deleted", name && *name ? **name : std::string(), user_id}};
      },
      [](Connection&) -> Status { return {}; });
}

void register_team_commands(CommandTable& table) {
  table.add(make_command<&list_team_members>("list_team_members", Mode::Inline, {"db"}));
  table.add(make_command<&get_team_member>("get_team_member", Mode::Inline, {"db", "id"}));
  table.add(make_command<&create_team_member>("create_team_member", Mode::Inline, {"db", "data", "userId"}));
  table.add(make_command<&update_team_member>("update_team_member", Mode::Inline, {"db", "id", "data", "userId"}));
  table.add(make_command<&delete_team_member>("delete_team_member", Mode::Inline, {"db", "id", "userId"}));
}

}  // namespace dorvane
