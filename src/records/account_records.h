// Records of accounts, sessions, workspaces, team members and roles: the answers of those
// commands, and the two argument records they read (TeamMemberInput, PermissionUpdate).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/record.h"

namespace dorvane {

// A local account as the interface sees it; the password hash and e-mail never leave the module.
struct User {
  std::string id;
  std::string username;
  std::string display_name;
  std::string created_at;
  std::string updated_at;
};
DORVANE_RECORD(User, id, username, display_name, created_at, updated_at);

struct Session {
  std::string id;
  std::string user_id;
  User user;
  std::string expires_at;
};
DORVANE_RECORD(Session, id, user_id, user, expires_at);

struct Workspace {
  std::string id;
  std::string name;
  std::string owner_id;
  std::string created_at;
  std::optional<int64_t> member_count;
};
DORVANE_RECORD(Workspace, id, name, owner_id, created_at, member_count);

// username and display_name are null when the member's account row is missing.
struct WorkspaceMember {
  std::string id;
  std::string workspace_id;
  std::string user_id;
  std::string role;
  std::string joined_at;
  std::optional<std::string> username;
  std::optional<std::string> display_name;
};
DORVANE_RECORD(WorkspaceMember, id, workspace_id, user_id, role, joined_at, username, display_name);

// The answer of find_user_by_username. It stands for an object assembled by hand, whose keys come
// out in ascending byte order: the fields are declared in that order.
struct UserSummary {
  std::string display_name;
  std::string id;
  std::string username;
};
DORVANE_RECORD(UserSummary, display_name, id, username);

// Field order = the column order of every team member query.
struct TeamMember {
  std::string id;
  std::optional<std::string> user_id;
  std::string workspace_id;
  std::string role;
  std::string display_name;
  std::optional<std::string> email;
  bool is_active = false;
  std::string created_at;
  std::string updated_at;
};
DORVANE_RECORD(TeamMember, id, user_id, workspace_id, role, display_name, email, is_active, created_at, updated_at);

// The `data` argument of create_team_member and update_team_member.
struct TeamMemberInput {
  std::string display_name;
  std::optional<std::string> email;
  std::optional<std::string> role;
};
DORVANE_RECORD(TeamMemberInput, display_name, email, role);

// One permission of a role: read as an element of update_role_permissions' list and written
// inside every Role, so a role's list can be sent back unchanged.
struct PermissionUpdate {
  std::string permission;
  bool granted = false;
};
DORVANE_RECORD(PermissionUpdate, permission, granted);

struct Role {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  bool is_default = false;
  std::string created_at;
  std::vector<PermissionUpdate> permissions;
};
DORVANE_RECORD(Role, id, name, description, is_default, created_at, permissions);

}  // namespace dorvane
