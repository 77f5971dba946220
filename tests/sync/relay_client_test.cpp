// The relay client and the account's three exchanges, against the loopback test relay.
#include "sync/relay_client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "crypto/base64.h"
#include "platform/util.h"
#include "support/sync_device.h"
#include "support/temp_dir.h"
#include "support/test_pki.h"
#include "support/test_relay.h"
#include "sync/invite_crypto.h"
#include "sync/manager.h"

namespace dorvane {
namespace {

using testing::TestRelay;

// A client with the account it speaks for.
struct Account {
  RelayClient client;
  RelayCredentials credentials;
};

std::unique_ptr<Account> account_with(RelayCredentials credentials) {
  auto a = std::make_unique<Account>();
  a->credentials = std::move(credentials);
  return a;
}

// An account with one device on the relay, and a client holding its credentials.
std::unique_ptr<Account> registered_account() {
  auto a = account_with(RelayCredentials{"ana", "s3cret\"\\", "dev-a"});
  auto user = relay_register(a->client, "ana", "s3cret\"\\", "dev-a", "Ana's laptop", "aWRlbnRpdHk=");
  EXPECT_TRUE(user.ok()) << user.error();
  return a;
}

// A request that could not be sent: the expected text, then ": " and libcurl's cause, which must
// hold `cause` (any cause when that is empty).
void expect_not_sent(const std::string& error, const std::string& expected, const std::string& cause = "") {
  ASSERT_EQ(error.substr(0, expected.size() + 2), expected + ": ") << error;
  EXPECT_GT(error.size(), expected.size() + 2) << "no cause: " << error;
  EXPECT_NE(error.find(cause, expected.size() + 2), std::string::npos) << error;
}

// Expected texts of failures to send end with the address; the cause that follows is checked apart.
void expect_relay_error(const std::string& error, const std::string& expected) {
  if (expected.find("error sending request for url (") != std::string::npos)
    expect_not_sent(error, expected);
  else
    EXPECT_EQ(error, expected);
}

TEST(RelayClient, StatusTextsNameTheRegisteredPhrase) {
  struct Case {
    long status;
    const char* text;
  } cases[] = {{401, "401 Unauthorized"},          {403, "403 Forbidden"},
               {500, "500 Internal Server Error"}, {503, "503 Service Unavailable"},
               {599, "599 <unknown status code>"}, {200, "200 OK"}};
  for (const auto& c : cases) EXPECT_EQ(status_text(c.status), c.text);
}

TEST(RelayClient, LogTextOfABodyHidesTheSecretAndStaysShort) {
  EXPECT_EQ(body_for_log("bad request", "pw"), "bad request");
  EXPECT_EQ(body_for_log(R"({"echo":"hunter2","again":"hunter2"})", "hunter2"), R"({"echo":"***","again":"***"})");
  std::string long_body(5000, 'x');
  EXPECT_LT(body_for_log(long_body, "").size(), 400u);
  // Every form the secret takes when a server echoes it.
  const std::string secret = "q\"u\\o/t\xc3\xa9 \x01%";
  for (const std::string& form : {
           secret,
           std::string(R"(q\"u\\o/t)") + "\xc3\xa9" + R"( \u0001%)",  // JSON, as this program writes it
           std::string(R"(q\"u\\o\/t\u00E9 \u0001%)"),                // JSON, ASCII only, "/" escaped
           std::string(R"(q\"u\\o\/t)") + "\xc3\xa9" + R"( \u0001%)",
           std::string("q%22u%5Co%2Ft%C3%A9%20%01%25"),  // percent-encoded
           std::string("q%22u%5co%2ft%c3%a9+%01%25"),
       })
    EXPECT_EQ(body_for_log("{\"password\":\"" + form + "\"}", secret), R"({"password":"***"})") << form;
}

TEST(RelayClient, ExchangesAnswerTheRelaysValues) {
  TestRelay relay;
  testing::use_relay(relay);
  auto m = registered_account();
  auto status = relay_status(m->client, m->credentials);
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(status->device_count, 1);
  EXPECT_EQ(status->last_sequence, 0);

  auto devices = relay_login(m->client, m->credentials);
  ASSERT_TRUE(devices.ok()) << devices.error();
  ASSERT_EQ(devices->size(), 1u);
  EXPECT_EQ((*devices)[0].device_id, "dev-a");
  EXPECT_EQ((*devices)[0].device_name, "Ana's laptop");

  // The same device again: the relay answers 409 with the account's id, which counts as success.
  auto again = relay_register(m->client, "ana", "s3cret\"\\", "dev-a", "Ana's laptop", "aWRlbnRpdHk=");
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again->rfind("u-", 0), 0u);
}

// The two questions the first-run and members screens ask: each answer is the relay's, and a
// relay that cannot be asked is a sentence, never "wrong password" or "no account".
TEST(RelayClient, AccountChecksAndLookUpsAnswerTheRelayOrSaySoInASentence) {
  TestRelay relay;
  testing::use_relay(relay);
  auto m = registered_account();
  EXPECT_TRUE(relay_check_account(m->client, "ana", "s3cret\"\\").ok());
  EXPECT_EQ(relay_check_account(m->client, "ana", "wrong").error(), kWrongAccountPassword);
  EXPECT_EQ(relay_check_account(m->client, "nobody", "x").error(), kWrongAccountPassword);

  auto found = relay_lookup_account(m->client, "ana");
  ASSERT_TRUE(found.ok()) << found.error();
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->username, "ana");
  EXPECT_EQ((*found)->user_id.rfind("u-", 0), 0u);
  // A name that is no path segment of its own is still one name.
  for (const char* name : {"nobody", "ana/../x", "a b?c"}) {
    auto none = relay_lookup_account(m->client, name);
    ASSERT_TRUE(none.ok()) << none.error();
    EXPECT_FALSE(none->has_value()) << name;
  }

  relay.fault("/devices/login", "status", "503");
  EXPECT_EQ(relay_check_account(m->client, "ana", "s3cret\"\\").error(),
            with_detail("The relay could not check the account. Nothing was changed on this device.",
                        "Relay error: 503 Service Unavailable"));
  relay.clear_faults();

  // Then the relay goes away.
  const std::string base = relay.base_url();
  setenv("DORVANE_RELAY_BASE_URL", "https://127.0.0.1:1", 1);
  RelayClient away;
  expect_not_sent(relay_check_account(away, "ana", "pw").error(),
                  "The relay could not be reached, so the account could not be checked. Nothing was changed on this "
                  "device. Detail: Network: error sending request for url (https://127.0.0.1:1/devices/login)");
  expect_not_sent(relay_lookup_account(away, "ana").error(),
                  "The relay could not be reached, so the account could not be looked up. Nothing was changed; try "
                  "again once the relay answers. Detail: Network: error sending request for url "
                  "(https://127.0.0.1:1/devices/lookup/ana)");
  setenv("DORVANE_RELAY_BASE_URL", "", 1);
  EXPECT_EQ(relay_lookup_account(away, "ana").error().rfind("Sync is off: no relay address is set", 0), 0u);
  EXPECT_EQ(relay_check_account(away, "ana", "pw").error().rfind("Sync is off: no relay address is set", 0), 0u);
  setenv("DORVANE_RELAY_BASE_URL", base.c_str(), 1);
}

// What a relay says reaches the screens only bounded and without control characters: a hostile
// relay cannot move the cursor, start a new line in a log or fill the page with its texts.
TEST(RelayClient, RelayTextsShownToAPersonAreBoundedAndCleaned) {
  const std::string script = "<script>" + std::string(100'000, 'x') + "</script>";
  std::string accents;
  for (int i = 0; i < 200; ++i) accents += "\xc3\xa9";
  struct Case {
    const char* what;
    std::string text;
    std::string shown;
  } cases[] = {
      {"escapes and line breaks", "bad\x1b[31m red\r\nX-Injected: 1\x1b[0m", "bad [31m red X-Injected: 1 [0m"},
      {"a C1 control and DEL",
       "a\xc2\x9b"
       "2J\x7f b",
       "a 2J b"},
      {"controls at both ends", std::string("\r\n\tok\0\r\n", 8), "ok"},
      {"plain text with non-ASCII", "caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
      {"a long text", script, script.substr(0, 300) + "..."},
      {"a cut inside a character", accents, accents.substr(0, 300) + "..."},
  };
  for (const auto& c : cases) EXPECT_EQ(shown_relay_text(c.text, 300), c.shown) << c.what;
  EXPECT_EQ(shown_relay_text(std::string(1, 'x') + "\xc3\xa9", 2), "x...");

  // Where they enter: a refusal's body in the error text, and the look-up's answer.
  TestRelay relay;
  testing::use_relay(relay);
  auto m = registered_account();
  relay.fault("/devices/register", "status", "400,bad%1B]0;owned%07%0D%0ASet-Cookie:%20x%C2%9B");
  auto refused = relay_register(m->client, "ana", "pw", "dev-b", "B", "aWQ=");
  ASSERT_FALSE(refused.ok());
  for (char c : refused.error()) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << refused.error();
  EXPECT_NE(refused.error().find("400 Bad Request: bad ]0;owned Set-Cookie: x"), std::string::npos) << refused.error();
  EXPECT_LT(refused.error().size(), 600u);
  relay.clear_faults();

  for (const std::string& name : {script, std::string("ana\x1b[2J")}) {
    relay.fault("/devices/lookup", "override", "username=" + name);
    auto looked = relay_lookup_account(m->client, "ana");
    ASSERT_FALSE(looked.ok()) << name.size();
    EXPECT_EQ(looked.error(), with_detail("The relay's answer to the look-up could not be read. Nothing was changed.",
                                          "Parse: error decoding response body"));
  }
  relay.clear_faults();
  auto found = relay_lookup_account(m->client, "ana");
  ASSERT_TRUE(found.ok() && found->has_value()) << (found.ok() ? "none" : found.error());
  EXPECT_EQ((*found)->username, "ana");
}

TEST(RelayClient, APullAnswersTheStoredTextsAsTheyWerePushed) {
  // Texts that need escaping in JSON (quotes, backslashes, control and non-ASCII characters)
  // beside a plain one; the device id needs escaping too.
  TestRelay relay;
  testing::use_relay(relay);
  auto m = registered_account();
  const std::vector<std::string> texts = {"aGVsbG8=", "q\"uote\\back", "tab\tnew\nline\x01",
                                          "caf\xC3\xA9 \xE2\x82\xAC"};
  Json push = relay_auth(m->credentials);
  push["device_id"] = "dev \"a\"";
  push["operations"] = texts;
  push["workspace_id"] = "ws-1";
  auto pushed = m->client.post_json("/workspace-sync/push", push, ExchangeKind::Bulk);
  ASSERT_TRUE(pushed.ok()) << pushed.error();
  ASSERT_TRUE(pushed->success()) << pushed->body;

  Json pull = relay_auth(m->credentials);
  pull["since"] = 1;
  pull["workspace_id"] = "ws-1";
  auto pulled = m->client.post_json("/workspace-sync/pull", pull, ExchangeKind::Bulk);
  ASSERT_TRUE(pulled.ok()) << pulled.error();
  Json expected = Json::array();
  for (std::size_t i = 1; i < texts.size(); ++i)
    expected.push_back({{"device_id", "dev \"a\""}, {"payload", texts[i]}, {"sequence", i + 1}});
  EXPECT_EQ(Json::parse(pulled->body), (Json{{"operations", expected}}));
}

TEST(RelayClient, TheTestRelayAnswersAPullAPageAtATime) {
  TestRelay relay;
  testing::use_relay(relay);
  auto m = registered_account();
  Json push = relay_auth(m->credentials);
  push["device_id"] = "dev-a";
  push["operations"] = std::vector<std::string>{"payload-01", "payload-02", "payload-03", "payload-04", "payload-05"};
  push["workspace_id"] = "ws-1";
  auto pushed = m->client.post_json("/workspace-sync/push", push, ExchangeKind::Bulk);
  ASSERT_TRUE(pushed.ok() && pushed->success());
  struct Case {
    int64_t since;
    Json limit;
    Json max_bytes;
    std::vector<int64_t> sequences;
    bool more;
  };
  const Case cases[] = {
      {0, 2, nullptr, {1, 2}, true},                  // by count
      {2, nullptr, 25, {3, 4}, true},                 // by bytes: a third payload of ten would pass 25
      {0, nullptr, 1, {1}, true},                     // the first always fits, however large
      {4, 2, 1000, {5}, false},                       // the end
      {0, nullptr, nullptr, {1, 2, 3, 4, 5}, false},  // without limits, everything
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("since " + std::to_string(c.since) + " limit " + c.limit.dump() + " max_bytes " + c.max_bytes.dump());
    Json pull = relay_auth(m->credentials);
    pull["since"] = c.since;
    pull["workspace_id"] = "ws-1";
    if (!c.limit.is_null()) pull["limit"] = c.limit;
    if (!c.max_bytes.is_null()) pull["max_bytes"] = c.max_bytes;
    auto pulled = m->client.post_json("/workspace-sync/pull", pull, ExchangeKind::Bulk);
    ASSERT_TRUE(pulled.ok()) << pulled.error();
    Json reply = Json::parse(pulled->body);
    std::vector<int64_t> sequences;
    for (const auto& op : reply["operations"]) sequences.push_back(op["sequence"].get<int64_t>());
    EXPECT_EQ(sequences, c.sequences);
    EXPECT_EQ(reply.value("more", false), c.more);
  }
}

TEST(RelayClient, FailuresAreToldApartByTheirPrefix) {
  TestRelay relay;
  testing::use_relay(relay);
  auto m = registered_account();
  const std::string base = relay.base_url();
  struct Case {
    const char* exchange;  // status, login or register
    const char* path;
    const char* kind;
    const char* arg;
    std::string expected;
  } cases[] = {
      {"status", "/sync/status", "status", "500", "Status error: 500 Internal Server Error"},
      {"status", "/sync/status", "status", "599", "Status error: 599 <unknown status code>"},
      {"status", "/sync/status", "garbage", "", "Parse: error decoding response body"},
      {"status", "/sync/status", "missing", "", "Parse: error decoding response body"},
      {"status", "/sync/status", "drop", "", "Network: error sending request for url (" + base + "/sync/status)"},
      {"status", "/sync/status", "delay", "5000", "Network: operation timed out for url (" + base + "/sync/status)"},
      {"login", "/devices/login", "status", "401", "Invalid credentials"},
      {"login", "/devices/login", "status", "403", "Relay error: 403 Forbidden"},
      {"login", "/devices/login", "missing", "", "Parse: error decoding response body"},
      // A registration's failure is a sentence first, the technical text after it.
      // The relay's own reason, never its JSON.
      {"register", "/devices/register", "status", "400",
       with_detail(kRelayRefusedDevice, "Register error: 400 Bad Request: injected failure")},
      {"register", "/devices/register", "status", "401",
       with_detail(kRelayNameTaken, "Register error: 401 Unauthorized: injected failure")},
      {"register", "/devices/register", "drop", "",
       with_detail(kRelayUnreachable, "Network: error sending request for url (" + base + "/devices/register)")},
  };
  for (const auto& c : cases) {
    relay.fault(c.path, c.kind, c.arg);
    // The relay holds a delayed answer well past a limit shortened for the test.
    if (std::string(c.kind) == "delay")
      set_relay_timeouts({std::chrono::seconds(10), std::chrono::seconds(2), std::chrono::seconds(2)});
    std::string error;
    if (std::string(c.exchange) == "status")
      error = relay_status(m->client, m->credentials).error();
    else if (std::string(c.exchange) == "login")
      error = relay_login(m->client, m->credentials).error();
    else
      error = relay_register(m->client, "ana", "s3cret\"\\", "dev-a", "n", "k").error();
    SCOPED_TRACE(std::string(c.path) + " " + c.kind);
    expect_relay_error(error, c.expected);
    set_relay_timeouts({});
    relay.clear_faults();
  }
  // A registration answered 2xx or 409 with a body that names no user id answers the empty text.
  relay.fault("/devices/register", "missing");
  auto user = relay_register(m->client, "ana", "s3cret\"\\", "dev-a", "n", "k");
  ASSERT_TRUE(user.ok()) << user.error();
  EXPECT_EQ(*user, "");
}

TEST(RelayClient, APasswordWithQuotesAndBackslashesShowsInNoTextOfARelayThatEchoesIt) {
  testing::TempDir secrets;
  testing::use_test_secret_store(secrets.path());
  TestRelay relay;
  testing::use_relay(relay);
  testing::SyncDevice d;
  const std::string password = "p\"a\\ss/w\x01rd";
  const std::string escaped = R"(p\"a\\ss/w\u0001rd)";  // as it stands in a JSON body
  auto hidden = [&](const std::string& text, bool shown_masked = true) {
    EXPECT_EQ(text.find(password), std::string::npos) << text;
    EXPECT_EQ(text.find(escaped), std::string::npos) << text;
    if (shown_masked) {
      EXPECT_NE(text.find("***"), std::string::npos) << text;
    }
  };
  d.exec("INSERT INTO users (id, username, password_hash, display_name) VALUES ('user-1', 'ana', 'x', 'Ana')");
  d.ok("initialize_device", {{"deviceName", "laptop"}});
  const nlohmann::json account{{"username", "ana"}, {"password", password}, {"deviceName", "laptop"}};
  relay.fault("/devices/register", "echo", "400");
  auto refused = d.call("sync_register_device", account);
  EXPECT_FALSE(refused.ok);
  hidden(refused.error);
  relay.clear_faults();
  d.ok("sync_register_device", account);

  const std::string ws = "ws-echo";
  d.exec("INSERT INTO workspaces (id, name, owner_id) VALUES ('" + ws + "', 'Echo', 'user-1')");
  d.exec("INSERT INTO workspace_keys (workspace_id, key_b64) VALUES ('" + ws + "', '" +
         base64_encode(random_bytes(32)) + "')");
  testing::add_contact(d, ws, "c1", "Ada", "Lovelace", "user-1");
  relay.fault("/workspace-sync/push", "echo", "500");
  ::testing::internal::CaptureStderr();
  auto run = d.ok("sync_now");
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("push failed 500"), std::string::npos) << log;
  hidden(log, false);
  hidden(run.dump(), false);

  relay.fault("/invites/create", "echo", "500");
  auto issued = d.call("generate_invite_code", {{"userId", "user-1"}, {"workspaceId", ws}});
  EXPECT_FALSE(issued.ok);
  hidden(issued.error);
  relay.fault("/invites/redeem", "echo", "500");
  auto redeemed = d.call("redeem_invite_code",
                         {{"userId", "user-1"}, {"code", "ABCDEFGH-" + base32_encode(new_invite_secret())}});
  EXPECT_FALSE(redeemed.ok);
  hidden(redeemed.error);
}

TEST(RelayClient, WithoutCredentialsNothingIsSent) {
  TestRelay relay;
  testing::use_relay(relay);
  testing::SyncDevice d;                         // a manager without stored credentials
  relay.fault("/sync/status", "status", "500");  // would show if a request went out
  relay.fault("/devices/login", "status", "500");
  EXPECT_EQ(probe_relay(d.manager())["relay_error"], "No credentials set");
  EXPECT_EQ(relay_devices(d.manager()).error(), "No credentials set");
  EXPECT_FALSE(relay.wait_for_fault("/sync/status", std::chrono::milliseconds(200)));
  EXPECT_FALSE(relay.wait_for_fault("/devices/login", std::chrono::milliseconds(200)));
}

TEST(RelayClient, OnlyVerifiedHttpsLeavesTheMachine) {
  TestRelay tls_relay;
  TestRelay plain_relay(false);
  struct Case {
    std::string base;
    std::string ca;
    std::string expected_error;  // empty: the relay answered (with 401, as the account is unknown)
  } cases[] = {
      {tls_relay.base_url(), tls_relay.pki().ca_cert.string(), ""},
      // The relay's certificate is not trusted without the extra CA.
      {tls_relay.base_url(), "", "Network: error sending request for url (" + tls_relay.base_url() + "/devices/login)"},
      // Plain http is fine on the loopback interface only.
      {plain_relay.base_url(), "", ""},
      {"http://relay.example.com", "",
       "Network: relay address refused: https required for url (http://relay.example.com/devices/login)"},
      {"ftp://127.0.0.1:21", "",
       "Network: relay address refused: https required for url (ftp://127.0.0.1:21/devices/login)"},
      {"https://127.0.0.1:1", "", "Network: error sending request for url (https://127.0.0.1:1/devices/login)"},
      {"", "", "Network: invalid relay address for url (/devices/login)"},
  };
  for (const auto& c : cases) {
    setenv("DORVANE_RELAY_BASE_URL", c.base.c_str(), 1);
    if (c.ca.empty())
      unsetenv("DORVANE_RELAY_CA_FILE");
    else
      setenv("DORVANE_RELAY_CA_FILE", c.ca.c_str(), 1);
    auto m = account_with(RelayCredentials{"ana", "pw", "d"});  // a client without a live connection
    std::string error = relay_login(m->client, m->credentials).error();
    SCOPED_TRACE(c.base + " ca=" + c.ca);
    expect_relay_error(error, c.expected_error.empty() ? "Invalid credentials" : c.expected_error);
  }
  unsetenv("DORVANE_RELAY_CA_FILE");
}

TEST(RelayClient, NetworkErrorsCarryTheCause) {
  TestRelay tls_relay;
  auto m = account_with(RelayCredentials{"ana", "pw", "d"});
  unsetenv("DORVANE_RELAY_CA_FILE");
  setenv("DORVANE_RELAY_BASE_URL", "https://127.0.0.1:1", 1);
  expect_not_sent(relay_login(m->client, m->credentials).error(),
                  "Network: error sending request for url (https://127.0.0.1:1/devices/login)",
                  "Couldn't connect to server");
  setenv("DORVANE_RELAY_BASE_URL", tls_relay.base_url().c_str(), 1);
  expect_not_sent(relay_login(m->client, m->credentials).error(),
                  "Network: error sending request for url (" + tls_relay.base_url() + "/devices/login)", "certificate");
}

TEST(RelayClient, AKeptConnectionServesOnlyTheAuthoritiesItWasCheckedUnder) {
  // One client throughout, so its connection to the relay stays open between the requests.
  TestRelay tls_relay;
  setenv("DORVANE_RELAY_BASE_URL", tls_relay.base_url().c_str(), 1);
  testing::TempDir other_dir;
  const testing::TestPki other = testing::make_test_pki(other_dir.path());
  auto m = account_with(RelayCredentials{"ana", "pw", "d"});
  struct Step {
    const char* what;
    std::string ca;
    bool answered;
  } steps[] = {
      {"the relay's own authority", tls_relay.pki().ca_cert.string(), true},
      {"another authority: the open connection is not reused", other.ca_cert.string(), false},
      {"the relay's authority again", tls_relay.pki().ca_cert.string(), true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    setenv("DORVANE_RELAY_CA_FILE", step.ca.c_str(), 1);
    std::string error = relay_login(m->client, m->credentials).error();
    if (step.answered)
      EXPECT_EQ(error, "Invalid credentials");
    else
      expect_not_sent(error, "Network: error sending request for url (" + tls_relay.base_url() + "/devices/login)",
                      "certificate");
  }
  unsetenv("DORVANE_RELAY_CA_FILE");
}

TEST(RelayClient, AClientSendsThroughTheConnectionsOfTheOneItShares) {
  TestRelay relay;
  testing::use_relay(relay);
  auto m = registered_account();  // its client's connection is open now
  RelayClient sharing{ConnectionsOf{m->client}};
  RelayClient apart;
  auto connections = [&] { return relay.dump()["connections"].get<int>(); };
  ASSERT_EQ(connections(), 1);

  ASSERT_TRUE(relay_login(sharing, m->credentials).ok());
  EXPECT_EQ(connections(), 1) << "the shared connection served it";
  // Each counts what it was answered, whichever connection carried it.
  EXPECT_EQ(sharing.answers(), 1u);
  EXPECT_EQ(m->client.answers(), 1u);

  ASSERT_TRUE(relay_login(apart, m->credentials).ok());
  EXPECT_EQ(connections(), 2) << "a client of its own opens its own";

  // A request while another is under way goes through a connection of its own, not after it.
  relay.fault("/devices/login", "delay", "3000");
  std::thread slow([&] { EXPECT_TRUE(relay_login(m->client, m->credentials).ok()); });
  ASSERT_TRUE(relay.wait_for_fault("/devices/login", std::chrono::seconds(20)));
  relay.clear_faults();
  EXPECT_TRUE(relay_status(sharing, m->credentials).ok());
  EXPECT_EQ(connections(), 3);
  slow.join();
  // Both connections are kept: the next two requests open none.
  EXPECT_TRUE(relay_status(m->client, m->credentials).ok());
  EXPECT_TRUE(relay_status(sharing, m->credentials).ok());
  EXPECT_EQ(connections(), 3);
}

TEST(RelayClient, TheExtraCaNeedsNoSystemBundle) {
  TestRelay tls_relay;
  setenv("DORVANE_RELAY_BASE_URL", tls_relay.base_url().c_str(), 1);
  // A bare system: neither the bundle file nor the folder of the system's authorities exists.
  testing::TempDir bare;
  set_system_ca_locations((bare.path() / "ca-certificates.crt").string(), (bare.path() / "certs").string());
  struct Case {
    const char* what;
    std::string ca;
    std::string cause;  // empty: the relay answered (401, as the account is unknown)
  } cases[] = {
      {"the relay's CA named", tls_relay.pki().ca_cert.string(), ""},
      {"no CA named: the missing bundle is the cause", "", "SSL CA cert"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.ca.empty())
      unsetenv("DORVANE_RELAY_CA_FILE");
    else
      setenv("DORVANE_RELAY_CA_FILE", c.ca.c_str(), 1);
    auto m = account_with(RelayCredentials{"ana", "pw", "d"});
    std::string error = relay_login(m->client, m->credentials).error();
    if (c.cause.empty()) {
      EXPECT_EQ(error, "Invalid credentials");
    } else
      expect_not_sent(error, "Network: error sending request for url (" + tls_relay.base_url() + "/devices/login)",
                      c.cause);
  }
  set_system_ca_locations("", "");
  unsetenv("DORVANE_RELAY_CA_FILE");
}

}  // namespace
}  // namespace dorvane
