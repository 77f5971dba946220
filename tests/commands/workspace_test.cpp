// Workspaces with their key and members, and the account lookup.
#include <gtest/gtest.h>

#include "crypto/base64.h"
#include "db/statement.h"
#include "platform/util.h"
#include "support/main_db.h"

namespace dorvane {
namespace {

using nlohmann::json;
using testing::FreshMainDatabase;

// Drives the workspace commands and the account lookup by name, each test on a fresh main
// database, and holds the answers against exact text or parsed JSON. What the answers do not show,
// such as keys, change-log operations and activities, is read by SQL through the same connection.
// Accounts have to be inserted before a workspace is created for them, because the owner's rows
// refer to the account by foreign key; one test leaves the account out to see the creation undone.
// Generated ids and times are taken from an answer and put back into the expected text.
int64_t count(Connection& conn, const std::string& sql) { return query_one<int64_t>(conn, sql).value(); }

// Accounts for these tests are written directly: no password is ever checked here.
void add_user(Connection& conn, const std::string& id, const std::string& username, const std::string& display) {
  // A fatal assertion needs a function that returns void, and it leaves only this helper: the
  // calling test goes on even when the insert failed.
  ASSERT_TRUE(execute(conn,
                      "INSERT INTO users (id, username, password_hash, display_name) VALUES (?1, ?2, 'unused', ?3)", id,
                      username, display)
                  .ok());
}

// Gives the key in the base64 form in which it is stored, so callers can compare two keys as text
// or decode one to count its bytes.
std::string key_of(Connection& conn, const std::string& workspace_id) {
  return query_one<std::string>(conn, "SELECT key_b64 FROM workspace_keys WHERE workspace_id = ?1", workspace_id)
      .value();
}

TEST(WorkspaceCommands, CreateWithKeyAndOwnerMembership) {
  FreshMainDatabase db;
  Connection& conn = db.conn();
  add_user(conn, "u1", "ada", "Ada L.");

  // The quotation marks in the name check the escaping: they must come back as \" in the answer's
  // text.
  auto created = db.call("create_workspace", {{"name", "Acme \"CRM\""}, {"userId", "u1"}});
  ASSERT_TRUE(created.ok) << created.text;
  json ws = created.json();
  const std::string id = ws["id"];
  const std::string t = ws["created_at"];
  // Comparing text rather than parsed JSON also fixes the order of the fields and the lack of
  // spaces. The member count is already 1, so the owner's membership exists by the time the answer
  // is built.
  EXPECT_EQ(created.text,
            fill(R"({"id":"{}","name":"Acme \"CRM\"","owner_id":"u1","created_at":"{}","member_count":1})", {id, t}));
  EXPECT_EQ(db.call("get_workspace", {{"id", id}}).text, created.text);

  std::string key = key_of(conn, id);
  // 32 bytes are ten groups of three and two left over: eleven groups of four characters make 44,
  // and the last character is padding.
  EXPECT_EQ(key.size(), 44u);
  EXPECT_EQ(key.back(), '=');
  auto raw = base64_decode(key);
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(raw->size(), 32u);

  auto members = db.call("list_workspace_members", {{"workspaceId", id}});
  ASSERT_TRUE(members.ok) << members.text;
  ASSERT_EQ(members.json().size(), 1u);
  std::string member_id = members.json()[0]["id"];
  // The same time stands for joined_at as for the workspace's created_at, so both rows must carry
  // one timestamp.
  EXPECT_EQ(members.text,
            fill(R"([{"id":"{}","workspace_id":"{}","user_id":"u1","role":"admin","joined_at":"{}","username":"ada",)"
                 R"("display_name":"Ada L."}])",
                 {member_id, id, t}));

  // An empty name is accepted.
  auto other = db.call("create_workspace", {{"name", ""}, {"userId", "u1"}});
  ASSERT_TRUE(other.ok) << other.text;
  EXPECT_NE(key_of(conn, other.json()["id"]), key) << "every workspace has its own key";

  // Oldest first by creation time.
  ASSERT_TRUE(execute(conn, "UPDATE workspaces SET created_at = '2001-01-01 00:00:00' WHERE id = ?1",
                      other.json()["id"].get<std::string>())
                  .ok());
  auto listed = db.call("list_user_workspaces", {{"userId", "u1"}});
  ASSERT_TRUE(listed.ok) << listed.text;
  ASSERT_EQ(listed.json().size(), 2u);
  // The workspace created second was moved back to 2001 and must now come first, so the order
  // cannot be that of insertion.
  EXPECT_EQ(listed.json()[0]["id"], other.json()["id"]);
  EXPECT_EQ(listed.json()[1]["id"], id);
  // A user without an account gets an empty list, not an error.
  EXPECT_EQ(db.call("list_user_workspaces", {{"userId", "nobody"}}).text, "[]");
  // The owner is a team member of each workspace, and the row goes into the change log to travel.
  for (const std::string& workspace : {id, other.json()["id"].get<std::string>()}) {
    auto team = db.call("list_team_members", {{"workspaceId", workspace}});
    ASSERT_TRUE(team.ok) << team.text;
    ASSERT_EQ(team.json().size(), 1u) << team.text;
    EXPECT_EQ(team.json()[0]["user_id"], "u1");
    // The same person is "owner" in the team but "admin" in the workspace's member list: the two
    // roles are kept apart.
    EXPECT_EQ(team.json()[0]["role"], "owner");
    EXPECT_EQ(team.json()[0]["display_name"], "Ada L.");
    EXPECT_EQ(count(conn,
                    "SELECT COUNT(*) FROM sync_oplog WHERE entity_type = 'team_member' AND op_type = 'INSERT' "
                    "AND entity_id = '" +
                        team.json()[0]["id"].get<std::string>() + "'"),
              1);
  }
  // Two creations give two operations, one for each team member row. The workspace, its key and
  // its membership therefore add none of their own.
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM sync_oplog"), 2);
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM activities"), 0);
}

TEST(WorkspaceCommands, AFailedCreateLeavesNothingBehind) {
  FreshMainDatabase db;
  Connection& conn = db.conn();
  // The owner's membership needs an account: without one the whole creation is undone.
  auto created = db.call("create_workspace", {{"name", "Ghost"}, {"userId", "no-such-user"}});
  EXPECT_FALSE(created.ok);
  EXPECT_EQ(created.text, "FOREIGN KEY constraint failed");
  // The tables are counted one by one, since a creation undone only in part could leave a row in
  // just one of them.
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM workspaces"), 0);
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM workspace_keys"), 0);
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM workspace_members"), 0);
  // Asking for one workspace by an unknown id is an error, unlike the list commands, which answer
  // with an empty list.
  EXPECT_EQ(db.call("get_workspace", {{"id", "nope"}}).text, "Query returned no rows");
}

TEST(WorkspaceCommands, AddAndRemoveMembers) {
  FreshMainDatabase db;
  Connection& conn = db.conn();
  add_user(conn, "u1", "ada", "Ada");
  add_user(conn, "u2", "bob", "Bob");
  add_user(conn, "u3", "cy", "Cy");
  std::string ws = db.call("create_workspace", {{"name", "W"}, {"userId", "u1"}}).json()["id"];

  struct Step {
    const char* command;
    json args;
    bool ok;
    const char* text;
  };
  // The steps run in order on one database and build on each other: the third is refused as a
  // duplicate only because the first added u2. Removing someone who is not a member succeeds just
  // like a real removal.
  const Step steps[] = {
      {"add_workspace_member", {{"workspaceId", ws}, {"userId", "u2"}, {"role", nullptr}}, true, "null"},
      {"add_workspace_member", {{"workspaceId", ws}, {"userId", "u3"}, {"role", ""}}, true, "null"},
      {"add_workspace_member",
       {{"workspaceId", ws}, {"userId", "u2"}, {"role", "admin"}},
       false,
       "UNIQUE constraint failed: workspace_members.workspace_id, workspace_members.user_id"},
      {"add_workspace_member",
       {{"workspaceId", "no-such-ws"}, {"userId", "u2"}},
       false,
       "FOREIGN KEY constraint failed"},
      {"add_workspace_member",
       {{"workspaceId", ws}, {"userId", "no-such-user"}},
       false,
       "FOREIGN KEY constraint failed"},
      {"remove_workspace_member", {{"workspaceId", ws}, {"userId", "not-a-member"}}, true, "null"},
      {"remove_workspace_member", {{"workspaceId", ws}, {"userId", "u1"}}, true, "null"},
  };
  for (const auto& s : steps) {
    auto a = db.call(s.command, s.args);
    EXPECT_EQ(a.ok, s.ok) << s.command << " " << s.args.dump();
    EXPECT_EQ(a.text, s.text) << s.command << " " << s.args.dump();
  }
  auto roles = query_all<std::tuple<std::string, std::string>>(
                   conn, "SELECT user_id, role FROM workspace_members WHERE workspace_id = ?1 ORDER BY user_id", ws)
                   .value();
  using Row = std::tuple<std::string, std::string>;
  // A null role becomes "member", while an empty one is stored as given. The refused second adding
  // of u2 did not turn the role into "admin".
  EXPECT_EQ(roles, (std::vector<Row>{{"u2", "member"}, {"u3", ""}}));
  // Removing the owner's membership takes the workspace out of the owner's list; nothing else goes.
  EXPECT_EQ(db.call("list_user_workspaces", {{"userId", "u1"}}).text, "[]");
  // Three members less the owner leaves two.
  EXPECT_EQ(db.call("get_workspace", {{"id", ws}}).json()["member_count"], 2);
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM workspace_keys"), 1);
}

TEST(WorkspaceCommands, AMemberWithoutAccountRowListsWithNullNames) {
  FreshMainDatabase db;
  Connection& conn = db.conn();
  add_user(conn, "u1", "ada", "Ada");
  std::string ws = db.call("create_workspace", {{"name", "W"}, {"userId", "u1"}}).json()["id"];
  // Such a row can arrive while foreign keys are off (a pulled change).
  ASSERT_TRUE(exec_batch(conn, "PRAGMA foreign_keys=OFF;").ok());
  ASSERT_TRUE(execute(conn,
                      "INSERT INTO workspace_members (id, workspace_id, user_id, role, joined_at) "
                      "VALUES ('m-gone', ?1, 'gone', 'member', '2999-01-01 00:00:00')",
                      ws)
                  .ok());
  // SQLite does not check existing rows when enforcement is switched on again, so the orphan stays
  // while the command runs under the usual setting.
  ASSERT_TRUE(exec_batch(conn, "PRAGMA foreign_keys=ON;").ok());
  auto members = db.call("list_workspace_members", {{"workspaceId", ws}});
  ASSERT_TRUE(members.ok) << members.text;
  ASSERT_EQ(members.json().size(), 2u);
  // Only this row is searched for, because the owner's row beside it has a generated id. The
  // missing account must show as null names and not drop the member from the list.
  EXPECT_NE(members.text.find(fill(R"({"id":"m-gone","workspace_id":"{}","user_id":"gone","role":"member",)"
                                   R"("joined_at":"2999-01-01 00:00:00","username":null,"display_name":null})",
                                   {ws})),
            std::string::npos)
      << members.text;
  EXPECT_EQ(db.call("list_workspace_members", {{"workspaceId", "unknown"}}).text, "[]");
}

TEST(WorkspaceCommands, FindUserByName) {
  FreshMainDatabase db;
  add_user(db.conn(), "u1", "ada", "Ada L.");
  // The fields stand in alphabetical order here, unlike in the workspace answers.
  EXPECT_EQ(db.call("find_user_by_username", {{"username", "ada"}}).text,
            R"({"display_name":"Ada L.","id":"u1","username":"ada"})");
  // The match is exact: a capital letter or a trailing space is enough to miss "ada". A miss is a
  // success with null, so callers have to test the value and not the outcome.
  for (const char* name : {"Ada", "ada ", "", "bob"}) {
    auto a = db.call("find_user_by_username", {{"username", name}});
    EXPECT_TRUE(a.ok) << name;
    EXPECT_EQ(a.text, "null") << name;
  }
}

}  // namespace
}  // namespace dorvane
