// Team members with their activity rows and change-log operations.
#include <gtest/gtest.h>

#include "commands/member_names.h"
#include "db/migrations.h"
#include "db/statement.h"
#include "platform/util.h"
#include "support/main_db.h"
#include "sync/remote_apply.h"

namespace dorvane {
namespace {

using nlohmann::json;
using testing::FreshMainDatabase;

// Checks the team-member commands from outside: each test sends a command by name with JSON
// arguments and compares the reply text, then reads the tables behind it for side effects. A
// successful create, update or delete is expected to leave an activity row and a change-log
// operation, while a refused one leaves neither. The small query helpers return whole rows in a
// fixed order, so tests can compare them as tuples and take the last one as the newest. Some tests
// insert rows directly, apply an operation from another device or rerun the migrations, to reach
// states the commands themselves do not produce.
int64_t count(Connection& conn, const std::string& sql) { return query_one<int64_t>(conn, sql).value(); }

using ActivityRow = std::tuple<std::string, std::string, std::optional<std::string>, std::optional<std::string>,
                               std::string, std::string>;
// Ordered by rowid, so rows come back as they were inserted and back() is the activity of the
// latest command. entity_name and details are optional because both columns may be NULL.
std::vector<ActivityRow> activities(Connection& conn) {
  return query_all<ActivityRow>(conn,
                                "SELECT action, entity_type, entity_name, details, user_id, workspace_id "
                                "FROM activities ORDER BY rowid")
      .value();
}

using OpRow = std::tuple<std::string, std::string, std::string, std::optional<std::string>, std::optional<std::string>,
                         std::optional<std::string>>;
// Ordered by sequence_id, so after one create and one further change ops[0] is the INSERT and
// ops[1] the change. The last three columns may be NULL: an INSERT or DELETE has no
// changed_fields, for example.
std::vector<OpRow> operations(Connection& conn) {
  return query_all<OpRow>(conn,
                          "SELECT entity_type, entity_id, op_type, changed_fields, field_values, device_id "
                          "FROM sync_oplog ORDER BY sequence_id")
      .value();
}

// Each test gets its own fixture object and so its own database; nothing carries over between
// tests. The one account, u1, is inserted up front because activity rows need a known user.
class TeamMemberCommands : public ::testing::Test {
 protected:
  TeamMemberCommands() {
    // EXPECT rather than ASSERT, since a fatal assertion returns from the function and cannot be
    // used in a constructor. The member db is already built when this body runs.
    EXPECT_TRUE(
        execute(db.conn(),
                "INSERT INTO users (id, username, password_hash, display_name) VALUES ('u1', 'ada', 'x', 'Ada')")
            .ok());
  }
  // Adds a member as u1 without naming a workspace, so the row lands in "default". A failed call
  // is reported here and gives a null JSON value; reading a string field from that then throws and
  // ends the test.
  json create(const json& data) {
    auto a = db.call("create_team_member", {{"data", data}, {"userId", "u1"}});
    EXPECT_TRUE(a.ok) << a.text;
    return a.ok ? a.json() : json();
  }
  FreshMainDatabase db;
};

TEST_F(TeamMemberCommands, CreateWritesTheRowItsActivityAndItsOperation) {
  // The account u1 alone does not make a member, and an argument the command does not know is no
  // error.
  EXPECT_EQ(db.call("list_team_members", {{"ignored", true}}).text, "[]");
  auto a = db.call("create_team_member", {{"data", {{"display_name", "Zoë \"Z\""}}}, {"userId", "u1"}});
  ASSERT_TRUE(a.ok) << a.text;
  json m = a.json();
  // The id and time are made by the command, so they are taken from the reply and filled into the
  // expected texts. Using t for both created_at and updated_at also demands that the two are equal
  // on a new row.
  const std::string id = m["id"], t = m["created_at"];
  // Compared as text, not as parsed JSON, so key order, null fields and the escaped quotes are all
  // part of the check.
  EXPECT_EQ(a.text,
            fill(R"({"id":"{}","user_id":null,"workspace_id":"default","role":"member",)"
                 R"("display_name":"Zoë \"Z\"","email":null,"is_active":true,"created_at":"{}","updated_at":"{}"})",
                 {id, t, t}));
  EXPECT_EQ(db.call("get_team_member", {{"id", id}}).text, a.text);
  EXPECT_EQ(activities(db.conn()),
            (std::vector<ActivityRow>{{"created", "team_member", "Zoë \"Z\"", std::nullopt, "u1", "default"}}));
  // The operation holds the stored columns, not the reply: keys are alphabetical, is_active is 1
  // instead of true, and role_id appears although the reply omits it.
  EXPECT_EQ(
      operations(db.conn()),
      (std::vector<OpRow>{{"team_member", id, "INSERT", std::nullopt,
                           fill(R"({"created_at":"{}","display_name":"Zoë \"Z\"","email":null,"id":"{}",)"
                                R"("is_active":1,"role":"member","role_id":null,"updated_at":"{}","user_id":null,)"
                                R"("workspace_id":"default"})",
                                {t, id, t}),
                           std::nullopt}}));

  // An empty role is kept as "", unlike a missing one, which became "member" above. An empty
  // display name is accepted too.
  json empty_role = create({{"display_name", ""}, {"email", "e@x.org"}, {"role", ""}});
  EXPECT_EQ(empty_role["role"], "");
  EXPECT_EQ(empty_role["display_name"], "");
  EXPECT_EQ(empty_role["email"], "e@x.org");
}

// A member added by name is not the one who adds them: the row names nobody, and the adder stands
// only in the activity row, whose failure (an adder no account row knows) is dropped.
TEST_F(TeamMemberCommands, AMemberAddedByNameNamesNoUserWhoeverAddsThem) {
  auto a = db.call("create_team_member", {{"data", {{"display_name", "X"}}}, {"userId", "ghost"}});
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_TRUE(a.json()["user_id"].is_null());
  EXPECT_EQ(count(db.conn(), "SELECT COUNT(*) FROM team_members WHERE user_id IS NULL"), 1);
  EXPECT_EQ(count(db.conn(), "SELECT COUNT(*) FROM activities"), 0);
}

TEST_F(TeamMemberCommands, ListHoldsEveryMemberInByteOrderOfName) {
  create({{"display_name", "adam"}});
  create({{"display_name", "Zed"}});
  // Inserted directly because create() only reaches the default workspace, and this row must be
  // inactive and in another one.
  ASSERT_TRUE(execute(db.conn(),
                      "INSERT INTO team_members (id, workspace_id, display_name, is_active) "
                      "VALUES ('t-other', 'ws-2', 'Mia', 0)")
                  .ok());
  // Without a workspaceId the list spans workspaces and includes inactive members.
  auto listed = db.call("list_team_members");
  ASSERT_TRUE(listed.ok) << listed.text;
  std::vector<std::string> names;
  for (const auto& m : listed.json()) names.push_back(m["display_name"]);
  // Uppercase letters sort before lowercase in byte order: M is 0x4D, Z is 0x5A and a is 0x61, so
  // "adam" comes last. An order that ignores case would put it first.
  EXPECT_EQ(names, (std::vector<std::string>{"Mia", "Zed", "adam"}));
  EXPECT_EQ(listed.json()[0]["is_active"], false);
  EXPECT_TRUE(listed.json()[0]["user_id"].is_null());
  // One workspace's list: its members and the local workspace's, none of another workspace.
  for (const char* workspace : {"ws-2", "ws-3"}) {
    auto one = db.call("list_team_members", {{"workspaceId", workspace}});
    ASSERT_TRUE(one.ok) << one.text;
    std::vector<std::string> in_it;
    for (const auto& m : one.json()) in_it.push_back(m["display_name"]);
    // Mia belongs to ws-2, so that list has all three names; ws-3 has no members of its own and
    // shows just the two from "default".
    EXPECT_EQ(in_it, std::string(workspace) == "ws-2" ? names : (std::vector<std::string>{"Zed", "adam"}));
  }
}

TEST_F(TeamMemberCommands, ARowThatCannotBeReadFailsItsReadAndIsLeftOutOfTheList) {
  create({{"display_name", "Fine"}});
  // SQLite accepts the text 'yes' here, so the row exists but its is_active cannot be read as a
  // flag.
  ASSERT_TRUE(
      execute(db.conn(), "INSERT INTO team_members (id, display_name, is_active) VALUES ('t-bad', 'Bad', 'yes')").ok());
  auto one = db.call("get_team_member", {{"id", "t-bad"}});
  EXPECT_FALSE(one.ok);
  // The error must name the column, so that a bad row can be traced.
  EXPECT_NE(one.text.find("is_active"), std::string::npos) << one.text;
  // One unreadable row must not cost the user the whole list, so the same row that fails a single
  // read is skipped here.
  auto all = db.call("list_team_members");
  ASSERT_TRUE(all.ok) << all.text;
  ASSERT_EQ(all.json().size(), 1u) << all.text;
  EXPECT_EQ(all.json()[0]["display_name"], "Fine");
}

TEST_F(TeamMemberCommands, ANameAlreadyListedIsRefusedAndWritesNothing) {
  create({{"display_name", "Ann Lee"}, {"email", "ann@x.org"}});
  // Sizes are taken after the first create, so the checks below see only what the refused call
  // might add.
  const auto ops = operations(db.conn()).size();
  const auto feed = activities(db.conn()).size();
  auto again = db.call("create_team_member", {{"data", {{"display_name", "Ann Lee"}}}, {"userId", "u1"}});
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.text, "Ann Lee is already a member");
  EXPECT_EQ(count(db.conn(), "SELECT COUNT(*) FROM team_members WHERE display_name = 'Ann Lee'"), 1);
  EXPECT_EQ(operations(db.conn()).size(), ops);
  EXPECT_EQ(activities(db.conn()).size(), feed);
  // Another name is a new member.
  create({{"display_name", "Ann Lee-Berg"}});
  // Names are compared whole: "Ann Lee" being the start of "Ann Lee-Berg" does not make them the
  // same.
  EXPECT_EQ(count(db.conn(), "SELECT COUNT(*) FROM team_members"), 2);
}

TEST_F(TeamMemberCommands, NamesCompareTrimmedCaseFoldedAndWithoutInvisibleCharactersOnCreateAndRename) {
  create({{"display_name", "Bo"}});
  // Cy is the member whose rename is tried below, so each clash is with a row other than its own.
  const std::string cy = create({{"display_name", "Cy"}})["id"];
  const std::string zoe = create({{"display_name", "Zoë"}})["id"];
  const auto ops = operations(db.conn()).size();
  // Each of these is Bo (or Zoë) again; as a new member and as another member's new name.
  for (const char* name : {"bo", "Bo ", " BO", "b\u200Bo", "\u200DBo\u2060", "Bo\u00AD", "\u202EBo", "ZOË", "zoë\t",
                           "Zoe\u0308", "ZOE\u0308", "Zo\u200Be\u0308"}) {
    const std::string typed = name;
    SCOPED_TRACE(typed);
    auto made = db.call("create_team_member", {{"data", {{"display_name", typed}}}, {"userId", "u1"}});
    EXPECT_FALSE(made.ok);
    EXPECT_EQ(made.text, typed + " is already a member");
    auto renamed = db.call("update_team_member", {{"id", cy}, {"data", {{"display_name", typed}}}, {"userId", "u1"}});
    EXPECT_FALSE(renamed.ok);
    EXPECT_EQ(renamed.text, typed + " is already a member");
  }
  // Still Bo, Cy and Zoë; neither the refused creates nor the refused renames left a row or an
  // operation.
  EXPECT_EQ(count(db.conn(), "SELECT COUNT(*) FROM team_members"), 3);
  EXPECT_EQ(operations(db.conn()).size(), ops);
  // A member may keep its own name in another form; a name only alike is another member.
  auto own = db.call("update_team_member", {{"id", zoe}, {"data", {{"display_name", "zoë "}}}, {"userId", "u1"}});
  EXPECT_TRUE(own.ok) << own.text;
  // "Bob" has an extra letter, "B o" has a visible space inside, which trimming leaves alone, and
  // "Zoe" lacks the accent. Three more rows make six.
  for (const char* other : {"Bob", "B o", "Zoe"}) create({{"display_name", other}});
  EXPECT_EQ(count(db.conn(), "SELECT COUNT(*) FROM team_members"), 6);
}

TEST_F(TeamMemberCommands, ComposedAndDecomposedFormsOfANameAreOneMember) {
  // "José" typed with a combining accent first, then composed: one row, under one derived id.
  const json jose = create({{"display_name", "Jose\u0301"}});
  // The id is derived from the workspace and the name, and the composed spelling must give the
  // same id as the decomposed one stored here.
  EXPECT_EQ(jose["id"], member_row_id("default", "Jos\u00E9"));
  auto again = db.call("create_team_member", {{"data", {{"display_name", "JOS\u00C9"}}}, {"userId", "u1"}});
  EXPECT_EQ(again.text, "JOS\u00C9 is already a member");
  EXPECT_EQ(member_name_key("Jos\u00E9 "), member_name_key("jose\u0301"));
  // Folding joins spellings of one letter but does not strip accents, so "José" and "Jose" stay
  // two people.
  EXPECT_NE(member_name_key("Jos\u00E9"), member_name_key("Jose"));
}

// The owner adds "tomas" by name and gives him a task before he joins: the task is nobody's "my
// tasks" until his join arrives, then it is his, named after him, while the owner's stay hers.
TEST_F(TeamMemberCommands, ATaskGivenToAMemberBeforeTheyJoinFollowsThemWhenTheyDo) {
  const std::string ws = db.call("create_workspace", {{"name", "Acme"}, {"userId", "u1"}}).json()["id"];
  const json tomas = db.call("create_team_member",
                             {{"data", {{"display_name", "tomas"}}}, {"userId", "u1"}, {"workspaceId", ws}})
                         .json();
  ASSERT_TRUE(tomas["user_id"].is_null());
  // The lambda returns void, which ASSERT needs. A failure leaves only the lambda, and the test
  // goes on.
  auto task = [&](const char* title, const json& assignee) {
    auto made = db.call(
        "create_task",
        {{"data", {{"title", title}, {"assignee_id", assignee}}}, {"userId", "u1"}, {"workspaceId", ws}});
    ASSERT_TRUE(made.ok) << made.text;
  };
  // assignee_id takes either kind of id: a member row's id for someone without an account link, or
  // a user id as in the next call.
  task("For Tomas", tomas["id"]);
  task("For Ada", "u1");
  // Lists by user id and joins title and assignee name, so one comparison covers both which tasks
  // are found and whose name they show.
  auto mine = [&](const std::string& user) {
    auto listed = db.call("list_tasks", {{"assigneeId", user}, {"workspaceId", ws}});
    EXPECT_TRUE(listed.ok) << listed.text;
    std::vector<std::string> rows;
    for (const auto& t : listed.json())
      rows.push_back(t["title"].get<std::string>() + " " + t["assignee_name"].get<std::string>());
    return rows;
  };
  EXPECT_EQ(mine("u-tomas"), std::vector<std::string>{});
  EXPECT_EQ(mine("u1"), std::vector<std::string>{"For Ada Ada"});
  // His join arrives from his device: the row the owner added now names him.
  json joined = tomas;
  // The copy keeps the row id, which is what the task points to; only the link to a user and the
  // name change. role_id and is_active are then set in stored form, as an operation carries them
  // and a reply does not.
  joined["user_id"] = "u-tomas";
  joined["display_name"] = "Tomas Berg";
  joined["role_id"] = nullptr;
  joined["is_active"] = 1;
  // An INSERT for an id that already exists here: applying it must fill in the existing row rather
  // than fail or add a second one.
  const SyncOp op{"team_member", tomas["id"], "INSERT", std::nullopt, joined, tomas["created_at"], "dev-t", 1};
  auto applied = apply_remote_op(db.conn(), op, ApplyContext{ws, "dev-here", "dev-t"});
  ASSERT_TRUE(applied) << applied.error();
  // The task itself was not touched. It is found through the member row, which now names u-tomas,
  // and takes its new display name from there.
  EXPECT_EQ(mine("u-tomas"), std::vector<std::string>{"For Tomas Tomas Berg"});
  EXPECT_EQ(mine("u1"), std::vector<std::string>{"For Ada Ada"});
}

// Rows stored before: the owner "Ta" added three people by name and each row took Ta's id, in a
// workspace of her own and in one she joined; each is mended to name nobody, once, at start-up.
TEST_F(TeamMemberCommands, TheStartUpMendLeavesTheAddersIdOnlyOnTheAddersOwnRow) {
  // Written by SQL because create_team_member no longer puts the adder's id on such rows. 'own'
  // and 'zed' share a created_at, so time alone cannot tell them apart, and 'other' is the
  // earliest row in ws-b but belongs to another user and must stay as it is.
  testing::exec_sql(db.conn(),
                    "INSERT INTO users (id, username, password_hash, display_name) VALUES ('u2', 'una', 'x', 'Una');"
                    "INSERT INTO team_members (id, user_id, workspace_id, role, display_name, created_at) VALUES "
                    "('own', 'u1', 'ws-a', 'owner', 'Ta', '2024-01-01 10:00:00'),"
                    "('zed', 'u1', 'ws-a', 'member', 'Zed Helper', '2024-01-01 10:00:00'),"
                    "('bob', 'u1', 'ws-a', 'member', 'Bob Smith', '2024-01-02 10:00:00'),"
                    "('joined', 'u1', 'ws-b', 'admin', 'Ta', '2024-01-03 10:00:00'),"
                    "('jose', 'u1', 'ws-b', 'member', 'Jos\u00E9', '2024-01-04 10:00:00'),"
                    "('other', 'u2', 'ws-b', 'member', 'Una', '2024-01-01 09:00:00')");
  // Folds the table into one string for a single comparison. COALESCE is needed because joining
  // text with NULL gives NULL, which group_concat would leave out, hiding exactly the mended rows.
  const std::string rows =
      "SELECT group_concat(id || '=' || COALESCE(user_id, '-'), ' ') FROM "
      "(SELECT id, user_id FROM team_members ORDER BY id)";
  const std::string mended = "bob=- joined=u1 jose=- other=u2 own=u1 zed=-";
  migrate_main_database(db.conn());
  EXPECT_EQ(query_one<std::string>(db.conn(), rows).value(), mended);
  // The second run must change nothing, since start-up repeats it on data already mended.
  migrate_main_database(db.conn());
  EXPECT_EQ(query_one<std::string>(db.conn(), rows).value(), mended);
}

TEST_F(TeamMemberCommands, UpdateReplacesAllThreeFields) {
  json m = create({{"display_name", "Ann"}, {"email", "ann@x.org"}, {"role", "admin"}});
  const std::string id = m["id"];
  // Backdated so that the new stamp differs even when create and update happen within the same
  // second.
  ASSERT_TRUE(execute(db.conn(), "UPDATE team_members SET updated_at = '2000-01-01 00:00:00'").ok());
  auto a = db.call("update_team_member", {{"id", id}, {"data", {{"display_name", "Ann B."}}}, {"userId", "u1"}});
  ASSERT_TRUE(a.ok) << a.text;
  json u = a.json();
  EXPECT_TRUE(u["email"].is_null()) << "an input without email clears it";
  EXPECT_EQ(u["role"], "member") << "an input without role resets it";
  EXPECT_EQ(u["created_at"], m["created_at"]);
  const std::string t = u["updated_at"];
  EXPECT_NE(t, "2000-01-01 00:00:00");
  auto ops = operations(db.conn());
  ASSERT_EQ(ops.size(), 2u);
  // changed_fields lists the three replaceable fields, while field_values also carries id,
  // workspace_id and updated_at. created_at is in neither, as an update leaves it alone.
  EXPECT_EQ(ops[1], OpRow("team_member", id, "UPDATE", R"(["role","display_name","email"])",
                          fill(R"({"display_name":"Ann B.","email":null,"id":"{}","role":"member","updated_at":"{}",)"
                               R"("workspace_id":"default"})",
                               {id, t}),
                          std::nullopt));
  EXPECT_EQ(std::get<0>(activities(db.conn()).back()), "updated");
  EXPECT_EQ(std::get<2>(activities(db.conn()).back()), "Ann B.");
}

TEST_F(TeamMemberCommands, DeleteLeavesActivityOperationAndTombstone) {
  json m = create({{"display_name", "Gone Soon"}});
  const std::string id = m["id"];
  // Success has no value to return, so the reply is the JSON null.
  EXPECT_EQ(db.call("delete_team_member", {{"id", id}, {"userId", "u1"}}).text, "null");
  EXPECT_EQ(db.call("get_team_member", {{"id", id}}).text, "Query returned no rows");
  // The activity still carries the name, although the row it came from is gone.
  EXPECT_EQ(activities(db.conn()).back(),
            ActivityRow("deleted", "team_member", "Gone Soon", std::nullopt, "u1", "default"));
  auto ops = operations(db.conn());
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(std::get<1>(ops[1]), id);
  EXPECT_EQ(std::get<2>(ops[1]), "DELETE");
  EXPECT_FALSE(std::get<3>(ops[1]).has_value());
  // The tombstone is a record separate from the DELETE operation, so both are checked.
  EXPECT_EQ(count(db.conn(), "SELECT COUNT(*) FROM sync_tombstones WHERE entity_type = 'team_member'"), 1);
}

TEST_F(TeamMemberCommands, UnknownIdsWriteNoSideRecords) {
  struct Case {
    const char* command;
    json args;
    const char* text;
  };
  const Case cases[] = {
      {"update_team_member",
       {{"id", "nope"}, {"data", {{"display_name", "X"}}}, {"userId", "u1"}},
       "Query returned no rows"},
      {"delete_team_member", {{"id", "nope"}, {"userId", "u1"}}, "null"},
      {"get_team_member", {{"id", "nope"}}, "Query returned no rows"},
  };
  // Update and get report the missing row, whereas deleting an unknown id succeeds quietly with
  // "null".
  for (const auto& c : cases) EXPECT_EQ(db.call(c.command, c.args).text, c.text) << c.command;
  // Counts cannot be negative, so a sum of 0 means all three tables are empty. No member is
  // created in this test, so there are no earlier records to subtract.
  EXPECT_EQ(count(db.conn(), "SELECT COUNT(*) FROM activities") + count(db.conn(), "SELECT COUNT(*) FROM sync_oplog") +
                count(db.conn(), "SELECT COUNT(*) FROM sync_tombstones"),
            0);
}

}  // namespace
}  // namespace dorvane
