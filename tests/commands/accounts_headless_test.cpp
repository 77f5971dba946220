// The first road of a new user through the real program: sign up, log in, create a workspace
// with its key, add a team member, and change a role's permissions.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "crypto/base64.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace dorvane {
namespace {

using nlohmann::json;
using testing::request;
using testing::run_headless;
using testing::TempDir;
using testing::values_of;

// Reads a workspace's key straight from the database file, past the program's own commands. If the
// file doesn't open or no row matches, the answer is an empty string, so a missing key shows up in
// the caller's checks rather than here.
std::string stored_key(const std::filesystem::path& file, const std::string& workspace_id) {
  sqlite3* db = nullptr;
  std::string key;
  if (sqlite3_open(file.c_str(), &db) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT key_b64 FROM workspace_keys WHERE workspace_id = ?1", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, workspace_id.c_str(), -1, SQLITE_TRANSIENT);
    // The text belongs to the statement and is gone after sqlite3_finalize, so it is copied into
    // key first.
    if (sqlite3_step(st) == SQLITE_ROW) key = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
  }
  // sqlite3_open can hand back a handle even when it fails, so the close stands outside the if.
  sqlite3_close(db);
  return key;
}

// Three runs share one home directory, and ids answered by one run are arguments of the next.
// Whatever a later run finds must therefore have been stored by an earlier one.
TEST(AccountsHeadless, NewUserSignsUpAndSetsUpWorkspaceTeamAndRole) {
  TempDir home;
  // Answers are indexed from 0 while requests are numbered from 1: first[1] answers request 2, the
  // sign-up, and first[2] answers the login.
  auto first = values_of(
      run_headless(home.path(), {request(1, "check_has_user", json::object()),
                                 request(2, "signup",
                                         {{"username", "nina"},
                                          {"password", "correct horse"},
                                          {"displayName", "Nina N."},
                                          {"email", "nina@example.org"}}),
                                 request(3, "login", {{"username", "nina"}, {"password", "correct horse"}}),
                                 request(4, "check_has_user", json::object())}),
      4);
  EXPECT_EQ(first[0], false);
  EXPECT_EQ(first[3], true);
  const std::string user_id = first[1]["user_id"];
  const std::string session_id = first[2]["id"];
  EXPECT_EQ(first[2]["user_id"], user_id);
  EXPECT_EQ(first[2]["user"]["display_name"], "Nina N.");

  // The session comes from the first run, so its validation here shows that a login outlives the
  // process.
  auto second = values_of(
      run_headless(
          home.path(),
          {request(1, "validate_session", {{"sessionId", session_id}}),
           request(2, "create_workspace", {{"name", "Nina's CRM"}, {"userId", user_id}}),
           request(3, "list_user_workspaces", {{"userId", user_id}}),
           request(4, "create_team_member",
                   {{"data", {{"display_name", "Sam Seller"}, {"email", "sam@example.org"}, {"role", "member"}}},
                    {"userId", user_id}}),
           request(5, "list_team_members", json::object()), request(6, "list_roles", json::object())}),
      6);
  EXPECT_EQ(second[0]["username"], "nina");
  const json& workspace = second[1];
  EXPECT_EQ(workspace["owner_id"], user_id);
  EXPECT_EQ(workspace["member_count"], 1);
  // The list holds exactly the object that create_workspace answered, so both commands must agree
  // on each field.
  EXPECT_EQ(second[2], json::array({workspace}));
  auto key = base64_decode(stored_key(home.path() / "com.dorvane.app" / "dorvane.db", workspace["id"]));
  ASSERT_TRUE(key.has_value());
  // 32 bytes make a 256-bit key.
  EXPECT_EQ(key->size(), 32u);
  EXPECT_EQ(second[3]["display_name"], "Sam Seller");
  // Sam is added by name: the row names nobody until Sam joins, never the one who adds him.
  EXPECT_TRUE(second[3]["user_id"].is_null());
  // Every workspace's members: the owner's row of the new workspace, and Sam.
  ASSERT_EQ(second[4].size(), 2u) << second[4];
  EXPECT_EQ(second[4][0]["role"], "owner");
  EXPECT_EQ(second[4][0]["user_id"], user_id);
  EXPECT_EQ(second[4][0]["workspace_id"], workspace["id"]);
  EXPECT_EQ(second[4][1], second[3]);
  // The size is asserted before second[5][1] is read, because the next steps index into the list.
  ASSERT_EQ(second[5].size(), 2u);
  const json member_role = second[5][1];
  ASSERT_EQ(member_role["name"], "Member");

  // The change is made on a copy and the whole list is sent, not just the entry that changed.
  json permissions = member_role["permissions"];
  for (auto& p : permissions)
    if (p["permission"] == "settings.users") p["granted"] = true;
  auto third = values_of(
      run_headless(home.path(), {request(1, "update_role_permissions",
                                         {{"roleId", member_role["id"]}, {"permissions", permissions}}),
                                 request(2, "get_role", {{"id", member_role["id"]}})}),
      2);
  EXPECT_EQ(third[0]["permissions"], permissions);
  // Reading the role back must give the same object as the update answered.
  EXPECT_EQ(third[1], third[0]);
}

}  // namespace
}  // namespace dorvane
