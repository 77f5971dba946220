// Command bodies of accounts and sessions (auth), workspaces (workspace), team members (team) and
// roles (roles). Each module registers its entries with register_<group>_commands.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db/connection.h"
#include "platform/result.h"
#include "records/account_records.h"

namespace dorvane {

// Sessions last 30 days from the moment they are made; validating one does not extend it.
inline constexpr int64_t kSessionLifetimeSeconds = 2'592'000;

// --- accounts and sessions ---
Result<Session> signup(DbState db, std::string username, std::string password, std::string display_name,
                       std::optional<std::string> email, std::optional<std::string> invite_code);
Result<Session> login(DbState db, std::string username, std::string password);
Result<bool> check_has_user(DbState db);
Result<Session> create_local_user_from_existing(DbState db, std::string username, std::string password,
                                                std::string display_name);
Result<User> validate_session(DbState db, std::string session_id);
Status logout(DbState db, std::string session_id);

// --- workspaces and their members ---
Result<Workspace> create_workspace(DbState db, std::string name, std::string user_id);
Result<Workspace> get_workspace(DbState db, std::string id);
Result<std::vector<Workspace>> list_user_workspaces(DbState db, std::string user_id);
Result<std::vector<WorkspaceMember>> list_workspace_members(DbState db, std::string workspace_id);
Status add_workspace_member(DbState db, std::string workspace_id, std::string user_id, std::optional<std::string> role);
Status remove_workspace_member(DbState db, std::string workspace_id, std::string user_id);
Result<std::optional<UserSummary>> find_user_by_username(DbState db, std::string username);

// --- team members ---
Result<std::vector<TeamMember>> list_team_members(DbState db, std::optional<std::string> workspace_id);
Result<TeamMember> get_team_member(DbState db, std::string id);
Result<TeamMember> create_team_member(DbState db, TeamMemberInput data, std::string user_id,
                                      std::optional<std::string> workspace_id);
Result<TeamMember> update_team_member(DbState db, std::string id, TeamMemberInput data, std::string user_id);
Status delete_team_member(DbState db, std::string id, std::string user_id);

// --- roles and permissions ---
// A role with its permission rows in ascending order of the permission name. Takes no lock: the
// caller holds the main database's.
Result<Role> load_role_with_permissions(Connection& conn, const std::string& role_id);
Result<std::vector<Role>> list_roles(DbState db);
Result<Role> get_role(DbState db, std::string id);
Result<Role> update_role_permissions(DbState db, std::string role_id, std::vector<PermissionUpdate> permissions);

}  // namespace dorvane
