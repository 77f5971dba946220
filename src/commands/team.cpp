// Team members: the people who work in the CRM. A synchronised entity ("team_member"): every
// create, update and delete writes an activity row and a change-log operation after its own write.
#include <nlohmann/json.hpp>

#include "commands/accounts.h"
#include "commands/dispatcher.h"
#include "db/side_records.h"
#include "db/statement.h"
#include "platform/util.h"
#include "records/change_values.h"
#include "sync/change_tracker.h"

namespace dorvane {

namespace {

constexpr const char* kEntityType = "team_member";
constexpr const char* kSelectMember =
    "SELECT id, user_id, workspace_id, role, display_name, email, is_active, created_at, updated_at "
    "FROM team_members WHERE id = ?1";

// The activity row of a change; its failure (for instance a user id that names no account) is dropped.
void log_team_member_activity(Connection& conn, std::string_view action, const std::string& id, const std::string& name,
                              const std::string& user_id) {
  log_activity(conn, action, kEntityType, id, name, std::nullopt, user_id, std::nullopt);
}

Result<TeamMember> read_member(Connection& conn, const std::string& id) {
  return query_one<TeamMember>(conn, kSelectMember, id);
}

}  // namespace

Result<std::vector<TeamMember>> list_team_members(DbState db) {
  auto guard = lock_db(db);
  if (!guard) return guard.take_error();
  return query_all<TeamMember>(guard->conn(),
                               "SELECT id, user_id, workspace_id, role, display_name, email, is_active, created_at, "
                               "updated_at FROM team_members ORDER BY display_name ASC");
}

Result<TeamMember> get_team_member(DbState db, std::string id) {
  auto guard = lock_db(db);
  if (!guard) return guard.take_error();
  return read_member(guard->conn(), id);
}

Result<TeamMember> create_team_member(DbState db, TeamMemberInput data, std::string user_id) {
  auto guard = lock_db(db);
  if (!guard) return guard.take_error();
  Connection& conn = guard->conn();
  std::string id = new_uuid();
  std::string now = now_timestamp();
  std::string role = data.role.value_or("member");
  auto inserted = execute(conn,
                          "INSERT INTO team_members (id, user_id, workspace_id, role, display_name, email, is_active, "
                          "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1, ?7, ?7)",
                          id, user_id, "default", role, data.display_name, data.email, now);
  if (!inserted) return inserted.take_error();

  log_team_member_activity(conn, "created", id, data.display_name, user_id);
  record_change(conn, kEntityType, id, "INSERT", std::nullopt,
                record_values(data, {{"created_at", now},
                                     {"id", id},
                                     {"is_active", true},
                                     {"role", role},
                                     {"updated_at", now},
                                     {"user_id", user_id},
                                     {"workspace_id", "default"}}));
  return read_member(conn, id);
}

Result<TeamMember> update_team_member(DbState db, std::string id, TeamMemberInput data, std::string user_id) {
  auto guard = lock_db(db);
  if (!guard) return guard.take_error();
  Connection& conn = guard->conn();
  std::string now = now_timestamp();
  std::string role = data.role.value_or("member");
  auto changed = execute(conn, "UPDATE team_members SET display_name=?1, email=?2, role=?3, updated_at=?4 WHERE id=?5",
                         data.display_name, data.email, role, now, id);
  if (!changed) return changed.take_error();
  // An id that names no member changed nothing: no activity and no operation to tell of it
  // (another device would otherwise be sent an update of a record it may never have had).
  if (*changed > 0) {
    log_team_member_activity(conn, "updated", id, data.display_name, user_id);
    record_change(conn, kEntityType, id, "UPDATE", record_field_names<TeamMemberInput>(),
                  record_values(data, {{"id", id}, {"role", role}, {"updated_at", now}}));
  }
  return read_member(conn, id);
}

Result<void> delete_team_member(DbState db, std::string id, std::string user_id) {
  auto guard = lock_db(db);
  if (!guard) return guard.take_error();
  Connection& conn = guard->conn();
  // Name and workspace are read before the row goes; the delete itself decides what happens.
  std::string name;
  std::optional<std::string> workspace_id;
  auto before = query_optional<std::tuple<std::string, std::string>>(
      conn, "SELECT display_name, workspace_id FROM team_members WHERE id = ?1", id);
  if (before && *before) {
    name = std::get<0>(**before);
    workspace_id = std::get<1>(**before);
  }
  auto deleted = execute(conn, "DELETE FROM team_members WHERE id = ?1", id);
  if (!deleted) return deleted.take_error();
  // Nothing deleted: no activity, operation or tombstone (a tombstone would refuse the record if
  // it arrived later from another device).
  if (*deleted > 0) {
    log_team_member_activity(conn, "deleted", id, name, user_id);
    record_delete(conn, kEntityType, id, workspace_id);
  }
  return {};
}

void register_team_commands(CommandTable& table) {
  table.add(make_command<&list_team_members>("list_team_members", Mode::Sync, {"db"}));
  table.add(make_command<&get_team_member>("get_team_member", Mode::Sync, {"db", "id"}));
  table.add(make_command<&create_team_member>("create_team_member", Mode::Sync, {"db", "data", "userId"}));
  table.add(make_command<&update_team_member>("update_team_member", Mode::Sync, {"db", "id", "data", "userId"}));
  table.add(make_command<&delete_team_member>("delete_team_member", Mode::Sync, {"db", "id", "userId"}));
}

}  // namespace dorvane
