// Team members: the people who work in the CRM. A synchronised entity ("team_member"): every
// create, update and delete writes an activity row and a change-log operation after its own write.
#include <nlohmann/json.hpp>

#include "commands/accounts.h"
#include "commands/dispatcher.h"
#include "commands/member_names.h"
#include "commands/record_write.h"
#include "db/statement.h"
#include "platform/util.h"

namespace dorvane {

namespace {

constexpr const char* kEntityType = "team_member";
// Members made without a workspace belong to the one local workspace.
constexpr const char* kWorkspace = "default";
constexpr const char* kSelectMember =
    "SELECT id, user_id, workspace_id, role, display_name, email, is_active, created_at, updated_at "
    "FROM team_members WHERE id = ?1";

Result<TeamMember> read_member(Connection& conn, const std::string& id) {
  return query_one<TeamMember>(conn, kSelectMember, id);
}

// One name, one member: a second row under a listed name could not be told apart from the first.
// Names compare in their member_name_key form; `self` is the row being renamed, which may keep its
// own name, and `derived` the id a new member's row takes, which another row may hold already.
Status refuse_listed_name(Connection& conn, const std::string& workspace_id, const std::string& name,
                          const std::string& self, const std::string& derived) {
  auto rows = query_all<std::tuple<std::string, std::string>>(
      conn, "SELECT id, display_name FROM team_members WHERE workspace_id = ?1", workspace_id);
  if (!rows) return rows.take_error();
  const std::string key = member_name_key(name);
  for (const auto& [id, listed] : *rows) {
    if (id == self) continue;
    if (id == derived || member_name_key(listed) == key) return fail(name + " is already a member");
  }
  return {};
}

}  // namespace

// The members of one workspace, with those of the local workspace (members made here before
// members belonged to a workspace of their own, which no other device holds); of every
// workspace when none is named. One person is a member of each workspace they belong to.
Result<std::vector<TeamMember>> list_team_members(DbState db, std::optional<std::string> workspace_id) {
  return locked_read(db, [&](Connection& conn) {
    return query_readable<TeamMember>(
        conn,
        "SELECT id, user_id, workspace_id, role, display_name, email, is_active, created_at, updated_at FROM "
        "team_members WHERE ?1 IS NULL OR workspace_id IN (?1, ?2) ORDER BY display_name ASC",
        workspace_id, kWorkspace);
  });
}

Result<TeamMember> get_team_member(DbState db, std::string id) {
  return locked_read(db, [&](Connection& conn) { return read_member(conn, id); });
}

// A member added by name names no user until that person joins: `user_id` is the one who adds
// them, kept in the activity row only. The activity rows of team members drop their failures (for
// instance a user id that names no account), like every activity row.
Result<TeamMember> create_team_member(DbState db, TeamMemberInput data, std::string user_id,
                                      std::optional<std::string> workspace_id) {
  const std::string ws = workspace_id.value_or(kWorkspace);
  // The row of a member added by user name is the row the person writes on joining (see
  // member_names.h), which then names them. A member removed here keeps that id out of every
  // device that saw the removal, so one added again takes the next id after it, as the join does.
  auto derived = locked_read(
      db, [&](Connection& conn) -> Result<std::string> { return free_member_row_id(conn, ws, data.display_name); });
  if (!derived) return derived.take_error();
  const RecordWrite write{kEntityType, *derived, WriteOp::create};
  const std::string& id = write.id;
  return write_record(
      db, write,
      [&](Connection& conn) -> Result<RowWrite> {
        if (auto s = refuse_listed_name(conn, ws, data.display_name, "", id); !s) return s.take_error();
        const std::string now = now_timestamp();
        const std::string role = data.role.value_or("member");
        auto inserted = execute(conn,
                                "INSERT INTO team_members (id, user_id, workspace_id, role, display_name, email, "
                                "is_active, created_at, updated_at) VALUES (?1, NULL, ?2, ?3, ?4, ?5, 1, ?6, ?6)",
                                id, ws, role, data.display_name, data.email, now);
        if (!inserted) return inserted.take_error();
        return RowWrite{.activity = ActivityEntry{"created", data.display_name, user_id}};
      },
      [&](Connection& conn) { return read_member(conn, id); });
}

Result<TeamMember> update_team_member(DbState db, std::string id, TeamMemberInput data, std::string user_id) {
  return write_record(
      db, {kEntityType, id, WriteOp::update},
      [&](Connection& conn) -> Result<RowWrite> {
        auto ws = query_optional<std::string>(conn, "SELECT workspace_id FROM team_members WHERE id = ?1", id);
        if (!ws) return ws.take_error();
        if (*ws)
          if (auto s = refuse_listed_name(conn, **ws, data.display_name, id, ""); !s) return s.take_error();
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
  table.add(make_command<&list_team_members>("list_team_members", Mode::Inline, {"db", "workspaceId"}));
  table.add(make_command<&get_team_member>("get_team_member", Mode::Inline, {"db", "id"}));
  table.add(
      make_command<&create_team_member>("create_team_member", Mode::Inline, {"db", "data", "userId", "workspaceId"}));
  table.add(make_command<&update_team_member>("update_team_member", Mode::Inline, {"db", "id", "data", "userId"}));
  table.add(make_command<&delete_team_member>("delete_team_member", Mode::Inline, {"db", "id", "userId"}));
}

}  // namespace dorvane
