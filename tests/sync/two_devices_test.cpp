// Two accounts on two devices meet in one workspace through an invite, and their records travel
// both ways through the loopback relay, which never sees a field value or the workspace key.
#include <gtest/gtest.h>

#include <thread>

#include "platform/util.h"
#include "support/sync_device.h"
#include "support/test_relay.h"

namespace dorvane {
namespace {

using testing::SyncDevice;
using testing::TestRelay;

// A local account on the device, its device identity and its relay registration.
std::string set_up_account(SyncDevice& d, const std::string& name, const std::string& password) {
  auto session = d.ok("signup", {{"username", name}, {"password", password}, {"displayName", name + " Example"}});
  d.ok("initialize_device", {{"deviceName", name + "'s device"}});
  d.ok("sync_register_device", {{"username", name}, {"password", password}, {"deviceName", name + "'s device"}});
  return session["user_id"].get<std::string>();
}

TEST(TwoAccounts, AnInviteBringsTheWorkspaceAndChangesTravelBothWays) {
  testing::TempDir secrets;
  testing::use_test_secret_store(secrets.path());
  TestRelay relay;
  testing::use_relay(relay);
  SyncDevice a, b;

  const std::string ana = set_up_account(a, "ana", "ana-password-1");
  auto workspace = a.ok("create_workspace", {{"name", "Acme Sales"}, {"userId", ana}});
  const std::string ws = workspace["id"];
  const std::string key = a.one("SELECT key_b64 FROM workspace_keys WHERE workspace_id = '" + ws + "'");
  testing::add_contact(a, ws, "contact-ada", "Ada", "Lovelace", ana);
  testing::add_contact(a, ws, "contact-alan", "Alan", "Turing", ana);
  testing::add_contact(a, ws, "contact-grace", "Grace", "Hopper", ana);
  auto first = a.ok("sync_now");
  EXPECT_EQ(first["pushed"], 4);  // the contacts and the owner's team-member row
  EXPECT_EQ(first["errors"], nlohmann::json::array());

  const std::string code = a.ok("generate_invite_code", {{"userId", ana}, {"workspaceId", ws}});
  const std::string bob = set_up_account(b, "bob", "bob-password-2");
  std::string typed = code;
  for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));  // typed in lower case
  // The relay rewrites its reply: another name, a higher role. The sealed grant decides.
  relay.fault("/invites/redeem", "override", "role=admin,workspace_name=Hijacked");
  auto joined = b.call("redeem_invite_code", {{"userId", bob}, {"code", typed}});
  relay.clear_faults();
  ASSERT_TRUE(joined.ok) << joined.error;
  EXPECT_EQ(joined.text, R"({"sync_error":null,"workspace_id":")" + ws + R"(","workspace_name":"Acme Sales"})");
  EXPECT_EQ(b.one("SELECT key_b64 FROM workspace_keys WHERE workspace_id = '" + ws + "'"), key);
  EXPECT_EQ(b.one("SELECT role FROM workspace_members WHERE workspace_id = '" + ws + "' AND user_id = '" + bob + "'"),
            "member");
  EXPECT_EQ(b.one("SELECT name FROM workspaces WHERE id = '" + ws + "'"), "Acme Sales");

  // The redeem's own sync run brought the workspace's four records: nothing is left to pull.
  auto pulled = b.ok("sync_now");
  EXPECT_EQ(pulled["pulled"], 0);
  EXPECT_EQ(pulled["errors"], nlohmann::json::array());
  EXPECT_EQ(
      b.rows("SELECT id, first_name, last_name FROM contacts WHERE workspace_id = '" + ws + "' ORDER BY id"),
      (std::vector<std::string>{"contact-ada|Ada|Lovelace", "contact-alan|Alan|Turing", "contact-grace|Grace|Hopper"}));

  testing::next_second();
  testing::rename_contact(b, "contact-ada", "Augusta");
  testing::delete_contact(b, "contact-alan");
  EXPECT_EQ(b.ok("sync_now")["pushed"], 2);
  // The two changes, and bob's team-member row that his first run pushed when he had joined.
  auto back = a.ok("sync_now");
  EXPECT_EQ(back["pulled"], 3);
  EXPECT_EQ(a.rows("SELECT id, first_name FROM contacts ORDER BY id"),
            (std::vector<std::string>{"contact-ada|Augusta", "contact-grace|Grace"}));
  EXPECT_EQ(a.ok("get_sync_manager_status")["pending_outbound"], 0);
  EXPECT_EQ(b.ok("get_sync_manager_status")["pending_outbound"], 0);

  // What the relay holds: sealed payloads and a sealed key, nothing readable.
  const std::string stored = relay.dump().dump();
  for (const std::string& secret : {std::string("Lovelace"), std::string("Turing"), std::string("Augusta"),
                                    std::string("Hopper"), key, code.substr(code.rfind('-') + 1)})
    EXPECT_EQ(stored.find(secret), std::string::npos) << secret;
  EXPECT_NE(stored.find(code.substr(0, code.rfind('-'))), std::string::npos);  // the relay's own part

  auto probe = a.ok("sync_test_relay");
  EXPECT_EQ(probe["relay_connection"], "ok");
  EXPECT_EQ(probe["server_total_ops"], 7);
  EXPECT_EQ(probe["server_device_count"], 1);
  EXPECT_EQ(a.ok("sync_refresh_devices").size(), 1u);
}

}  // namespace
}  // namespace dorvane
