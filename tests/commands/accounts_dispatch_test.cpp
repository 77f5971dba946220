// The faces of the account, workspace, team and role commands in the command table: argument
// keys and their rejections, and the poisoned lock.
#include <gtest/gtest.h>

#include "db/statement.h"
#include "support/main_db.h"

namespace dorvane {
namespace {

using nlohmann::json;
using testing::FreshMainDatabase;

// Each case sends one bad argument set and compares the whole error text, so a change in wording
// or in the order of the checks fails here. The row checks after the loop then show that no
// rejected call had written anything.
TEST(AccountCommands, ArgumentsAreRejectedBeforeTheBodyRuns) {
  FreshMainDatabase db;
  // The cases that pass userId name this existing user, so their rejection can only come from the
  // argument under test. The final call needs it as well.
  ASSERT_TRUE(execute(db.conn(),
                      "INSERT INTO users (id, username, password_hash, display_name) VALUES ('u1', 'ada', 'x', 'Ada')")
                  .ok());
  // This is the row the update and delete cases aim at. Both name it correctly and lack only
  // userId.
  ASSERT_TRUE(execute(db.conn(), "INSERT INTO team_members (id, display_name) VALUES ('t1', 'Kept')").ok());
  struct Case {
    const char* command;
    json args;
    const char* text;
  };
  // The two signup cases show the order of reporting. With displayName absent and email set to 5,
  // the missing key is reported; once displayName is given, the same email produces the type
  // error. A wrong type inside data is reported against data as a whole.
  const Case cases[] = {
      {"create_workspace",
       {{"name", "W"}},
       "invalid args `userId` for command `create_workspace`: command create_workspace missing required key userId"},
      {"signup",
       {{"username", "a"}, {"password", "p"}, {"email", 5}},
       "invalid args `displayName` for command `signup`: command signup missing required key displayName"},
      {"signup",
       {{"username", "a"}, {"password", "p"}, {"displayName", "A"}, {"email", 5}},
       "invalid args `email` for command `signup`: invalid type: integer `5`, expected a string"},
      {"create_team_member",
       {{"data", {{"display_name", "X"}}}},
       "invalid args `userId` for command `create_team_member`: command create_team_member missing required key "
       "userId"},
      {"create_team_member",
       {{"data", {{"email", "x@y"}}}, {"userId", "u1"}},
       "invalid args `data` for command `create_team_member`: missing field `display_name`"},
      {"create_team_member",
       {{"data", "X"}, {"userId", "u1"}},
       "invalid args `data` for command `create_team_member`: invalid type: string \"X\", expected struct "
       "TeamMemberInput"},
      {"update_team_member",
       {{"id", "t1"}, {"data", {{"display_name", "Changed"}}}},
       "invalid args `userId` for command `update_team_member`: command update_team_member missing required key "
       "userId"},
      {"delete_team_member",
       {{"id", "t1"}},
       "invalid args `userId` for command `delete_team_member`: command delete_team_member missing required key "
       "userId"},
      {"add_workspace_member",
       {{"workspaceId", "w"}, {"userId", "u1"}, {"role", 1}},
       "invalid args `role` for command `add_workspace_member`: invalid type: integer `1`, expected a string"},
      {"validate_session", json::object(),
       "invalid args `sessionId` for command `validate_session`: command validate_session missing required key "
       "sessionId"},
  };
  // The checks in the loop are EXPECT, so one failing case does not hide the rest, and the
  // streamed command name tells which case it was.
  for (const auto& c : cases) {
    auto a = db.call(c.command, c.args);
    EXPECT_FALSE(a.ok) << c.command;
    EXPECT_EQ(a.text, c.text) << c.command;
  }
  EXPECT_EQ(query_one<int64_t>(db.conn(), "SELECT COUNT(*) FROM workspaces").value(), 0);
  // The update case carried the valid name "Changed" and the delete case a valid id, so finding
  // "Kept" shows that neither took effect.
  EXPECT_EQ(query_one<std::string>(db.conn(), "SELECT display_name FROM team_members WHERE id = 't1'").value(), "Kept");
  // The one row is the user inserted above; a signup that got through would make it 2.
  EXPECT_EQ(query_one<int64_t>(db.conn(), "SELECT COUNT(*) FROM users").value(), 1);

  // An array form of the team member input is read by position.
  auto made = db.call("create_team_member", {{"data", json::array({"Arr", nullptr, "owner"})}, {"userId", "u1"}});
  // This is an ASSERT because the next line parses the reply, which is only useful after a
  // success.
  ASSERT_TRUE(made.ok) << made.text;
  // "owner" is the third array element, so this match shows that position alone chose the field
  // and that the null before it was accepted.
  EXPECT_EQ(made.json()["role"], "owner");
}

// The flag is set by hand, with no task really failing, and every listed command must then answer
// with the same lock error.
TEST(AccountCommands, APoisonedLockRunsNoStatement) {
  FreshMainDatabase db;
  db.state().db->poisoned = true;
  const json member = {{"display_name", "X"}};
  // The arguments are complete and of the right types, so an argument error cannot mask the lock
  // error. This test inserts no rows for ids such as "w" or "t", so the lock must also be reported
  // ahead of any lookup result. A new command of this group needs an entry here to be covered.
  const std::pair<const char*, json> calls[] = {
      {"check_has_user", json::object()},
      {"signup", {{"username", "a"}, {"password", "p"}, {"displayName", "A"}}},
      {"login", {{"username", "a"}, {"password", "p"}}},
      {"create_local_user_from_existing", {{"username", "a"}, {"password", "p"}, {"displayName", "A"}}},
      {"validate_session", {{"sessionId", "s"}}},
      {"logout", {{"sessionId", "s"}}},
      {"create_workspace", {{"name", "W"}, {"userId", "u"}}},
      {"get_workspace", {{"id", "w"}}},
      {"list_user_workspaces", {{"userId", "u"}}},
      {"list_workspace_members", {{"workspaceId", "w"}}},
      {"add_workspace_member", {{"workspaceId", "w"}, {"userId", "u"}}},
      {"remove_workspace_member", {{"workspaceId", "w"}, {"userId", "u"}}},
      {"find_user_by_username", {{"username", "a"}}},
      {"list_team_members", json::object()},
      {"get_team_member", {{"id", "t"}}},
      {"create_team_member", {{"data", member}, {"userId", "u"}}},
      {"update_team_member", {{"id", "t"}, {"data", member}, {"userId", "u"}}},
      {"delete_team_member", {{"id", "t"}, {"userId", "u"}}},
      {"list_roles", json::object()},
      {"get_role", {{"id", "r"}}},
      {"update_role_permissions", {{"roleId", "r"}, {"permissions", json::array()}}},
  };
  for (const auto& [command, args] : calls) {
    auto a = db.call(command, args);
    EXPECT_FALSE(a.ok) << command;
    EXPECT_EQ(a.text, "poisoned lock: another task failed inside") << command;
  }
  db.state().db->poisoned = false;
  // The signup call had everything it needed, so a count above 0 would mean its body ran despite
  // the lock.
  EXPECT_EQ(query_one<int64_t>(db.conn(), "SELECT COUNT(*) FROM users").value(), 0);
  // The test adds no permissions itself, so these 22 rows come with the fresh database. The number
  // has to follow any change to that initial set.
  EXPECT_EQ(query_one<int64_t>(db.conn(), "SELECT COUNT(*) FROM role_permissions").value(), 22);
}

}  // namespace
}  // namespace dorvane
