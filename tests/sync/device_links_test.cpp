// One account on two devices: a device code hands the account's workspaces to the new device
// through the relay, which learns no key; registration that the relay refused shows as such; an
// invite typed at sign-up on a new device joins, and the inviter lists who joined.
#include <gtest/gtest.h>

#include <set>

#include "db/statement.h"
#include "platform/util.h"
#include "support/sync_device.h"
#include "support/test_relay.h"
#include "sync/account_link.h"
#include "sync/manager.h"
#include "sync/relay_client.h"

namespace dorvane {
namespace {

using nlohmann::json;
using testing::SyncDevice;
using testing::TestRelay;

using testing::sign_in_elsewhere;
using testing::sign_up;

class DeviceLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::use_test_secret_store(secrets_.path());
    testing::use_relay(relay);
    ana = sign_up(a, "ana", "ana-pw");
    ws = a.ok("create_workspace", {{"name", "Acme Sales"}, {"userId", ana}})["id"];
    key = a.one("SELECT key_b64 FROM workspace_keys WHERE workspace_id = '" + ws + "'");
    testing::add_contact(a, ws, "contact-ada", "Ada", "Lovelace", ana);
    testing::add_contact(a, ws, "contact-grace", "Grace", "Hopper", ana);
    ASSERT_EQ(a.ok("sync_now")["errors"], json::array());
  }

  testing::TempDir secrets_;
  TestRelay relay;
  SyncDevice a;
  std::string ana, ws, key;
};

TEST_F(DeviceLinks, ALinkedDeviceHoldsTheAccountsRecordsAndItsEditsReachTheFirst) {
  // Records made just before the code, never synced: the code waits for them to go first.
  testing::add_contact(a, ws, "contact-edsger", "Edsger", "Dijkstra", ana);
  const std::string code = a.ok("create_device_link", {{"userId", ana}});
  EXPECT_EQ(get_sync_manager_status(a.manager()).pending_outbound, 0);
  SyncDevice b;
  const std::string ana_b = sign_in_elsewhere(b, "ana", "ana-pw");
  ASSERT_NE(ana_b, ana);
  // Made on b before the link, in its own default workspace: kept, and the same person's.
  b.ok("create_contact",
       {{"data", {{"first_name", "Local"}, {"last_name", "Only"}}}, {"userId", ana_b}, {"workspaceId", "default"}});

  // Typed in lower case, in groups, across lines.
  std::string typed;
  for (std::size_t i = 0; i < code.size(); ++i) {
    if (i > 0 && i % 4 == 0) typed += i % 12 == 0 ? "\n" : " ";
    typed += static_cast<char>(std::tolower(static_cast<unsigned char>(code[i])));
  }
  auto linked = b.ok("redeem_device_link", {{"userId", ana_b}, {"code", typed}});
  EXPECT_TRUE(linked["sync_error"].is_null()) << linked;
  auto added = linked["workspaces"];
  ASSERT_EQ(added.size(), 1u) << added;
  EXPECT_EQ(added[0]["id"], ws);
  EXPECT_EQ(added[0]["name"], "Acme Sales");
  EXPECT_EQ(b.one("SELECT key_b64 FROM workspace_keys WHERE workspace_id = '" + ws + "'"), key);
  // One person, one user: b's local user took the account's id and the person's name.
  EXPECT_EQ(b.rows("SELECT id, username, display_name FROM users"), std::vector<std::string>{ana + "|ana|ana Example"});
  EXPECT_EQ(b.one("SELECT user_id, role FROM workspace_members WHERE workspace_id = '" + ws + "'"), ana + "|admin");
  EXPECT_EQ(b.one("SELECT created_by FROM contacts WHERE last_name = 'Only'"), ana);
  EXPECT_EQ(b.one("SELECT COUNT(*) FROM sessions WHERE user_id = '" + ana_b + "'"), "0");
  EXPECT_EQ(b.ok("validate_session", {{"sessionId", b.one("SELECT id FROM sessions LIMIT 1")}})["id"], ana);
  EXPECT_EQ(b.rows("PRAGMA foreign_key_check"), std::vector<std::string>{});
  // No member row of its own: the owner's row came with the records.
  EXPECT_EQ(b.rows("SELECT role FROM team_members"), std::vector<std::string>{"owner"});
  // The redeem's own sync run brought the records, the one made just before the code too.
  EXPECT_EQ(b.rows("SELECT id, first_name FROM contacts WHERE workspace_id = '" + ws + "' ORDER BY id"),
            (std::vector<std::string>{"contact-ada|Ada", "contact-edsger|Edsger", "contact-grace|Grace"}));
  EXPECT_EQ(b.ok("list_user_workspaces", {{"userId", ana}})[0]["id"], ws);

  // A task assigned on a to the person is theirs on b as well.
  auto task = a.ok("create_task",
                   {{"data", {{"title", "Call Ada"}, {"assignee_id", ana}}}, {"userId", ana}, {"workspaceId", ws}});
  ASSERT_EQ(a.ok("sync_now")["errors"], json::array());
  ASSERT_EQ(b.ok("sync_now")["errors"], json::array());
  auto mine = b.ok("list_tasks", {{"assigneeId", ana}, {"workspaceId", ws}});
  ASSERT_EQ(mine.size(), 1u) << mine;
  EXPECT_EQ(mine[0]["id"], task["id"]);

  testing::next_second();
  testing::rename_contact(b, "contact-ada", "Augusta");
  EXPECT_EQ(b.ok("sync_now")["pushed"], 1);
  EXPECT_EQ(a.ok("sync_now")["pulled"], 1);
  EXPECT_EQ(a.one("SELECT first_name FROM contacts WHERE id = 'contact-ada'"), "Augusta");

  // What the relay kept of the link: a sealed text, no key, no name, not the code's secret.
  const std::string stored = relay.dump().dump();
  for (const std::string& secret :
       {key, std::string("Acme Sales"), std::string("Lovelace"), code.substr(code.rfind('-') + 1)})
    EXPECT_EQ(stored.find(secret), std::string::npos) << secret;

  // Linking again adds nothing, and says so: no second membership.
  const std::string again = a.ok("create_device_link", {{"userId", ana}});
  EXPECT_EQ(b.call("redeem_device_link", {{"userId", ana}, {"code", again}}).error,
            "This device already holds every workspace of this code");
  EXPECT_EQ(b.one("SELECT COUNT(*) FROM workspace_members"), "1");
}

TEST_F(DeviceLinks, AStaleUsedOrForeignCodeIsRefusedAndChangesNothing) {
  const std::string used = a.ok("create_device_link", {{"userId", ana}});
  SyncDevice b;
  b.ok("redeem_device_link", {{"userId", sign_in_elsewhere(b, "ana", "ana-pw")}, {"code", used}});
  const std::string stale = a.ok("create_device_link", {{"userId", ana}});
  relay.advance_clock(10 * 60);
  const std::string fresh = a.ok("create_device_link", {{"userId", ana}});
  const std::string fresh_relay_code = fresh.substr(0, fresh.rfind('-'));

  SyncDevice other;
  const std::string bob = sign_up(other, "bob", "bob-pw");
  other.ok("create_workspace", {{"name", "Bob's"}, {"userId", bob}});
  const std::string foreign = other.ok("create_device_link", {{"userId", bob}});

  SyncDevice c;
  const std::string ana_c = sign_in_elsewhere(c, "ana", "ana-pw");
  struct Case {
    std::string code;
    std::string error;
    const char* fault = nullptr;  // on /devices/link/redeem
  } cases[] = {
      // Each refusal says to check the code and type it again, with the relay's reason after it.
      {used, with_detail(kMistypedDeviceCode, "Relay error: 410 Gone: Device code already used")},
      {stale, with_detail(kMistypedDeviceCode, "Relay error: 410 Gone: Device code expired")},
      {foreign,
       with_detail(kMistypedDeviceCode, "Relay error: 403 Forbidden: This device code was made for another account")},
      {fresh_relay_code, "Invalid device code"},
      {"ZZZZZZZZ-" + fresh.substr(fresh.rfind('-') + 1),
       with_detail(kMistypedDeviceCode, "Relay error: 404 Not Found: Unknown device code")},
      // The relay hands the text out, but another secret opens nothing.
      {fresh_relay_code + "-" + used.substr(used.rfind('-') + 1),
       "The workspaces do not open with this device code. Check the code on your other device (Sync \u2192 Add a "
       "Device) and type it again."},
      // A garbled or lost answer.
      {fresh,
       with_detail("The relay's answer to the device code could not be read. Nothing was changed on this device.",
                   "Parse: error decoding response body"),
       "garbage"},
      {fresh, "", "drop"},
  };
  for (const auto& c_ : cases) {
    if (c_.fault) relay.fault("/devices/link/redeem", c_.fault);
    auto answer = c.call("redeem_device_link", {{"userId", ana_c}, {"code", c_.code}});
    relay.clear_faults();
    EXPECT_FALSE(answer.ok) << c_.code;
    if (!c_.error.empty()) {
      EXPECT_EQ(answer.error, c_.error) << c_.code;
    }
  }
  EXPECT_EQ(c.one("SELECT COUNT(*) FROM workspace_keys"), "0");
  EXPECT_EQ(c.one("SELECT COUNT(*) FROM workspaces"), "0");
  EXPECT_EQ(c.one("SELECT COUNT(*) FROM workspace_members"), "0");
  EXPECT_EQ(c.one("SELECT id FROM users"), ana_c);

  // None of those spent the code: typed right, it links, and then it is spent.
  auto added = c.ok("redeem_device_link", {{"userId", ana_c}, {"code", fresh}})["workspaces"];
  ASSERT_EQ(added.size(), 1u) << added;
  EXPECT_EQ(added[0]["id"], ws);
  EXPECT_EQ(c.one("SELECT id FROM users"), ana);
  EXPECT_EQ(c.call("redeem_device_link", {{"userId", ana}, {"code", fresh}}).error,
            with_detail(kMistypedDeviceCode, "Relay error: 410 Gone: Device code already used"));

  // A key the device already holds for the workspace is never swapped for the linked one; the
  // code still links the person.
  SyncDevice d;
  const std::string ana_d = sign_in_elsewhere(d, "ana", "ana-pw");
  const std::string own_key = other.one("SELECT key_b64 FROM workspace_keys LIMIT 1");
  d.exec("INSERT INTO workspace_keys (workspace_id, key_b64) VALUES ('" + ws + "', '" + own_key + "')");
  EXPECT_EQ(d.ok("redeem_device_link",
                 {{"userId", ana_d}, {"code", a.ok("create_device_link", {{"userId", ana}})}})["workspaces"],
            json::array());
  EXPECT_EQ(d.one("SELECT id FROM users"), ana);
  EXPECT_EQ(d.one("SELECT key_b64 FROM workspace_keys WHERE workspace_id = '" + ws + "'"), own_key);
  EXPECT_EQ(d.one("SELECT COUNT(*) FROM workspace_members"), "0");

  SyncDevice empty;
  const std::string cy = sign_up(empty, "cy", "cy-pw");
  EXPECT_EQ(empty.call("create_device_link", {{"userId", cy}}).error, "This device holds no workspace to hand on");
}

// A workspace made or joined on one device of the account after the link reaches the others at
// their next run, through texts the relay keeps for the account and cannot read; a replayed,
// foreign or lost text changes nothing, and a device linked later takes every earlier text.
TEST_F(DeviceLinks, WorkspacesMadeOrJoinedAfterTheLinkReachEveryDeviceOfTheAccount) {
  SyncDevice b;
  b.ok("redeem_device_link",
       {{"userId", sign_in_elsewhere(b, "ana", "ana-pw")}, {"code", a.ok("create_device_link", {{"userId", ana}})}});
  SyncDevice other;
  const std::string bob = sign_up(other, "bob", "bob-pw");
  const std::string bobs = other.ok("create_workspace", {{"name", "Bob's"}, {"userId", bob}})["id"];
  testing::add_contact(other, bobs, "contact-bob", "Barbara", "Liskov", bob);
  ASSERT_EQ(other.ok("sync_now")["errors"], json::array());

  // Made on a, joined on b, after the link; the relay loses the first text b leaves.
  const std::string later = a.ok("create_workspace", {{"name", "Later"}, {"userId", ana}})["id"];
  testing::add_contact(a, later, "contact-later", "Alan", "Turing", ana);
  ASSERT_EQ(a.ok("sync_now")["errors"], json::array());
  const std::string code = other.ok("generate_invite_code", {{"userId", bob}, {"workspaceId", bobs}});
  relay.fault("/account/workspaces/post", "status", "200");
  EXPECT_TRUE(b.ok("redeem_invite_code", {{"userId", ana}, {"code", code}})["sync_error"].is_string());
  relay.clear_faults();
  for (int round = 0; round < 2; ++round)
    for (SyncDevice* d : {&a, &b}) EXPECT_EQ(d->ok("sync_now")["errors"], json::array()) << round;

  const std::string workspaces =
      "SELECT w.id, w.name, k.key_b64, m.user_id FROM workspaces w JOIN workspace_keys k "
      "ON k.workspace_id = w.id JOIN workspace_members m ON m.workspace_id = w.id "
      "WHERE w.id <> 'default' ORDER BY w.id";
  const auto expected = a.rows(workspaces);
  EXPECT_EQ(expected.size(), 3u);
  EXPECT_EQ(b.rows(workspaces), expected);
  for (const std::string& id : {later, bobs})
    EXPECT_EQ(a.rows("SELECT id FROM contacts WHERE workspace_id = '" + id + "'"),
              b.rows("SELECT id FROM contacts WHERE workspace_id = '" + id + "'"))
        << id;
  EXPECT_EQ(a.one("SELECT first_name FROM contacts WHERE id = 'contact-bob'"), "Barbara");
  EXPECT_EQ(b.one("SELECT first_name FROM contacts WHERE id = 'contact-later'"), "Alan");
  // One text per workspace; the relay can count them, and read nothing of them.
  const json stored = relay.dump();
  EXPECT_EQ(stored["account_texts"]["ana"].size(), 3u) << stored["account_texts"];
  for (const std::string& secret : {std::string("Later"), std::string("Bob's"),
                                    a.one("SELECT key_b64 FROM "
                                          "workspace_keys WHERE "
                                          "workspace_id = '" +
                                          later + "'")})
    EXPECT_EQ(stored["account_texts"].dump().find(secret), std::string::npos) << secret;

  // Replayed texts, a text of another account, one that is not sealed and one naming a held
  // workspace with another key: nothing changes; the two that do not open are reported.
  auto secret = read_account_secret(a.crypto());
  ASSERT_TRUE(secret && *secret);
  RelayClient client;
  const RelayCredentials ana_account{"ana", "ana-pw", ""};
  for (const auto& text : stored["account_texts"]["ana"])
    ASSERT_TRUE(relay_post_account_workspace(client, ana_account, text["sealed"].get<std::string>()));
  ASSERT_TRUE(relay_post_account_workspace(client, ana_account,
                                           stored["account_texts"]["ana"][0]["sealed"].get<std::string>()));
  LinkedWorkspace forged{ws, "Forged", "admin", {}};
  forged.key[0] = 1;
  ASSERT_TRUE(relay_post_account_workspace(client, ana_account, *seal_account_workspace(forged, **secret, "ana")));
  ASSERT_TRUE(relay_post_account_workspace(client, ana_account, *seal_account_workspace(forged, **secret, "bob")));
  ASSERT_TRUE(relay_post_account_workspace(client, ana_account, "bm90IHNlYWxlZA=="));
  const auto before = b.rows(workspaces);
  auto errors = b.ok("sync_now")["errors"];
  ASSERT_EQ(errors.size(), 2u) << errors;
  for (const auto& e : errors)
    EXPECT_NE(e.get<std::string>().find("does not open with this device's account secret"), std::string::npos) << e;
  EXPECT_EQ(b.rows(workspaces), before);
  EXPECT_EQ(b.rows("SELECT name FROM workspaces WHERE id = '" + ws + "'"), std::vector<std::string>{"Acme Sales"});

  // Linked from b later, a third device holds all three and the one user id.
  SyncDevice c;
  const std::string ana_c = sign_in_elsewhere(c, "ana", "ana-pw");
  EXPECT_EQ(c.ok("redeem_device_link",
                 {{"userId", ana_c}, {"code", b.ok("create_device_link", {{"userId", ana}})}})["workspaces"]
                .size(),
            3u);
  EXPECT_EQ(c.rows(workspaces), expected);
  EXPECT_EQ(c.one("SELECT id FROM users"), ana);
}

// A device that worked on its own before it was linked: a workspace of its own with a member, a
// contact and a task of the person, and a device code nobody used (so a secret of its own). After
// the link every device of the account and the member name the person by the account's id, and
// every workspace crosses both ways.
TEST_F(DeviceLinks, WhatADeviceMadeBeforeItsLinkNamesOnePersonEverywhere) {
  const std::string code = a.ok("create_device_link", {{"userId", ana}});
  SyncDevice b, m;
  const std::string ana_b = sign_in_elsewhere(b, "ana", "ana-pw");
  const std::string own = b.ok("create_workspace", {{"name", "Own"}, {"userId", ana_b}})["id"];
  testing::add_contact(b, own, "contact-own", "Barbara", "Liskov", ana_b);
  const std::string task = b.ok(
      "create_task",
      {{"data", {{"title", "Call Barbara"}, {"assignee_id", ana_b}}}, {"userId", ana_b}, {"workspaceId", own}})["id"];
  const std::string mo = sign_up(m, "mo", "mo-pw");
  m.ok("redeem_invite_code",
       {{"userId", mo}, {"code", b.ok("generate_invite_code", {{"userId", ana_b}, {"workspaceId", own}})}});
  (void)b.ok("create_device_link", {{"userId", ana_b}});  // never used: b now holds a secret of its own
  ASSERT_EQ(b.ok("sync_now")["errors"], json::array());
  ASSERT_EQ(m.ok("sync_now")["errors"], json::array());
  // a cannot read what b left under its own secret, and says so.
  EXPECT_NE(a.ok("sync_now")["errors"], json::array());

  auto linked = b.ok("redeem_device_link", {{"userId", ana_b}, {"code", code}});
  EXPECT_TRUE(linked["sync_error"].is_null()) << linked;
  // Before it hears of the link, the member assigns a task to the person as it knows them.
  const std::string late = m.ok(
      "create_task",
      {{"data", {{"title", "Late"}, {"assignee_id", ana_b}}}, {"userId", mo}, {"workspaceId", own}})["id"];
  // Made after the link on either device: crosses to the other.
  const std::string on_a = a.ok("create_workspace", {{"name", "On a"}, {"userId", ana}})["id"];
  const std::string on_b = b.ok("create_workspace", {{"name", "On b"}, {"userId", ana}})["id"];
  for (int round = 0; round < 3; ++round)
    for (SyncDevice* d : {&m, &b, &a}) EXPECT_EQ(d->ok("sync_now")["errors"], json::array()) << round;

  const std::string held = "SELECT workspace_id FROM workspace_members WHERE user_id = '" + ana +
                           "' AND workspace_id <> 'default' ORDER BY workspace_id";
  EXPECT_EQ(a.rows(held), b.rows(held));
  EXPECT_EQ(a.rows(held).size(), 4u);
  for (const std::string& w : {ws, own, on_a, on_b})
    EXPECT_EQ(a.one("SELECT COUNT(*) FROM workspace_keys WHERE workspace_id = '" + w + "'"), "1") << w;
  const std::vector<std::string> same = {
      "SELECT user_id, role FROM team_members WHERE workspace_id = '" + own + "' ORDER BY role",
      "SELECT id, created_by FROM contacts WHERE workspace_id = '" + own + "' ORDER BY id",
      "SELECT id, assignee_id, created_by FROM tasks WHERE workspace_id = '" + own + "' ORDER BY id"};
  for (const auto& q : same) {
    EXPECT_EQ(a.rows(q), b.rows(q)) << q;
    EXPECT_EQ(m.rows(q), b.rows(q)) << q;
  }
  EXPECT_EQ(m.rows(same[0]), (std::vector<std::string>{mo + "|member", ana + "|owner"}));
  EXPECT_EQ(a.one("SELECT created_by FROM contacts WHERE id = 'contact-own'"), ana);
  for (SyncDevice* d : {&a, &b, &m}) {
    auto mine = d->ok("list_tasks", {{"assigneeId", ana}, {"workspaceId", own}});
    ASSERT_EQ(mine.size(), 2u) << mine;
    EXPECT_EQ(std::set<std::string>({mine[0]["id"], mine[1]["id"]}), (std::set<std::string>{task, late}));
    for (const auto& [table, column] : std::vector<std::pair<std::string, std::string>>{{"team_members", "user_id"},
                                                                                        {"contacts", "created_by"},
                                                                                        {"tasks", "assignee_id"},
                                                                                        {"tasks", "created_by"}})
      EXPECT_EQ(d->one("SELECT COUNT(*) FROM " + table + " WHERE " + column + " = '" + ana_b + "'"), "0") << table;
    EXPECT_EQ(get_sync_manager_status(d->manager()).pending_outbound, 0);
  }
}

// A code is spent only once the relay confirms the link, and one that brings nothing is not spent.
TEST_F(DeviceLinks, ACodeIsSpentOnlyByAConfirmedLinkThatBringsSomething) {
  SyncDevice b, c;
  const std::string ana_b = sign_in_elsewhere(b, "ana", "ana-pw");
  const std::string code = a.ok("create_device_link", {{"userId", ana}});
  relay.fault("/devices/link/confirm", "status", "500");
  auto refused = b.call("redeem_device_link", {{"userId", ana_b}, {"code", code}});
  relay.clear_faults();
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.error.find("The relay did not confirm the link"), std::string::npos) << refused.error;
  EXPECT_EQ(b.one("SELECT id FROM users"), ana_b);
  EXPECT_EQ(b.one("SELECT COUNT(*) FROM workspace_keys"), "0");
  EXPECT_FALSE(*read_account_secret(b.crypto()));
  // Typed again, it links; then it is spent.
  EXPECT_EQ(b.ok("redeem_device_link", {{"userId", ana_b}, {"code", code}})["workspaces"].size(), 1u);
  const std::string spent =
      c.call("redeem_device_link", {{"userId", sign_in_elsewhere(c, "ana", "ana-pw")}, {"code", code}}).error;
  EXPECT_EQ(spent.rfind(kMistypedDeviceCode, 0), 0u) << spent;
  EXPECT_NE(spent.find("Detail: Relay error: 410 Gone: Device code already used"), std::string::npos) << spent;

  // Nothing new for b: refused, and the code still links c.
  const std::string again = a.ok("create_device_link", {{"userId", ana}});
  EXPECT_EQ(b.call("redeem_device_link", {{"userId", ana}, {"code", again}}).error,
            "This device already holds every workspace of this code");
  EXPECT_EQ(
      c.ok("redeem_device_link", {{"userId", c.one("SELECT id FROM users")}, {"code", again}})["workspaces"].size(),
      1u);
  EXPECT_EQ(c.one("SELECT id FROM users"), ana);
}

// The program killed at each step of a link on a device holding many records of its own: each
// time it is opened again the link goes on from where it was cut, at the next run or at the same
// code typed again, and ends whole: one person with every record, the account's secret, the code
// spent. A lost confirm answer leaves the code good for this device.
TEST_F(DeviceLinks, ALinkCutAtAnyStepEndsWholeAtTheNextRunOrTheSameCodeTypedAgain) {
  SyncDevice b;
  const std::string ana_b = sign_in_elsewhere(b, "ana", "ana-pw");
  b.exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 19999) "
      "INSERT INTO contacts (id, first_name, last_name, created_by, created_at, updated_at, workspace_id) "
      "SELECT 'mine-' || i, 'F' || i, 'L', '" +
      ana_b + "', '2024-01-01 00:00:00', '2024-01-01 00:00:00', 'default' FROM n");
  const std::string code = a.ok("create_device_link", {{"userId", ana}});
  const auto secret_a = read_account_secret(a.crypto());
  ASSERT_TRUE(secret_a && *secret_a);

  auto whole = [&](SyncDevice& d, const std::string& was) {
    EXPECT_EQ(d.one("SELECT id FROM users"), ana);
    EXPECT_EQ(d.one("SELECT COUNT(*) FROM contacts WHERE created_by = '" + was + "'"), "0");
    EXPECT_EQ(d.one("SELECT COUNT(*) FROM sessions WHERE user_id = '" + was + "'"), "0");
    EXPECT_EQ(d.one("SELECT user_id FROM workspace_members WHERE workspace_id = '" + ws + "'"), ana);
    EXPECT_EQ(d.one("SELECT key_b64 FROM workspace_keys WHERE workspace_id = '" + ws + "'"), key);
    EXPECT_EQ(*read_account_secret(d.crypto()), *secret_a);
    EXPECT_FALSE(*pending_device_link(d.crypto()));
    EXPECT_EQ(d.rows("PRAGMA foreign_key_check"), std::vector<std::string>{});
  };
  // Each step cut in turn; reopened, the next try (a run, or the code typed again) goes one step
  // further and is cut at the next.
  struct Cut {
    DeviceLinkStep step;
    bool by_run;  // the try after the cut is a sync run, else the same code typed again
  } cuts[] = {{DeviceLinkStep::kept, true},
              {DeviceLinkStep::confirmed, false},
              {DeviceLinkStep::main_written, true},
              {DeviceLinkStep::secret_taken, false}};
  set_device_link_cut(DeviceLinkStep::kept);
  EXPECT_FALSE(b.call("redeem_device_link", {{"userId", ana_b}, {"code", code}}).ok);
  for (std::size_t i = 1; i < std::size(cuts); ++i) {
    set_device_link_cut(DeviceLinkStep::never);
    b.restart();
    set_device_link_cut(cuts[i].step);
    if (cuts[i - 1].by_run) {
      EXPECT_FALSE(b.ok("sync_now")["errors"].empty()) << i;
    } else {
      EXPECT_FALSE(b.call("redeem_device_link", {{"userId", ana_b}, {"code", code}}).ok) << i;
    }
  }
  set_device_link_cut(DeviceLinkStep::never);
  b.restart();
  auto linked = b.ok("redeem_device_link", {{"userId", ana_b}, {"code", code}});
  EXPECT_TRUE(linked["sync_error"].is_null()) << linked;
  whole(b, ana_b);
  EXPECT_EQ(b.one("SELECT COUNT(*) FROM contacts WHERE created_by = '" + ana + "' AND id LIKE 'mine-%'"), "20000");
  EXPECT_EQ(b.one("SELECT COUNT(*) FROM contacts WHERE workspace_id = '" + ws + "'"), "2");
  // The account's texts name one person: a and b trade workspaces with nothing to report.
  const std::string later = b.ok("create_workspace", {{"name", "Later"}, {"userId", ana}})["id"];
  for (SyncDevice* d : {&b, &a, &b}) EXPECT_EQ(d->ok("sync_now")["errors"], json::array());
  EXPECT_EQ(a.one("SELECT user_id FROM workspace_members WHERE workspace_id = '" + later + "'"), ana);

  // Cut once at each step on a fresh device, and reopened: its next run finishes the link; a
  // confirm whose answer was lost (the relay spent the code) leaves it for this device to type
  // again, and a relay failing on its side is no mistyped code.
  SyncDevice c;
  const std::string ana_c = sign_in_elsewhere(c, "ana", "ana-pw");
  for (const auto step :
       {DeviceLinkStep::kept, DeviceLinkStep::confirmed, DeviceLinkStep::main_written, DeviceLinkStep::secret_taken}) {
    SyncDevice d;
    const std::string ana_d = sign_in_elsewhere(d, "ana", "ana-pw");
    testing::add_contact(d, "default", "own-" + ana_d, "Own", "Only", ana_d);
    set_device_link_cut(step);
    EXPECT_FALSE(
        d.call("redeem_device_link", {{"userId", ana_d}, {"code", a.ok("create_device_link", {{"userId", ana}})}}).ok);
    set_device_link_cut(DeviceLinkStep::never);
    d.restart();
    EXPECT_EQ(d.ok("sync_now")["errors"], json::array()) << static_cast<int>(step);
    whole(d, ana_d);
  }
  const std::string lost = a.ok("create_device_link", {{"userId", ana}});
  relay.fault("/devices/link/redeem", "status", "503");
  EXPECT_EQ(c.call("redeem_device_link", {{"userId", ana_c}, {"code", lost}}).error,
            with_detail(kDeviceCodeRelayFailed, "Relay error: 503 Service Unavailable: injected failure"));
  relay.clear_faults();
  relay.fault("/devices/link/confirm", "drop");
  auto cut = c.call("redeem_device_link", {{"userId", ana_c}, {"code", lost}});
  relay.clear_faults();
  EXPECT_NE(cut.error.find("type the same code again"), std::string::npos) << cut.error;
  EXPECT_EQ(c.one("SELECT id FROM users"), ana_c);
  c.restart();
  EXPECT_EQ(c.ok("redeem_device_link", {{"userId", ana_c}, {"code", lost}})["workspaces"].size(), 2u);
  whole(c, ana_c);
}

// Codes made on several devices of one account, before and after links, redeemed in either
// order: every device ends with the one user id, and what each device makes for the person after
// the links is the person's on all of them (no run takes a device's own records away from it).
TEST_F(DeviceLinks, CodesMadeOnSeveralDevicesInAnyOrderLeaveOnePersonOnEveryDevice) {
  enum Order { TakesAnEarlierCodeAfterItsLink, TheFirstDeviceTakesALaterId };
  for (const Order order : {TakesAnEarlierCodeAfterItsLink, TheFirstDeviceTakesALaterId}) {
    const std::string name = "pat" + std::to_string(static_cast<int>(order));
    SyncDevice p, q, r, s;
    const std::string pat = sign_up(p, name, "pw");
    const std::string w = p.ok("create_workspace", {{"name", "Shared"}, {"userId", pat}})["id"];
    const std::string pat_q = sign_in_elsewhere(q, name, "pw");
    q.ok("create_workspace", {{"name", "Q's own"}, {"userId", pat_q}});
    const std::string code_q = q.ok("create_device_link", {{"userId", pat_q}});  // before any link
    const std::string pat_r = sign_in_elsewhere(r, name, "pw");
    const std::string pat_s = sign_in_elsewhere(s, name, "pw");
    auto redeem = [](SyncDevice& d, const std::string& code) {
      return d.ok("redeem_device_link", {{"userId", d.one("SELECT id FROM users")}, {"code", code}});
    };
    redeem(s, p.ok("create_device_link", {{"userId", pat}}));  // s holds p's id
    if (order == TakesAnEarlierCodeAfterItsLink) {
      redeem(r, p.ok("create_device_link", {{"userId", pat}}));
      redeem(r, code_q);
    } else {
      redeem(r, code_q);
      redeem(p, r.ok("create_device_link", {{"userId", r.one("SELECT id FROM users")}}));
    }
    (void)pat_r;
    (void)pat_s;
    // Each device that holds the shared workspace assigns a task to the person as it knows them.
    std::vector<std::string> tasks;
    for (SyncDevice* d : {&p, &r, &s}) {
      const std::string me = d->one("SELECT id FROM users");
      tasks.push_back(
          d->ok("create_task",
                {{"data", {{"title", "Mine"}, {"assignee_id", me}}}, {"userId", me}, {"workspaceId", w}})["id"]);
    }
    for (int round = 0; round < 3; ++round)
      for (SyncDevice* d : {&p, &q, &r, &s}) d->ok("sync_now");
    const std::string person = p.one("SELECT id FROM users");
    std::sort(tasks.begin(), tasks.end());
    for (SyncDevice* d : {&p, &q, &r, &s}) {
      EXPECT_EQ(d->ok("sync_now")["errors"], json::array()) << name;
      EXPECT_EQ(d->one("SELECT id FROM users"), person) << name;
      auto mine = d->ok("list_tasks", {{"assigneeId", person}, {"workspaceId", w}});
      std::vector<std::string> ids;
      for (const auto& t : mine) ids.push_back(t["id"]);
      std::sort(ids.begin(), ids.end());
      EXPECT_EQ(ids, tasks) << name;
      for (const std::string& other : {pat, pat_q, pat_r, pat_s}) {
        if (other == person) continue;
        EXPECT_EQ(
            d->one("SELECT COUNT(*) FROM tasks WHERE assignee_id = '" + other + "' OR created_by = '" + other + "'"),
            "0")
            << name;
      }
    }
  }
}

// Texts anyone holding the account's name and password can leave at the relay (one of 9 MB,
// one that opens nowhere) or anyone holding one of its secrets (lists of hundreds of made-up
// secrets): each is reported once, by the run that reads it, and records sync as before.
TEST_F(DeviceLinks, NoAccountTextAtTheRelayStopsRecordSync) {
  SyncDevice b;
  b.ok("redeem_device_link",
       {{"userId", sign_in_elsewhere(b, "ana", "ana-pw")}, {"code", a.ok("create_device_link", {{"userId", ana}})}});
  for (SyncDevice* d : {&a, &b}) ASSERT_EQ(d->ok("sync_now")["errors"], json::array());
  auto secret = read_account_secret(a.crypto());
  ASSERT_TRUE(secret && *secret);
  RelayClient client;
  const RelayCredentials ana_account{"ana", "ana-pw", ""};
  ASSERT_TRUE(relay_post_account_workspace(client, ana_account, std::string(9u << 20, 'A')));
  for (int i = 0; i < 3; ++i) {
    std::vector<Bytes> made_up;
    for (int k = 0; k < 300; ++k) made_up.push_back(random_bytes(kAccountSecretBytes));
    ASSERT_TRUE(relay_post_account_workspace(client, ana_account, *seal_account_secrets(made_up, {}, **secret, "ana")));
  }
  ASSERT_TRUE(relay_post_account_workspace(
      client, ana_account, *seal_account_workspace(LinkedWorkspace{"w-x", "X", "admin", {}}, random_bytes(32), "ana")));

  testing::next_second();
  testing::rename_contact(a, "contact-ada", "Augusta");
  auto sent = a.ok("sync_now");
  EXPECT_EQ(sent["pushed"], 1) << sent;
  auto got = b.ok("sync_now");
  EXPECT_EQ(got["pulled"], 1) << got;
  EXPECT_EQ(b.one("SELECT first_name FROM contacts WHERE id = 'contact-ada'"), "Augusta");
  for (const json& run : {sent, got}) {
    ASSERT_EQ(run["errors"].size(), 5u) << run;
    EXPECT_NE(run["errors"][0].get<std::string>().find("passed over"), std::string::npos) << run;
  }
  const std::size_t texts = relay.dump()["account_texts"]["ana"].size();
  for (int round = 0; round < 2; ++round)
    for (SyncDevice* d : {&a, &b}) EXPECT_EQ(d->ok("sync_now")["errors"], json::array()) << round;
  EXPECT_EQ(relay.dump()["account_texts"]["ana"].size(), texts);
  for (SyncDevice* d : {&a, &b}) EXPECT_EQ(account_secrets(d->crypto())->size(), 1u);

  // A workspace made after all that still reaches the other device through the account's texts.
  const std::string later = a.ok("create_workspace", {{"name", "Later"}, {"userId", ana}})["id"];
  ASSERT_EQ(a.ok("sync_now")["errors"], json::array());
  ASSERT_EQ(b.ok("sync_now")["errors"], json::array());
  EXPECT_EQ(b.one("SELECT name FROM workspaces WHERE id = '" + later + "'"), "Later");
}

// A redeem whose sync run could not pull says so; the records come at the next sync.
TEST_F(DeviceLinks, ARedeemWhosePullFailsSaysTheRecordsComeAtTheNextSync) {
  SyncDevice b, m;
  const std::string ana_b = sign_in_elsewhere(b, "ana", "ana-pw");
  const std::string mo = sign_up(m, "mo", "mo-pw");
  const std::string link = a.ok("create_device_link", {{"userId", ana}});
  const std::string invite = a.ok("generate_invite_code", {{"userId", ana}, {"workspaceId", ws}});
  relay.fault("/workspace-sync/pull", "status", "503");
  auto linked = b.ok("redeem_device_link", {{"userId", ana_b}, {"code", link}});
  auto joined = m.ok("redeem_invite_code", {{"userId", mo}, {"code", invite}});
  relay.clear_faults();
  for (const json& answer : {linked, joined}) {
    ASSERT_TRUE(answer["sync_error"].is_string()) << answer;
    EXPECT_NE(answer["sync_error"].get<std::string>().find("they come at the next sync"), std::string::npos) << answer;
  }
  EXPECT_EQ(linked["workspaces"].size(), 1u);
  EXPECT_EQ(joined["workspace_id"], ws);
  for (SyncDevice* d : {&b, &m}) {
    EXPECT_EQ(d->one("SELECT COUNT(*) FROM contacts WHERE workspace_id = '" + ws + "'"), "0");
    EXPECT_EQ(d->ok("sync_now")["errors"], json::array());
    EXPECT_EQ(d->one("SELECT COUNT(*) FROM contacts WHERE workspace_id = '" + ws + "'"), "2");
  }
}

TEST_F(DeviceLinks, ADeviceWhoseRegistrationFailedShowsItAndSyncsOnceRegistered) {
  const std::string refused = with_detail(kRelayRefusedDevice,
                                          "Register error: 503 Service Unavailable: injected failure");
  SyncDevice b;
  auto session = b.ok("create_local_user_from_existing",
                      {{"username", "bo"}, {"password", "bo-pw"}, {"displayName", "bo"}});
  b.ok("initialize_device", {{"deviceName", "desk"}});
  b.ok("sync_set_credentials", {{"username", "bo"}, {"password", "bo-pw"}});
  relay.fault("/devices/register", "status", "503");
  EXPECT_EQ(b.call("sync_register_device", {{"username", "bo"}, {"password", "bo-pw"}, {"deviceName", "desk"}}).error,
            refused);
  b.ok("create_workspace", {{"name", "Bo's"}, {"userId", session["user_id"]}});
  EXPECT_EQ(b.ok("sync_now")["errors"].size(), 1u);
  b.restart();  // what the relay said outlives the program
  auto status = b.ok("get_sync_manager_status");
  EXPECT_EQ(status["registered"], false);
  EXPECT_EQ(status["registration_error"], refused);

  relay.clear_faults();
  b.ok("sync_register_device", {{"deviceName", "desk"}});  // the stored credentials
  status = b.ok("get_sync_manager_status");
  EXPECT_EQ(status["registered"], true);
  EXPECT_TRUE(status["registration_error"].is_null());
  EXPECT_EQ(b.ok("sync_now")["errors"], json::array());
  b.restart();
  EXPECT_EQ(b.ok("get_sync_manager_status")["registered"], true);

  // Credentials of another account are not a registration.
  b.ok("sync_set_credentials", {{"username", "someone-else"}, {"password", "x"}});
  EXPECT_EQ(b.ok("get_sync_manager_status")["registered"], false);
}

// A device set up before the relay's acceptance was kept, or whose first registration failed
// while the relay was away, registers at its next run without anyone pressing a button.
TEST_F(DeviceLinks, ARunRegistersADeviceTheRelayHasNotAcceptedYet) {
  const std::string refused = with_detail(kRelayRefusedDevice,
                                          "Register error: 503 Service Unavailable: injected failure");
  SyncDevice b;
  const std::string bo = sign_in_elsewhere(b, "bo", "bo-pw");
  b.ok("create_workspace", {{"name", "Bo's"}, {"userId", bo}});
  {
    auto guard = lock_db(b.crypto());
    ASSERT_TRUE(guard);
    ASSERT_TRUE(execute(guard->conn(), "DELETE FROM relay_config WHERE key = 'registered_as'"));
  }
  b.restart();
  EXPECT_EQ(b.ok("get_sync_manager_status")["registered"], false);

  relay.fault("/devices/register", "status", "503");
  EXPECT_EQ(b.ok("sync_now")["errors"], json::array({refused}));
  EXPECT_EQ(b.ok("get_sync_manager_status")["registered"], false);

  relay.clear_faults();
  EXPECT_EQ(b.ok("sync_now")["errors"], json::array());
  EXPECT_EQ(b.ok("get_sync_manager_status")["registered"], true);
}

TEST_F(DeviceLinks, AnInviteTypedAtSignUpOnANewDeviceJoinsAndTheInviterListsWhoJoined) {
  const std::string code = a.ok("generate_invite_code", {{"userId", ana}, {"workspaceId", ws}});
  SyncDevice b;
  const std::string bob = sign_up(b, "bob", "bob-pw", code);
  auto joined = b.ok("redeem_invite_code", {{"userId", bob}, {"code", code}});
  EXPECT_EQ(joined["workspace_id"], ws);
  EXPECT_EQ(b.ok("sync_now")["errors"], json::array());
  EXPECT_EQ(b.one("SELECT COUNT(*) FROM contacts WHERE workspace_id = '" + ws + "'"), "2");

  ASSERT_EQ(a.ok("sync_now")["errors"], json::array());
  auto members = a.ok("list_team_members");
  ASSERT_EQ(members.size(), 2u) << members;
  EXPECT_EQ(members[0]["role"], "owner");
  EXPECT_EQ(members[1]["display_name"], "bob Example");
  EXPECT_EQ(members[1]["user_id"], bob);
  EXPECT_EQ(members[1]["workspace_id"], ws);

  // A bad code at sign-up: the account stands, the relay's text says why the code does not.
  SyncDevice c;
  const std::string cy = sign_up(c, "cy", "cy-pw", "ZZZZZZZZ-" + code.substr(code.rfind('-') + 1));
  EXPECT_EQ(
      c.call("redeem_invite_code", {{"userId", cy}, {"code", "ZZZZZZZZ-" + code.substr(code.rfind('-') + 1)}}).error,
      "Unknown invite code");
  EXPECT_EQ(c.one("SELECT COUNT(*) FROM users"), "1");
}

}  // namespace
}  // namespace dorvane
