// Invite codes: what is sent, stored and refused on either side.
#include <gtest/gtest.h>

#include <cctype>

#include "commands/member_names.h"
#include "crypto/base64.h"
#include "crypto/payload.h"
#include "db/statement.h"
#include "platform/util.h"
#include "support/sync_device.h"
#include "support/test_relay.h"
#include "sync/change_tracker.h"
#include "sync/invite_crypto.h"
#include "sync/manager.h"
#include "sync/relay_client.h"

namespace dorvane {
namespace {

using testing::SyncDevice;
using testing::TestRelay;

// Sixteen bytes are 128 bits, which take 26 characters of 5 bits each (130 bits) when no padding
// is written. The length check therefore also fixes how many random bytes a secret has.
TEST(InviteSecret, Base32IsStrictAndRoundTrips) {
  Bytes secret = new_invite_secret();
  std::string text = base32_encode(secret);
  EXPECT_EQ(text.size(), 26u);
  EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"), std::string::npos);
  EXPECT_EQ(base32_decode(text), secret);
  // The 48 bits of "foobar" fill nine characters and leave 3 bits for the tenth, which is topped
  // up with two zero bits: 010 becomes 01000, the letter I.
  EXPECT_EQ(base32_encode(as_bytes("foobar")), "MZXW6YTBOI");
  // Each bad text differs from the good one in a single way: lower case, a padding sign, a digit
  // outside the alphabet, and a last letter J (01001) whose unused bits are not zero. Refusing the
  // last one leaves a single spelling for each secret.
  for (const char* bad : {"mzxw6ytboi", "MZXW6YTBOI=", "MZXW6YTBO1", "MZXW6YTBOJ"})
    EXPECT_FALSE(base32_decode(bad)) << bad;
}

// Sealing takes the secret and the workspace id, and opening needs the same two. After one good
// opening, the failing calls at the end each change exactly one input: the secret, the workspace
// id, then the sealed text itself.
TEST(InviteSecret, TheSealedGrantOpensOnlyWithItsSecretAndWorkspace) {
  InviteGrant grant;
  // One byte that is not zero lets the key comparison below tell a restored key from one that was
  // left zeroed.
  grant.key[0] = 7;
  // The quotes make sure that a name which needs escaping in a text format comes back unchanged.
  grant.workspace_name = "Acme \"Sales\"";
  grant.role = "admin";
  Bytes secret = new_invite_secret();
  auto sealed = seal_invite_grant(grant, secret, "ws-1");
  ASSERT_TRUE(sealed.ok()) << sealed.error();
  EXPECT_EQ(sealed->find("Acme"), std::string::npos);
  auto opened = open_invite_grant(*sealed, secret, "ws-1");
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(opened->key, grant.key);
  EXPECT_EQ(opened->workspace_name, grant.workspace_name);
  EXPECT_EQ(opened->role, "admin");
  EXPECT_TRUE(opened->sealed_details);
  EXPECT_FALSE(open_invite_grant(*sealed, new_invite_secret(), "ws-1").ok());
  EXPECT_FALSE(open_invite_grant(*sealed, secret, "ws-2").ok());
  EXPECT_FALSE(open_invite_grant("not base64", secret, "ws-1").ok());
}

// Two devices share one relay. Ana owns the workspace, made on device a; bob has an account on
// device b but no part in the workspace until a test redeems a code for him.
class Invites : public ::testing::Test {
 protected:
  // The secret store and the relay are put in place before the accounts, because registering a
  // device already uses them. The workspace comes last, since it needs ana's user id.
  void SetUp() override {
    testing::use_test_secret_store(secrets_.path());
    testing::use_relay(relay);
    ana = account(a, "ana");
    bob = account(b, "bob");
    ws = a.ok("create_workspace", {{"name", "Acme"}, {"userId", ana}})["id"];
  }

  // Makes one person on one device: a local user row written straight into the table, then the
  // device's identity, then its relay account. The relay password is the name followed by "-pw",
  // which a test that talks to the relay directly has to repeat. The result is the local user id,
  // for example "ana-id".
  std::string account(SyncDevice& d, const std::string& name) {
    d.exec("INSERT INTO users (id, username, password_hash, display_name) VALUES ('" + name + "-id', '" + name +
           "', 'x', '" + name + " Display')");
    d.ok("initialize_device", {{"deviceName", name}});
    d.ok("sync_register_device", {{"username", name}, {"password", name + "-pw"}, {"deviceName", name}});
    return name + "-id";
  }

  // Issues a code as ana for the shared workspace. Keys in extra are merged over the defaults, so
  // a test can add a role or replace one of the two arguments.
  std::string invite(const nlohmann::json& extra = nlohmann::json::object()) {
    nlohmann::json args{{"userId", ana}, {"workspaceId", ws}};
    args.update(extra);
    return a.ok("generate_invite_code", args);
  }

  // Members are destroyed in reverse order, so the devices go first, while the relay and the
  // directory with their secrets still exist.
  testing::TempDir secrets_;
  TestRelay relay;
  SyncDevice a, b;
  std::string ana, bob, ws;
};

TEST_F(Invites, TheCodeIsTheRelaysCodeAndASecretThatNeverLeaves) {
  std::string code = invite();
  // The base32 alphabet has no dash, so the last dash is where the secret begins, whatever the
  // relay puts into its own part.
  size_t dash = code.rfind('-');
  ASSERT_NE(dash, std::string::npos);
  std::string relay_code = code.substr(0, dash);
  auto stored = relay.dump()["invites"][relay_code];
  ASSERT_TRUE(stored.is_object()) << relay.dump();
  EXPECT_EQ(stored["workspace_id"], ws);
  EXPECT_EQ(stored["workspace_name"], "Acme");
  EXPECT_EQ(stored["role"], "member");
  std::string key = a.one("SELECT key_b64 FROM workspace_keys WHERE workspace_id = '" + ws + "'");
  // The relay gets the workspace key only in sealed form, so what it stores must differ from the
  // key in the local table. The next check searches everything the relay holds for the secret
  // half.
  EXPECT_NE(stored["workspace_key"], key);
  EXPECT_EQ(relay.dump().dump().find(code.substr(dash + 1)), std::string::npos);
  // Without a role the local row names the default role, which the list shows.
  EXPECT_EQ(a.one("SELECT code, workspace_id, created_by, role_id = (SELECT id FROM roles WHERE is_default = 1) "
                  "FROM workspace_invites"),
            code + "|" + ws + "|" + ana + "|1");
  auto list = a.ok("list_invite_codes");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["role_name"], "Member");
  EXPECT_EQ(list[0]["code"], code);

  std::string admin_id = a.one("SELECT id FROM roles WHERE name = 'Admin'");
  // The command takes the local id of a role, while the relay stores the role's name in lower
  // case: 'Admin' here becomes "admin" there.
  std::string admin_code = invite({{"roleId", admin_id}});
  EXPECT_EQ(relay.dump()["invites"][admin_code.substr(0, admin_code.rfind('-'))]["role"], "admin");
}

TEST_F(Invites, IssuingIsRefusedWithoutAUsableKeyOrCredentials) {
  // Leaving out workspaceId means the default workspace, which is refused by name.
  EXPECT_EQ(a.call("generate_invite_code", {{"userId", ana}}).error, "No invite can be made for the default workspace");
  // The two workspaces fail in different ways, one having no key row and the other a key that
  // cannot be used, yet both must give the same text.
  a.exec("INSERT INTO workspaces (id, name, owner_id) VALUES ('keyless', 'K', '" + ana + "')");
  a.exec("UPDATE workspace_keys SET key_b64 = 'c2hvcnQ=' WHERE workspace_id = '" + ws + "'");
  for (const std::string& target : {std::string("keyless"), ws})
    EXPECT_EQ(a.call("generate_invite_code", {{"userId", ana}, {"workspaceId", target}}).error,
              "The workspace has no usable key to share");
  // The refusals come before the relay is asked, so no invite without a key behind it is left
  // there.
  EXPECT_TRUE(relay.dump()["invites"].empty());

  // This device never went through account(), so it has neither a stored relay user name nor a
  // password.
  SyncDevice fresh;
  EXPECT_EQ(fresh.call("generate_invite_code", {{"userId", "u"}, {"workspaceId", ws}}).error,
            "No relay credentials found. Please sync first.");
  EXPECT_EQ(fresh.call("redeem_invite_code", {{"userId", "u"}, {"code", "A-B"}}).error,
            "No relay credentials found. Please sync first.");
  {
    // The guard goes out of scope with this block, before the next command needs the same
    // database.
    auto guard = lock_db(fresh.crypto());
    ASSERT_TRUE(guard.ok());
    // With a user name stored, the check for credentials passes and the command gets as far as the
    // password, so the error text changes.
    ASSERT_TRUE(execute(guard->conn(), "INSERT INTO relay_config (key, value) VALUES ('username', 'u')").ok());
  }
  EXPECT_EQ(fresh.call("redeem_invite_code", {{"userId", "u"}, {"code", "A-B"}}).error, "No relay password found.");
}

TEST_F(Invites, RedeemingRefusesWhatCannotBeTrusted) {
  std::string code = invite();
  std::string relay_code = code.substr(0, code.rfind('-'));
  // A well-formed secret that belongs to no invite: it passes the base32 check and fails only
  // later, when the relay answers or when the grant is opened.
  std::string other_secret = base32_encode(new_invite_secret());
  struct Case {
    std::string typed;
    std::string error;
  } cases[] = {
      {relay_code, "Invalid invite code"},
      {relay_code + "-", "Invalid invite code"},
      {relay_code + "-NOTBASE32!", "Invalid invite code"},
      {relay_code + "-" + other_secret, "The invite's workspace key does not open with this code"},
      {"ZZZZZZZZ-" + other_secret, "Unknown invite code"},  // the relay's own text
  };
  // The cases go from the outside in: the first three fail on the form of the code, the fourth
  // after the relay has answered with a grant that this secret cannot open, the last at the relay
  // itself.
  for (const auto& c : cases)
    EXPECT_EQ(b.call("redeem_invite_code", {{"userId", bob}, {"code", c.typed}}).error, c.error) << c.typed;
  // The fourth case got a reply from the relay, and still nothing of it may be stored.
  EXPECT_EQ(b.one("SELECT COUNT(*) FROM workspace_keys WHERE workspace_id = '" + ws + "'"), "0");

  // A key already held for the workspace is not swapped for another.
  b.exec("INSERT INTO workspace_keys (workspace_id, key_b64) VALUES ('" + ws + "', '" +
         base64_encode(random_bytes(32)) + "')");
  // A new code is used because the fourth case has already presented the first one to the relay.
  std::string fresh_code = invite();
  EXPECT_EQ(b.call("redeem_invite_code", {{"userId", bob}, {"code", fresh_code}}).error,
            "This device already holds a different key for that workspace");
  // The refusal covers the whole join: no workspace row is left behind beside the key that was
  // kept.
  EXPECT_EQ(b.one("SELECT COUNT(*) FROM workspaces WHERE id = '" + ws + "'"), "0");
}

TEST_F(Invites, AnInviteIntoTheDefaultWorkspaceIsRefused) {
  // A client that does not refuse it asks the relay directly.
  WorkspaceKey key{};
  Bytes secret = new_invite_secret();
  RelayClient client;
  // generate_invite_code refuses the default workspace, so the invite is posted by hand with ana's
  // relay password. The relay accepts it, which leaves the refusal to the redeeming device.
  auto reply = client.post_json("/invites/create",
                                {{"password", "ana-pw"},
                                 {"role", "member"},
                                 {"username", "ana"},
                                 {"workspace_id", "default"},
                                 {"workspace_key", *seal_invite_grant({key, "Default", "member"}, secret, "default")},
                                 {"workspace_name", "Default"}});
  ASSERT_TRUE(reply.ok() && reply->success());
  // The code is put together as the command does it, the relay's part and then the secret, so that
  // redeeming gets past the form of the code and the seal.
  std::string code = nlohmann::json::parse(reply->body)["code"].get<std::string>() + "-" + base32_encode(secret);
  EXPECT_EQ(b.call("redeem_invite_code", {{"userId", bob}, {"code", code}}).error,
            "An invite cannot lead into the default workspace");
  EXPECT_EQ(b.one("SELECT COUNT(*) FROM workspace_keys"), "0");
}

TEST_F(Invites, RedeemingWritesWorkspaceKeyMembershipAndTeamMemberOnce) {
  std::string code = invite();
  auto joined = b.ok("redeem_invite_code", {{"userId", bob}, {"code", code}});
  EXPECT_EQ(joined["workspace_id"], ws);
  // On the joining device the workspace row names the local user as owner_id. Who owns the
  // workspace for its members is told by the role in team_members, where ana stays the owner.
  EXPECT_EQ(b.one("SELECT name, owner_id FROM workspaces WHERE id = '" + ws + "'"), "Acme|" + bob);
  // The columns are joined by "|" and a null is shown as NULL. Bob's row carries the role as text,
  // with no role_id and no email.
  EXPECT_EQ(b.one("SELECT user_id, role, display_name, email, role_id, is_active FROM team_members WHERE "
                  "workspace_id = '" +
                  ws + "' AND user_id = '" + bob + "'"),
            bob + "|member|bob Display|NULL|NULL|1");
  // The member row travels: the inviter's devices list who joined.
  EXPECT_EQ(b.rows("SELECT entity_type, op_type, entity_id = (SELECT id FROM team_members WHERE user_id = '" + bob +
                   "') FROM sync_oplog"),
            std::vector<std::string>{"team_member|INSERT|1"});
  // The code was made after the inviter's device had pushed what it held, the owner's row too.
  const std::string team = "SELECT display_name || ' ' || role FROM team_members WHERE workspace_id = '" + ws +
                           "' ORDER BY role DESC";
  // No sync is run in this test, so ana's row must have reached bob's device through the redeeming
  // itself. Descending order of the role text puts "owner" before "member".
  EXPECT_EQ(b.rows(team), (std::vector<std::string>{"ana Display owner", "bob Display member"}));

  // Another account cannot use the same code; the same account redeeming again changes nothing.
  SyncDevice c;
  c.exec("INSERT INTO users (id, username, password_hash, display_name) VALUES ('cy-id', 'cy', 'x', 'Cy')");
  c.ok("initialize_device", {{"deviceName", "cy"}});
  c.ok("sync_register_device", {{"username", "cy"}, {"password", "cy-pw"}, {"deviceName", "cy"}});
  // A code is bound to the first account that redeems it. Bob may repeat it, for instance after an
  // interrupted join, and cy may not.
  EXPECT_EQ(c.call("redeem_invite_code", {{"userId", "cy-id"}, {"code", code}}).error, "Invite code already used");
  b.ok("redeem_invite_code", {{"userId", bob}, {"code", code}});
  EXPECT_EQ(b.one("SELECT COUNT(*) FROM workspace_members WHERE workspace_id = '" + ws + "'"), "1");
  EXPECT_EQ(b.rows(team), (std::vector<std::string>{"ana Display owner", "bob Display member"}));
}

// The owner adds bob by user name and gives him a task; bob joins with a code a minute later, in
// the same second, or before the owner's device has heard of it. Two devices write a row for the
// same person, and every device ends with one, which names bob under his own name; the task is his.
class InvitesAddedByName : public Invites, public ::testing::WithParamInterface<std::string> {};

TEST_P(InvitesAddedByName, TheOwnerAndAJoinerAreOneRowEachOnEveryDeviceAndTheTaskFollowsHim) {
  // The parameter both names the case and chooses the steps below, so its texts must match those
  // in the instantiation exactly.
  const std::string when = GetParam();
  // The by-name row has no user id yet, only the name "bob", and the task points at that row's id.
  // After the merge the task must still lead to bob, whichever row is kept.
  auto add = [&] {
    const std::string id = a.ok("create_team_member",
                                {{"data", {{"display_name", "bob"}}}, {"userId", ana}, {"workspaceId", ws}})["id"];
    a.ok("create_task", {{"data", {{"title", "For Bob"}, {"assignee_id", id}}}, {"userId", ana}, {"workspaceId", ws}});
    // No assignee is given here; the checks at the end expect this task in ana's own list.
    a.ok("create_task", {{"data", {{"title", "For Ana"}}}, {"userId", ana}, {"workspaceId", ws}});
  };
  // The code is made before the row is added, so the push that goes with issuing a code cannot
  // carry the by-name row.
  const std::string code = invite();
  if (when != "after the join") add();
  // Operation times come from the database's clock, which the tests cannot move: the add is
  // moved a minute back instead.
  if (when == "a minute before")
    for (const char* table : {"sync_oplog", "sync_field_versions"})
      a.exec(std::string("UPDATE ") + table + " SET timestamp = datetime(timestamp, '-1 minute')");
  b.ok("redeem_invite_code", {{"userId", bob}, {"code", code}});
  if (when == "after the join") add();
  // Device a sends its rows, b takes them in and sends its own, and the second turn of a fetches
  // what b sent. With one turn each, a would never see the outcome on b.
  for (SyncDevice* d : {&a, &b, &a}) {
    SyncResult r = run_sync(d->manager());
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
  }
  const std::string team =
      "SELECT display_name || ' ' || role || ' ' || user_id FROM team_members WHERE "
      "workspace_id = '" +
      ws + "' ORDER BY role DESC";
  const std::vector<std::string> one_each{"ana Display owner " + ana, "bob Display member " + bob};
  for (SyncDevice* d : {&a, &b}) {
    EXPECT_EQ(d->rows(team), one_each);
    for (const auto& [user, title] : {std::pair{bob, "For Bob bob Display"}, std::pair{ana, "For Ana ana Display"}}) {
      // The list is filtered by user id, while the task was created with the id of a team row. One
      // result shows that the link from task to row to user holds on this device.
      auto mine = d->ok("list_tasks", {{"assigneeId", user}, {"workspaceId", ws}});
      ASSERT_EQ(mine.size(), 1u) << mine.dump();
      EXPECT_EQ(mine[0]["title"].get<std::string>() + " " + mine[0]["assignee_name"].get<std::string>(), title);
    }
  }
  // Listed now, bob cannot be added again under any form of the name.
  auto again = a.call("create_team_member",
                      {{"data", {{"display_name", "Bob "}}}, {"userId", ana}, {"workspaceId", ws}});
  // The name is compared without regard to case or the trailing space, but the message repeats it
  // as typed, hence the two spaces.
  EXPECT_EQ(again.error, "Bob  is already a member");
  EXPECT_EQ(a.rows(team), one_each);
}

INSTANTIATE_TEST_SUITE_P(When, InvitesAddedByName,
                         ::testing::Values("a minute before", "in the same second", "after the join"),
                         [](const auto& info) {
                           std::string name;
                           // Test names may hold only letters, digits and underscores, so "after
                           // the join" becomes "after_the_join". The cast is needed because
                           // isalnum is undefined for negative char values.
                           for (char c : info.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// Bob's by-name row was removed before the owner made his code: once or twice, and added again
// after (by this build, or by one that gave such a row an id of its own), or not. The removal
// keeps the row's id out of every device, so the join cannot take it: bob still ends with one row
// of his own on every device, the row added again where there is one, with the task given to it.
struct RemovedByName {
  const char* name;
  // How many times the row is added and deleted again before the code is made.
  int removals;
  bool added_again;
  bool own_id;  // the row added again has an id of its own, as an older build made it
};

class InvitesRemovedByName : public Invites, public ::testing::WithParamInterface<RemovedByName> {};

// Each case prepares device a, lets bob join with a code made after that, syncs, and then compares
// the id of bob's row on both devices.
TEST_P(InvitesRemovedByName, TheJoinStillLeavesHimOneRowOfHisOwnOnEveryDevice) {
  const RemovedByName& c = GetParam();
  const nlohmann::json bob_by_name{{"data", {{"display_name", "bob"}}}, {"userId", ana}, {"workspaceId", ws}};
  for (int i = 0; i < c.removals; ++i) {
    const std::string id = a.ok("create_team_member", bob_by_name)["id"];
    a.ok("delete_team_member", {{"id", id}, {"userId", ana}});
  }
  std::string again;
  if (c.added_again) {
    // An id of its own is a fixed text here. Otherwise the command picks the id, and it has to be
    // a usable one although the earlier row was removed.
    again = c.own_id ? "bob-added-again" : a.ok("create_team_member", bob_by_name)["id"].get<std::string>();
    if (c.own_id) {
      a.exec("INSERT INTO team_members (id, workspace_id, display_name, created_at, updated_at) VALUES ('" + again +
             "', '" + ws + "', 'bob', datetime('now'), datetime('now'))");
      auto guard = lock_db(a.db());
      ASSERT_TRUE(guard);
      // The row was inserted with plain SQL, which logs nothing. Without this operation it would
      // stay on device a and bob's device would never hear of it.
      ASSERT_TRUE(log_stored_row(guard->conn(), "team_member", again, WriteOp::create));
    }
    a.ok("create_task",
         {{"data", {{"title", "For Bob"}, {"assignee_id", again}}}, {"userId", ana}, {"workspaceId", ws}});
  }
  b.ok("redeem_invite_code", {{"userId", bob}, {"code", invite()}});
  for (SyncDevice* d : {&a, &b, &a}) {
    SyncResult r = run_sync(d->manager());
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
  }
  // The fallback 'nobody' keeps a leftover by-name row readable in a failure, where joining a null
  // would turn the whole text into null.
  const std::string team =
      "SELECT display_name || ' ' || role || ' ' || COALESCE(user_id, 'nobody') FROM team_members "
      "WHERE workspace_id = '" +
      ws + "' ORDER BY role DESC";
  const std::string bobs_row = "SELECT id FROM team_members WHERE user_id = '" + bob + "'";
  // The id on bob's device is taken as the reference, and the loop below requires the same id on
  // both devices.
  const std::string row = b.one(bobs_row);
  if (c.added_again) {
    // The join takes over the row that was added again instead of leaving a second one, which is
    // also what keeps its task attached.
    EXPECT_EQ(row, again);
  }
  // member_row_id works from the workspace and the name alone, so it gives the id that the first
  // by-name row had. That id was deleted and must not come back.
  EXPECT_NE(row, member_row_id(ws, "bob")) << "the removed row";
  for (SyncDevice* d : {&a, &b}) {
    EXPECT_EQ(d->rows(team), (std::vector<std::string>{"ana Display owner " + ana, "bob Display member " + bob}));
    EXPECT_EQ(d->rows(bobs_row), std::vector<std::string>{row});
    auto mine = d->ok("list_tasks", {{"assigneeId", bob}, {"workspaceId", ws}});
    ASSERT_EQ(mine.size(), c.added_again ? 1u : 0u) << mine.dump();
    if (c.added_again) {
      EXPECT_EQ(mine[0]["assignee_name"], "bob Display");
    }
    // Nothing may be left to send after the three turns; otherwise the devices would agree only
    // for the moment.
    EXPECT_EQ(d->ok("get_sync_manager_status")["pending_outbound"], 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, InvitesRemovedByName,
                         ::testing::Values(RemovedByName{"Removed", 1, false, false},
                                           RemovedByName{"RemovedTwice", 2, false, false},
                                           RemovedByName{"RemovedAndAddedAgain", 1, true, false},
                                           RemovedByName{"RemovedTwiceAndAddedAgain", 2, true, false},
                                           RemovedByName{"AddedAgainByAnOlderBuild", 1, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A device of the owner's own account, signed in on its own, joins by a code: its row would be the
// owner's (one account, one user name), and the owner's row stays the owner's on both devices.
TEST_F(Invites, ADeviceOfTheOwnersAccountJoiningByCodeLeavesTheOwnersRow) {
  SyncDevice a2;
  // The local user id and the display name differ from those on the first device; the user name is
  // the same, and that is what makes it the same relay account.
  a2.exec("INSERT INTO users (id, username, password_hash, display_name) VALUES ('ana-2', 'ana', 'x', 'Ana Two')");
  a2.ok("initialize_device", {{"deviceName", "ana-2"}});
  a2.ok("sync_register_device", {{"username", "ana"}, {"password", "ana-pw"}, {"deviceName", "ana-2"}});
  a.ok("create_task", {{"data", {{"title", "Mine"}}}, {"userId", ana}, {"workspaceId", ws}});
  a2.ok("redeem_invite_code", {{"userId", "ana-2"}, {"code", invite()}});
  for (SyncDevice* d : {&a, &a2, &a}) {
    SyncResult r = run_sync(d->manager());
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
  }
  const std::string team =
      "SELECT display_name || ' ' || role || ' ' || user_id FROM team_members WHERE "
      "workspace_id = '" +
      ws + "'";
  for (SyncDevice* d : {&a, &a2}) {
    // Neither 'ana-2' nor "Ana Two" may show up: the joining device keeps the owner's row with its
    // role, name and user id.
    EXPECT_EQ(d->rows(team), std::vector<std::string>{"ana Display owner " + ana});
    auto mine = d->ok("list_tasks", {{"assigneeId", ana}, {"workspaceId", ws}});
    ASSERT_EQ(mine.size(), 1u) << mine.dump();
    EXPECT_EQ(mine[0]["assignee_name"], "ana Display");
  }
}

TEST_F(Invites, RelayFailuresBecomeTheCommandsTexts) {
  // Each fault set for a path takes the place of the one before it, so the same command can be run
  // through several failures in a row.
  relay.fault("/invites/create", "status", "500");
  EXPECT_EQ(a.call("generate_invite_code", {{"userId", ana}, {"workspaceId", ws}}).error,
            R"(Relay error: {"error":"injected failure"})");
  relay.fault("/invites/create", "garbage");
  EXPECT_EQ(a.call("generate_invite_code", {{"userId", ana}, {"workspaceId", ws}}).error,
            "error decoding response body");
  relay.fault("/invites/create", "missing");
  EXPECT_EQ(a.call("generate_invite_code", {{"userId", ana}, {"workspaceId", ws}}).error, "No code in response");
  relay.clear_faults();
  // The local row needs the relay's code, so none of the three failed attempts may leave one.
  EXPECT_EQ(a.one("SELECT COUNT(*) FROM workspace_invites"), "0");

  std::string code = invite();
  relay.fault("/invites/redeem", "status", "500");
  // Redeeming shows only the error text from the relay's reply, while issuing, above, shows the
  // whole body behind a prefix.
  EXPECT_EQ(b.call("redeem_invite_code", {{"userId", bob}, {"code", code}}).error, "injected failure");
  relay.fault("/invites/redeem", "missing");
  EXPECT_EQ(b.call("redeem_invite_code", {{"userId", bob}, {"code", code}}).error, "No workspace_id");
  // A search with rfind from position 0 can match only at the start, so the check below compares
  // the beginning of the message and leaves the rest open.
  relay.fault("/invites/redeem", "drop");
  // The address, then libcurl's cause.
  EXPECT_EQ(
      b.call("redeem_invite_code", {{"userId", bob}, {"code", code}})
          .error.rfind("Relay error: error sending request for url (" + relay.base_url() + "/invites/redeem): ", 0),
      0u);
  relay.clear_faults();
  // The key is stored only after a complete reply, so the failed attempts leave bob's device
  // without one.
  EXPECT_EQ(b.one("SELECT COUNT(*) FROM workspace_keys"), "0");
}

}  // namespace
}  // namespace dorvane
