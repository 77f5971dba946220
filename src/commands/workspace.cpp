// Workspaces with their end-to-end key and members. Workspaces and memberships are not
// synchronised records: nothing here writes a change-log operation, activity or search row for
// them. The owner's team-member row, which is one, takes the write road's own steps.
#include "commands/accounts.h"
#include "commands/dispatcher.h"
#include "commands/member_names.h"
#include "commands/record_write.h"
#include "crypto/workspace_keys.h"
#include "db/migrations.h"
#include "db/statement.h"
#include "platform/util.h"

namespace dorvane {

Result<Workspace> create_workspace(DbState db, std::string name, std::string user_id) {
  auto guard = lock_db(db);
  if (!guard) return guard.take_error();
  Connection& conn = guard->conn();
  std::string id = new_uuid();
  std::string t = now_timestamp();
  const WorkspaceKey key = new_workspace_key();
  // The workspace, its key and its first member come into being together or not at all: a
  // workspace without its key cannot sync, one without a member is listed for nobody.
  auto written = in_transaction(conn, [&]() -> Status {
    if (auto r = execute(conn, "INSERT INTO workspaces (id, name, owner_id, created_at) VALUES (?1, ?2, ?3, ?4)", id,
                         name, user_id, t);
        !r)
      return r.take_error();
    if (auto r = store_workspace_key(conn, id, key); !r) return r;
    // Its General list, as every device that comes to hold the workspace makes it.
    if (auto r = seed_default_task_list(conn, id); !r) return r;
    if (auto r = execute(conn,
                         "INSERT INTO workspace_members (id, workspace_id, user_id, role, joined_at) "
                         "VALUES (?1, ?2, ?3, 'admin', ?4)",
                         new_uuid(), id, user_id, t);
        !r)
      return r.take_error();
    // The owner is listed like every member, so each device of the workspace can name the owner
    // and offer them as an assignee; the row travels with its own operation.
    auto owner = query_one<std::tuple<std::string, std::string>>(
        conn, "SELECT username, display_name FROM users WHERE id = ?1", user_id);
    if (!owner) return owner.take_error();
    const auto& [username, display_name] = *owner;
    const RecordWrite member{"team_member", member_row_id(id, username), WriteOp::create};
    if (auto r = execute(conn,
                         "INSERT INTO team_members (id, user_id, workspace_id, role, display_name, is_active, "
                         "created_at, updated_at) VALUES (?1, ?2, ?3, 'owner', ?4, 1, ?5, ?5)",
                         member.id, user_id, id, display_name, t);
        !r)
      return r.take_error();
    return finish_record_write(conn, member, std::nullopt, RowWrite{});
  });
  if (!written) return written.take_error();
  return Workspace{id, name, user_id, t, 1};
}

Result<Workspace> get_workspace(DbState db, std::string id) {
  auto guard = lock_db(db);
  if (!guard) return guard.take_error();
  return query_one<Workspace>(
      guard->conn(),
      "SELECT w.id, w.name, w.owner_id, w.created_at, (SELECT COUNT(*) FROM workspace_members wm "
      "WHERE wm.workspace_id = w.id) as member_count FROM workspaces w WHERE w.id = ?1",
      id);
}

Result<std::vector<Workspace>> list_user_workspaces(DbState db, std::string user_id) {
  auto guard = lock_db(db);
  if (!guard) return guard.take_error();
  return query_readable<Workspace>(
      guard->conn(),
      "SELECT w.id, w.name, w.owner_id, w.created_at, (SELECT COUNT(*) FROM workspace_members "
      "wm2 WHERE wm2.workspace_id = w.id) as member_count FROM workspaces w JOIN "
      "workspace_members wm ON wm.workspace_id = w.id WHERE wm.user_id = ?1 "
      "ORDER BY w.created_at ASC",
      user_id);
}

Result<std::vector<WorkspaceMember>> list_workspace_members(DbState db, std::string workspace_id) {
  auto guard = lock_db(db);
  if (!guard) return guard.take_error();
  return query_readable<WorkspaceMember>(
      guard->conn(),
      "SELECT wm.id, wm.workspace_id, wm.user_id, wm.role, wm.joined_at, u.username, "
      "u.display_name FROM workspace_members wm LEFT JOIN users u ON u.id = wm.user_id "
      "WHERE wm.workspace_id = ?1 ORDER BY wm.joined_at ASC",
      workspace_id);
}

Status add_workspace_member(DbState db, std::string workspace_id, std::string user_id,
                            std::optional<std::string> role) {
  auto guard = lock_db(db);
  if (!guard) return guard.take_error();
  auto r = execute(
      guard->conn(),
      "INSERT INTO workspace_members (id, workspace_id, user_id, role, joined_at) VALUES (?1, ?2, ?3, ?4, ?5)",
      new_uuid(), workspace_id, user_id, role.value_or("member"), now_timestamp());
  if (!r) return r.take_error();
  return {};
}

Status remove_workspace_member(DbState db, std::string workspace_id, std::string user_id) {
  auto guard = lock_db(db);
  if (!guard) return guard.take_error();
  auto r = execute(guard->conn(), "DELETE FROM workspace_members WHERE workspace_id = ?1 AND user_id = ?2",
                   workspace_id, user_id);
  if (!r) return r.take_error();
  return {};
}

Result<std::optional<UserSummary>> find_user_by_username(DbState db, std::string username) {
  auto guard = lock_db(db);
  if (!guard) return guard.take_error();
  auto row = query_optional<std::tuple<std::string, std::string, std::string>>(
      guard->conn(), "SELECT id, username, display_name FROM users WHERE username = ?1", username);
  if (!row) return row.take_error();
  if (!*row) return std::optional<UserSummary>();
  auto& [id, name, display_name] = **row;
  return std::optional<UserSummary>(UserSummary{display_name, id, name});
}

void register_workspace_commands(CommandTable& table) {
  table.add(make_command<&create_workspace>("create_workspace", Mode::Inline, {"db", "name", "userId"}));
  table.add(make_command<&list_user_workspaces>("list_user_workspaces", Mode::Inline, {"db", "userId"}));
  table.add(make_command<&get_workspace>("get_workspace", Mode::Inline, {"db", "id"}));
  table.add(make_command<&list_workspace_members>("list_workspace_members", Mode::Inline, {"db", "workspaceId"}));
  table.add(make_command<&add_workspace_member>("add_workspace_member", Mode::Inline,
                                                {"db", "workspaceId", "userId", "role"}));
  table.add(
      make_command<&remove_workspace_member>("remove_workspace_member", Mode::Inline, {"db", "workspaceId", "userId"}));
  table.add(make_command<&find_user_by_username>("find_user_by_username", Mode::Inline, {"db", "username"}));
}

}  // namespace dorvane
