// Roles and their permission rows. Roles are local configuration, not synchronised: nothing here
// writes a change-log operation or an activity row.
#include <tuple>

#include "commands/accounts.h"
#include "commands/dispatcher.h"
#include "db/statement.h"
#include "platform/util.h"

namespace dorvane {

Result<Role> load_role_with_permissions(Connection& conn, const std::string& role_id) {
  using RoleRow = std::tuple<std::string, std::string, std::optional<std::string>, bool, std::string>;
  auto row = query_one<RoleRow>(conn, "SELECT id, name, description, is_default, created_at FROM roles WHERE id = ?1",
                                role_id);
  if (!row) return row.take_error();
  auto permissions = query_all<PermissionUpdate>(
      conn, "SELECT permission, granted FROM role_permissions WHERE role_id = ?1 ORDER BY permission", role_id);
  if (!permissions) return permissions.take_error();
  auto& [id, name, description, is_default, created_at] = *row;
  return Role{id, name, description, is_default, created_at, std::move(*permissions)};
}

Result<std::vector<Role>> list_roles(DbState db) {
  auto guard = lock_db(db);
  if (!guard) return guard.take_error();
  Connection& conn = guard->conn();
  // Roles that are not the default come first, each group by name.
  auto ids = query_all<std::string>(conn, "SELECT id FROM roles ORDER BY is_default, name");
  if (!ids) return ids.take_error();
  std::vector<Role> roles;
  roles.reserve(ids->size());
  for (const auto& id : *ids) {
    auto role = load_role_with_permissions(conn, id);
    if (!role) return role.take_error();
    roles.push_back(std::move(*role));
  }
  return roles;
}

Result<Role> get_role(DbState db, std::string id) {
  auto guard = lock_db(db);
  if (!guard) return guard.take_error();
  return load_role_with_permissions(guard->conn(), id);
}

Result<Role> update_role_permissions(DbState db, std::string role_id, std::vector<PermissionUpdate> permissions) {
  auto guard = lock_db(db);
  if (!guard) return guard.take_error();
  Connection& conn = guard->conn();
  // The list replaces the role's whole set. One transaction: an element that fails (a name given
  // twice, a role that does not exist) leaves the role with the set it had.
  auto replaced = in_transaction(conn, [&]() -> Status {
    if (auto r = execute(conn, "DELETE FROM role_permissions WHERE role_id = ?1", role_id); !r) return r.take_error();
    for (const auto& p : permissions) {
      auto r = execute(conn, "INSERT INTO role_permissions (id, role_id, permission, granted) VALUES (?1, ?2, ?3, ?4)",
                       new_uuid(), role_id, p.permission, p.granted);
      if (!r) return r.take_error();
    }
    return {};
  });
  if (!replaced) return replaced.take_error();
  return load_role_with_permissions(conn, role_id);
}

void register_roles_commands(CommandTable& table) {
  table.add(make_command<&list_roles>("list_roles", Mode::Inline, {"db"}));
  table.add(make_command<&get_role>("get_role", Mode::Inline, {"db", "id"}));
  table.add(
      make_command<&update_role_permissions>("update_role_permissions", Mode::Inline, {"db", "roleId", "permissions"}));
}

}  // namespace dorvane
