// Roles: the seeded Admin and Member with their permissions, and replacing a role's permissions.
#include <gtest/gtest.h>

#include <map>

#include "db/statement.h"
#include "platform/util.h"
#include "support/main_db.h"

namespace dorvane {
namespace {

using nlohmann::json;
using testing::FreshMainDatabase;

// Both a checklist and an order: the answers list a role's permissions sorted by name, so
// comparing with this vector finds a missing, extra or misplaced one.
const std::vector<std::string> kNamesInOrder = {"actions.all",      "objects.delete",      "objects.destroy",
                                                "objects.edit",     "objects.see",         "settings.all",
                                                "settings.billing", "settings.data_model", "settings.integrations",
                                                "settings.roles",   "settings.users"};

// For looking up single flags. The map sorts by name and keeps the last of two equal names, so it
// can reveal neither order nor duplicates; names_of does that.
std::map<std::string, bool> granted_of(const json& role) {
  std::map<std::string, bool> out;
  for (const auto& p : role["permissions"]) out[p["permission"]] = p["granted"];
  return out;
}

std::vector<std::string> names_of(const json& role) {
  std::vector<std::string> out;
  for (const auto& p : role["permissions"]) out.push_back(p["permission"]);
  return out;
}

// The ids of the permission rows themselves, which the answers do not show. They tell a replaced
// row from one that was changed in place.
std::vector<std::string> row_ids(Connection& conn, const std::string& role_id) {
  return query_all<std::string>(conn, "SELECT id FROM role_permissions WHERE role_id = ?1 ORDER BY id", role_id)
      .value();
}

TEST(RoleCommands, SeededAdminAndMember) {
  FreshMainDatabase db;
  // An argument the command does not know is ignored rather than refused. The checks below rely on
  // Admin being listed before Member.
  auto listed = db.call("list_roles", {{"ignored", 1}});
  ASSERT_TRUE(listed.ok) << listed.text;
  json roles = listed.json();
  ASSERT_EQ(roles.size(), 2u);
  const json& admin = roles[0];
  const json& member = roles[1];
  EXPECT_EQ(admin["name"], "Admin");
  EXPECT_EQ(admin["description"], "Full access to all features");
  EXPECT_EQ(admin["is_default"], false);
  EXPECT_EQ(member["name"], "Member");
  EXPECT_EQ(member["description"], "Standard team member access");
  EXPECT_EQ(member["is_default"], true);
  EXPECT_EQ(names_of(admin), kNamesInOrder);
  EXPECT_EQ(names_of(member), kNamesInOrder);
  for (const auto& name : kNamesInOrder) {
    // Indexing a map adds a missing name as false, so an absent permission would look like a
    // refused one. The comparisons of names above have already ruled that out.
    EXPECT_TRUE(granted_of(admin)[name]) << name;
    bool member_has = name == "objects.see" || name == "objects.edit" || name == "settings.integrations";
    EXPECT_EQ(granted_of(member)[name], member_has) << name;
  }
  auto one = db.call("get_role", {{"id", member["id"]}});
  ASSERT_TRUE(one.ok) << one.text;
  EXPECT_EQ(one.json(), member);
  // The parsed comparison cannot see the order of keys, so the text is checked too: id comes
  // first, and in each permission the name precedes the flag.
  EXPECT_EQ(one.text.substr(0, 7), R"({"id":")");
  EXPECT_NE(one.text.find(R"(,"permissions":[{"permission":"actions.all","granted":false},)"), std::string::npos)
      << one.text;
  EXPECT_EQ(db.call("get_role", {{"id", "no-such-role"}}).text, "Query returned no rows");
}

TEST(RoleCommands, UpdateReplacesTheWholeSet) {
  FreshMainDatabase db;
  Connection& conn = db.conn();
  json member = db.call("list_roles").json()[1];
  const std::string id = member["id"];
  // Taken before the first update, so that the ids can be compared with those afterwards.
  auto before = row_ids(conn, id);

  // The role screens send back all eleven with one flag changed.
  json sent = member["permissions"];
  for (auto& p : sent)
    if (p["permission"] == "settings.billing") p["granted"] = true;
  auto a = db.call("update_role_permissions", {{"roleId", id}, {"permissions", sent}});
  ASSERT_TRUE(a.ok) << a.text;
  // The answer can equal what was sent because the sent list was already in name order.
  EXPECT_EQ(a.json()["permissions"], sent);
  EXPECT_EQ(a.json()["name"], "Member");
  for (const auto& row : row_ids(conn, id))
    EXPECT_EQ(std::count(before.begin(), before.end(), row), 0) << "every row gets a new id";

  // Names are not checked against the eleven; an unlisted name loses its row.
  auto b = db.call(
      "update_role_permissions",
      {{"roleId", id},
       {"permissions", json::parse(R"([["zeta.custom",true],{"permission":"objects.see","granted":false}])")}});
  ASSERT_TRUE(b.ok) << b.text;
  EXPECT_EQ(b.json()["permissions"], json::parse(R"([{"permission":"objects.see","granted":false},
                                                    {"permission":"zeta.custom","granted":true}])"));

  // An empty list is valid and leaves the role without permissions. The last 17 characters are
  // exactly "permissions":[] and the closing brace, so the field is last and is an empty list, not
  // null.
  auto c = db.call("update_role_permissions", {{"roleId", id}, {"permissions", json::array()}});
  ASSERT_TRUE(c.ok) << c.text;
  EXPECT_EQ(c.text.substr(c.text.size() - 17), R"("permissions":[]})");
}

TEST(RoleCommands, AFailingUpdateKeepsTheOldSet) {
  FreshMainDatabase db;
  json admin = db.call("list_roles").json()[0];
  const std::string id = admin["id"];
  struct Case {
    std::string role_id;
    json permissions;
    const char* text;
  };
  // The first list fails at its third entry, which repeats objects.see, when earlier entries may
  // already be written; that work must be undone. For an unknown role a non-empty list fails on
  // the foreign key of its first row. An empty list inserts nothing that could break a key, so the
  // failure comes from finding no role to return.
  const Case cases[] = {
      {id, json::parse(R"([{"permission":"objects.see","granted":true},{"permission":"a.b","granted":false},
                           {"permission":"objects.see","granted":false},{"permission":"c.d","granted":true}])"),
       "UNIQUE constraint failed: role_permissions.role_id, role_permissions.permission"},
      {"no-such-role", json::parse(R"([{"permission":"objects.see","granted":true}])"),
       "FOREIGN KEY constraint failed"},
      {"no-such-role", json::array(), "Query returned no rows"},
  };
  for (const auto& c : cases) {
    auto a = db.call("update_role_permissions", {{"roleId", c.role_id}, {"permissions", c.permissions}});
    EXPECT_FALSE(a.ok) << c.permissions.dump();
    EXPECT_EQ(a.text, c.text) << c.permissions.dump();
  }
  EXPECT_EQ(db.call("get_role", {{"id", id}}).json(), admin);
  // Two roles with eleven permissions each make 22. The count also covers rows that a failed
  // update could have left under another role id, which the comparison of Admin would miss.
  EXPECT_EQ(query_one<int64_t>(db.conn(), "SELECT COUNT(*) FROM role_permissions").value(), 22);

  // Ill-formed lists are refused before anything is written.
  const json refused[] = {
      {{"roleId", id}},
      {{"roleId", id}, {"permissions", nullptr}},
      {{"roleId", id}, {"permissions", json::parse(R"({"permission":"objects.see","granted":true})")}},
      {{"roleId", id}, {"permissions", json::parse(R"([{"permission":"objects.see","granted":1}])")}},
  };
  for (const json& args : refused) {
    auto a = db.call("update_role_permissions", args);
    EXPECT_FALSE(a.ok);
    // Only the start of the text is compared, since the reason after the colon differs from case
    // to case.
    EXPECT_EQ(a.text.rfind("invalid args `permissions` for command `update_role_permissions`: ", 0), 0u) << a.text;
  }
  EXPECT_EQ(db.call("get_role", {{"id", id}}).json(), admin);
}

}  // namespace
}  // namespace dorvane
