// One account on two devices: a device code hands the account's workspaces to the new device
// through the relay, which learns no key; registration that the relay refused shows as such; an
// invite typed at sign-up on a new device joins, and the inviter lists who joined.
#include <gtest/gtest.h>

#include "db/statement.h"
#include "support/sync_device.h"
#include "support/test_relay.h"

namespace dorvane {
namespace {

using nlohmann::json;
using testing::SyncDevice;
using testing::TestRelay;

// The account made as the first-run screen makes it, then the device registered under it.
std::string sign_up(SyncDevice& d, const std::string& name, const std::string& password, const json& invite = nullptr) {
  auto session = d.ok("signup", {{"username", name},
                                 {"password", password},
                                 {"displayName", name + " Example"},
                                 {"email", nullptr},
                                 {"inviteCode", invite}});
  d.ok("initialize_device", {{"deviceName", name + "'s laptop"}});
  d.ok("sync_set_credentials", {{"username", name}, {"password", password}});
  d.ok("sync_register_device", {{"username", name}, {"password", password}, {"deviceName", name + "'s laptop"}});
  return session["user_id"];
}

// "I Already Have an Account": a local account of the same name, a new device identity.
std::string sign_in_elsewhere(SyncDevice& d, const std::string& name, const std::string& password) {
  auto session = d.ok("create_local_user_from_existing",
                      {{"username", name}, {"password", password}, {"displayName", name}});
  d.ok("initialize_device", {{"deviceName", name + "'s desktop"}});
  d.ok("sync_set_credentials", {{"username", name}, {"password", password}});
  d.ok("sync_register_device", {{"username", name}, {"password", password}, {"deviceName", name + "'s desktop"}});
  return session["user_id"];
}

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
  const std::string code = a.ok("create_device_link", {{"userId", ana}});
  SyncDevice b;
  const std::string ana_b = sign_in_elsewhere(b, "ana", "ana-pw");
  ASSERT_NE(ana_b, ana);

  std::string typed = code;
  for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto added = b.ok("redeem_device_link", {{"userId", ana_b}, {"code", typed}});
  ASSERT_EQ(added.size(), 1u) << added;
  EXPECT_EQ(added[0]["id"], ws);
  EXPECT_EQ(added[0]["name"], "Acme Sales");
  EXPECT_EQ(b.one("SELECT key_b64 FROM workspace_keys WHERE workspace_id = '" + ws + "'"), key);
  EXPECT_EQ(b.one("SELECT user_id, role FROM workspace_members WHERE workspace_id = '" + ws + "'"), ana_b + "|admin");
  // No member row of its own: the owner's row came with the records.
  EXPECT_EQ(b.rows("SELECT role FROM team_members"), std::vector<std::string>{"owner"});
  // The redeem's own sync run brought the records.
  EXPECT_EQ(b.rows("SELECT id, first_name FROM contacts WHERE workspace_id = '" + ws + "' ORDER BY id"),
            (std::vector<std::string>{"contact-ada|Ada", "contact-grace|Grace"}));
  EXPECT_EQ(b.ok("list_user_workspaces", {{"userId", ana_b}})[0]["id"], ws);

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

  // Linking again adds nothing: no second membership.
  const std::string again = a.ok("create_device_link", {{"userId", ana}});
  EXPECT_EQ(b.ok("redeem_device_link", {{"userId", ana_b}, {"code", again}}), json::array());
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
  } cases[] = {
      {used, "Device code already used"},
      {stale, "Device code expired"},
      {foreign, "This device code was made for another account"},
      {fresh_relay_code, "Invalid device code"},
      {"ZZZZZZZZ-" + fresh.substr(fresh.rfind('-') + 1), "Unknown device code"},
      // The relay hands the text out, but another secret opens nothing; the code is spent.
      {fresh_relay_code + "-" + used.substr(used.rfind('-') + 1), "The workspaces do not open with this device code"},
      {fresh, "Device code already used"},
  };
  for (const auto& c_ : cases)
    EXPECT_EQ(c.call("redeem_device_link", {{"userId", ana_c}, {"code", c_.code}}).error, c_.error) << c_.code;
  EXPECT_EQ(c.one("SELECT COUNT(*) FROM workspace_keys"), "0");
  EXPECT_EQ(c.one("SELECT COUNT(*) FROM workspaces"), "0");
  EXPECT_EQ(c.one("SELECT COUNT(*) FROM workspace_members"), "0");

  // A key the device already holds for the workspace is never swapped for the linked one.
  const std::string own_key = other.one("SELECT key_b64 FROM workspace_keys LIMIT 1");
  c.exec("INSERT INTO workspace_keys (workspace_id, key_b64) VALUES ('" + ws + "', '" + own_key + "')");
  EXPECT_EQ(c.ok("redeem_device_link", {{"userId", ana_c}, {"code", a.ok("create_device_link", {{"userId", ana}})}}),
            json::array());
  EXPECT_EQ(c.one("SELECT key_b64 FROM workspace_keys WHERE workspace_id = '" + ws + "'"), own_key);
  EXPECT_EQ(c.one("SELECT COUNT(*) FROM workspace_members"), "0");

  SyncDevice empty;
  const std::string cy = sign_up(empty, "cy", "cy-pw");
  EXPECT_EQ(empty.call("create_device_link", {{"userId", cy}}).error, "This device holds no workspace to hand on");
}

TEST_F(DeviceLinks, ADeviceWhoseRegistrationFailedShowsItAndSyncsOnceRegistered) {
  SyncDevice b;
  auto session = b.ok("create_local_user_from_existing",
                      {{"username", "bo"}, {"password", "bo-pw"}, {"displayName", "bo"}});
  b.ok("initialize_device", {{"deviceName", "desk"}});
  b.ok("sync_set_credentials", {{"username", "bo"}, {"password", "bo-pw"}});
  relay.fault("/devices/register", "status", "503");
  EXPECT_EQ(b.call("sync_register_device", {{"username", "bo"}, {"password", "bo-pw"}, {"deviceName", "desk"}}).error,
            R"(Register error: {"error":"injected failure"})");
  b.ok("create_workspace", {{"name", "Bo's"}, {"userId", session["user_id"]}});
  EXPECT_EQ(b.ok("sync_now")["errors"].size(), 1u);
  b.restart();  // what the relay said outlives the program
  auto status = b.ok("get_sync_manager_status");
  EXPECT_EQ(status["registered"], false);
  EXPECT_EQ(status["registration_error"], R"(Register error: {"error":"injected failure"})");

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
  EXPECT_EQ(b.ok("sync_now")["errors"], json::array({R"(Register error: {"error":"injected failure"})"}));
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
