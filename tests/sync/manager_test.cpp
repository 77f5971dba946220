// The sync manager: status, modes, stored credentials, the start-up sync and the auto timer.
#include "sync/manager.h"

#include <gtest/gtest.h>

#include "crypto/base64.h"
#include "crypto/secret_store.h"
#include "db/statement.h"
#include "platform/util.h"
#include "support/sync_device.h"
#include "support/test_relay.h"

namespace dorvane {

// Reaches the manager's part locks, which nothing outside the manager takes.
struct SyncManagerTestAccess {
  // Runs body on the calling thread while that thread holds the four part locks. Code in body that
  // waits for one of them would wait for its own caller, so a body that returns shows that nothing
  // in it waited.
  template <class F>
  static void with_every_part_held(SyncManager& m, F body) {
    // The one scoped_lock takes the four mutexes with the library's deadlock avoidance, so their
    // order here need not match the order in which the manager takes them.
    std::scoped_lock held(m.mode_mutex_, m.credentials_mutex_, m.last_sync_mutex_, m.last_result_mutex_);
    body();
  }
  // Clears the time of the last run so that a test can tell whether another run happens
  // afterwards. The stored result of the last run is left as it is.
  static void forget_last_sync(SyncManager& m) {
    std::lock_guard lock(m.last_sync_mutex_);
    m.last_sync_.reset();
  }
};

namespace {

using testing::SyncDevice;
using namespace std::chrono_literals;

// Starts the device's sync tasks, lets the start-up run happen and answers what it wrote to stderr.
std::string run_startup_sync(SyncDevice& d) {
  // The held clock moves only through advance(), so the start-up delay costs the test no real
  // time.
  Runtime runtime(2, HeldClock{});
  ::testing::internal::CaptureStderr();
  // Starting the tasks inside the capture keeps any line they write at once in the answer.
  start_sync_tasks(runtime, d.manager_state());
  runtime.advance(kStartupSyncDelay);
  // The shutdown comes before the capture ends, so a line written while the runtime stops is still
  // caught.
  runtime.shutdown();
  return ::testing::internal::GetCapturedStderr();
}

// Gives each test its own empty directory for the secret store. The relay's environment variables
// belong to the whole process and are not put back here, so a test that depends on the relay
// address has to set or unset it itself.
class Manager : public ::testing::Test {
 protected:
  void SetUp() override { testing::use_test_secret_store(secrets_.path()); }
  testing::TempDir secrets_;
};

TEST_F(Manager, AFreshInstallationReportsItsTruth) {
  // An earlier test in the same process may have left an address set, and relay_configured is
  // expected to be false below.
  unsetenv("DORVANE_RELAY_BASE_URL");
  SyncDevice d;
  // Pending is what the coming runs will push: the change of a record in a workspace with a key,
  // not one of the local default workspace (never pushed) nor one of a record that is gone.
  d.exec(
      "INSERT INTO users (id, username, password_hash, display_name) VALUES ('u', 'u', 'x', 'U');"
      "INSERT INTO workspace_keys (workspace_id, key_b64) VALUES ('ws-1', 'k');"
      "INSERT INTO contacts (id, first_name, last_name, created_by, workspace_id) VALUES "
      "('x', 'A', 'B', 'u', 'ws-1'), ('y', 'C', 'D', 'u', 'default');");
  for (const char* id : {"x", "y", "gone"})
    d.exec(std::string("INSERT INTO sync_oplog (entity_type, entity_id, op_type, field_values) VALUES ('contact', '") +
           id + "', 'INSERT', '{}')");
  // The whole text is compared, so the order of the keys and the explicit nulls are fixed too: a
  // renamed, moved or dropped field fails here.
  EXPECT_EQ(d.call("get_sync_manager_status").text,
            R"({"mode":"manual","registered":false,"device_id":null,"pending_outbound":1,"server_sequence":0,)"
            R"("last_sync":null,"last_sync_result":null,"registration_error":null,"held_inbound":0,"held_oldest":null,)"
            R"("relay_configured":false,"relay_reached_at":null})");
}

// The default build sets no relay address: the device neither registers nor syncs, keeps no
// refusal, and its status says why.
TEST_F(Manager, WithoutARelayAddressSyncIsOffAndNothingIsTried) {
  unsetenv("DORVANE_RELAY_BASE_URL");
  SyncDevice d;
  d.ok("initialize_device", {{"deviceName", "laptop"}});
  d.ok("sync_set_credentials", {{"username", "ana"}, {"password", "pw"}});
  // With the device, the credentials and a workspace key in place, the missing address is the one
  // thing left to stop the run.
  d.exec("INSERT INTO workspace_keys (workspace_id, key_b64) VALUES ('w1', '" + base64_encode(random_bytes(32)) + "')");
  // No username or password is passed, yet the answer is about the address and not about the
  // missing arguments.
  EXPECT_EQ(d.call("sync_register_device", {{"deviceName", "laptop"}}).error, kRelayNotConfigured);
  // The command itself succeeds: what went wrong in a run is listed in its errors, not returned as
  // the command's error.
  EXPECT_EQ(d.ok("sync_now")["errors"], Json::array({kRelayNotConfigured}));
  auto status = d.ok("get_sync_manager_status");
  EXPECT_EQ(status["relay_configured"], false);
  EXPECT_EQ(status["registered"], false);
  EXPECT_TRUE(status["registration_error"].is_null()) << status;
  EXPECT_TRUE(status["relay_reached_at"].is_null()) << status;
  // A run that could not ask the relay still counts as tried, so last_sync is set while
  // relay_reached_at stays null.
  EXPECT_FALSE(status["last_sync"].is_null()) << status;

  // The sync_now above has set last_sync. Unless it is cleared, the last check could not tell a
  // skipped start-up run from one that happened.
  SyncManagerTestAccess::forget_last_sync(d.manager());
  std::string err = run_startup_sync(d);
  EXPECT_NE(err.find("[startup] No relay address set, skipping initial sync\n"), std::string::npos) << err;
  EXPECT_FALSE(get_sync_manager_status(d.manager()).last_sync.has_value());
}

// "Last sync" on the screen is the last run the relay answered, not the last run tried.
TEST_F(Manager, TheRelayReachedTimeIsThatOfTheLastRunTheRelayAnswered) {
  SyncDevice d;
  d.ok("initialize_device", {{"deviceName", "laptop"}});
  d.ok("sync_set_credentials", {{"username", "ana"}, {"password", "pw"}});
  // Nothing is expected to listen on port 1 of the loopback address, so the connection fails
  // quickly and without leaving the machine.
  setenv("DORVANE_RELAY_BASE_URL", "https://127.0.0.1:1", 1);
  unsetenv("DORVANE_RELAY_CA_FILE");
  auto unreachable = d.ok("sync_now");
  ASSERT_EQ(unreachable["errors"].size(), 1u);
  // rfind with position 0 tests for a prefix: the error has to begin with the fixed sentence, and
  // the detail after it may vary.
  EXPECT_EQ(unreachable["errors"][0].get<std::string>().rfind(kRelayUnreachable, 0), 0u) << unreachable;
  auto status = d.ok("get_sync_manager_status");
  EXPECT_EQ(status["relay_configured"], true);
  EXPECT_EQ(status["last_sync"], unreachable["timestamp"]);
  EXPECT_TRUE(status["relay_reached_at"].is_null()) << status;

  testing::TestRelay relay;
  testing::use_relay(relay);
  auto reached = d.ok("sync_now");  // the run registers the device first: an answer of the relay
  EXPECT_EQ(reached["errors"], Json::array()) << reached;
  EXPECT_EQ(d.ok("get_sync_manager_status")["relay_reached_at"], reached["timestamp"]);

  setenv("DORVANE_RELAY_BASE_URL", "https://127.0.0.1:1", 1);
  unsetenv("DORVANE_RELAY_CA_FILE");
  // The device is registered by now, and a run without workspace keys needs no relay. The key
  // gives this run something to ask for, so that it meets the dead address.
  d.exec("INSERT INTO workspace_keys (workspace_id, key_b64) VALUES ('w1', '" + base64_encode(random_bytes(32)) + "')");
  EXPECT_FALSE(d.ok("sync_now")["errors"].empty());
  EXPECT_EQ(d.ok("get_sync_manager_status")["relay_reached_at"], reached["timestamp"]);
}

// The screens' questions to the relay, as commands: over the relay's own CA (the settings the sync
// uses), answered by the relay, and a sentence when it is down.
TEST_F(Manager, TheAccountCheckAndLookUpCommandsReachTheRelayOrSaySo) {
  testing::TestRelay relay;
  testing::use_relay(relay);
  SyncDevice d;
  d.ok("initialize_device", {{"deviceName", "laptop"}});
  d.ok("sync_register_device", {{"username", "ana"}, {"password", "pw"}, {"deviceName", "laptop"}});
  // Null is the good answer here: the relay accepts the name and password. A wrong password comes
  // back as an error instead.
  EXPECT_TRUE(d.ok("sync_check_account", {{"username", "ana"}, {"password", "pw"}}).is_null());
  EXPECT_EQ(d.call("sync_check_account", {{"username", "ana"}, {"password", "no"}}).error, kWrongAccountPassword);
  EXPECT_EQ(d.ok("sync_lookup_account", {{"username", "ana"}}),
            (Json{{"user_id", relay.dump()["accounts"]["ana"]["user_id"]}, {"username", "ana"}}));
  // An unknown name is an answer too, a null value and not an error, so callers can tell "no such
  // account" from "relay not reached".
  EXPECT_TRUE(d.ok("sync_lookup_account", {{"username", "bob"}}).is_null());

  setenv("DORVANE_RELAY_BASE_URL", "https://127.0.0.1:1", 1);
  for (auto [command, args] : {std::pair{"sync_lookup_account", Json{{"username", "ana"}}},
                               std::pair{"sync_check_account", Json{{"username", "ana"}, {"password", "pw"}}}}) {
    const std::string error = d.call(command, args).error;
    EXPECT_EQ(error.rfind("The relay could not be reached, so the account could not be ", 0), 0u) << error;
    // The expected text stops after "/devices/", so one check serves both commands whatever path
    // each of them asks for.
    EXPECT_NE(error.find(" Detail: Network: error sending request for url (https://127.0.0.1:1/devices/"),
              std::string::npos)
        << error;
  }
}

TEST_F(Manager, TheRelayProbeReportsWhyTheRelayWasNotAsked) {
  SyncDevice d;
  // The probe succeeds as a command and carries the reason in relay_error, while
  // sync_refresh_devices below fails with the same sentence as its error.
  EXPECT_EQ(d.call("sync_test_relay").text,
            R"({"device_id":null,"mode":"manual","pending_outbound":0,"registered":false,"relay_connection":"error",)"
            R"("relay_error":"No credentials set","server_sequence":0})");
  EXPECT_EQ(d.call("sync_refresh_devices").error, "No credentials set");
}

TEST_F(Manager, RegistrationStoresCredentialsOnlyWhenTheRelayAccepts) {
  testing::TestRelay relay;
  testing::use_relay(relay);
  SyncDevice d;
  EXPECT_EQ(d.call("sync_register_device", {{"username", "ana"}, {"password", "pw"}, {"deviceName", "laptop"}}).error,
            "Device not initialized: Query returned no rows");
  // No account at the relay shows that the missing device was noticed before anything was created
  // there.
  EXPECT_TRUE(relay.dump()["accounts"].empty());
  d.ok("initialize_device", {{"deviceName", "laptop"}});
  auto user = d.ok("sync_register_device", {{"username", "ana"}, {"password", "pw"}, {"deviceName", "laptop"}});
  EXPECT_EQ(user, relay.dump()["accounts"]["ana"]["user_id"]);
  auto status = d.ok("get_sync_manager_status");
  EXPECT_EQ(status["registered"], true);
  EXPECT_EQ(status["device_id"], relay.dump()["accounts"]["ana"]["devices"][0]["device_id"]);

  // The relay refuses another password for the account: nothing stored changes.
  EXPECT_EQ(d.call("sync_register_device", {{"username", "ana"}, {"password", "wrong"}, {"deviceName", "x"}}).error,
            with_detail(kRelayNameTaken, "Register error: 401 Unauthorized: Invalid credentials"));
  EXPECT_EQ(d.manager().credentials()->password, "pw");
}

TEST_F(Manager, TheServerSequenceIsReadAsASignedDecimal) {
  // The whole text must be one optional sign and decimal digits that fit in 64 bits. Anything else
  // gives 0, not a partial or clamped value: "12a" is 0 rather than 12, and 9223372036854775808,
  // one above INT64_MAX, is 0 while its negative still fits. A caller therefore cannot tell a
  // stored 0 from an unreadable text.
  struct Case {
    const char* text;
    int64_t value;
  } cases[] = {{"+12", 12},
               {"-3", -3},
               {"12a", 0},
               {" 12", 0},
               {"+", 0},
               {"", 0},
               {"--1", 0},
               {"9223372036854775807", INT64_MAX},
               {"-9223372036854775808", INT64_MIN},
               {"9223372036854775808", 0},
               {"0x10", 0}};
  for (const auto& c : cases) EXPECT_EQ(parse_decimal_or_zero(c.text), c.value) << c.text;
  SyncDevice d;
  EXPECT_EQ(get_sync_manager_status(d.manager()).server_sequence, 0);  // no row
  // The plus sign shows that the status reads the row by the same rule as the table above: "+12"
  // becomes 12.
  d.exec("INSERT INTO sync_server_state (key, value) VALUES ('last_synced_sequence', '+12')");
  EXPECT_EQ(get_sync_manager_status(d.manager()).server_sequence, 12);
}

TEST_F(Manager, ModesTakeTheTwoWordsOnlyAndStartManual) {
  SyncDevice d;
  // The words are matched exactly: other letter case, an empty text and a trailing space are all
  // refused, and the refused word is quoted back unchanged.
  for (const char* word : {"Auto", "AUTO", "", "manual "}) {
    auto a = d.call("sync_set_mode", {{"mode", word}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error, fill("Invalid mode: {}. Use 'manual' or 'auto'", {word}));
  }
  EXPECT_EQ(d.ok("sync_get_mode"), "manual");
  EXPECT_TRUE(d.ok("sync_set_mode", {{"mode", "auto"}}).is_null());
  EXPECT_EQ(d.ok("sync_get_mode"), "auto");
  EXPECT_EQ(d.ok("get_sync_manager_status")["mode"], "auto");
  // A missing argument is refused with a message of its own, before the check of the word.
  auto missing = d.call("sync_set_mode");
  EXPECT_EQ(missing.error,
            "invalid args `mode` for command `sync_set_mode`: command sync_set_mode missing required key mode");
  // The mode does not outlive a restart: auto was set above, and the device comes back in manual
  // mode.
  d.restart();
  EXPECT_EQ(d.ok("sync_get_mode"), "manual");
}

TEST_F(Manager, StoredCredentialsKeepThePasswordProtected) {
  SyncDevice d;
  EXPECT_TRUE(d.ok("sync_set_credentials", {{"username", "ana"}, {"password", "correct horse"}}).is_null());
  // Stored credentials are not a registration: the relay has not accepted this device.
  auto status = d.ok("get_sync_manager_status");
  EXPECT_EQ(status["registered"], false);
  EXPECT_TRUE(status["device_id"].is_null());
  EXPECT_EQ(d.manager().credentials()->username, "ana");

  // The guard keeps the database locked until the end of the test, so the calls that go through
  // the manager come before it.
  auto guard = lock_db(d.crypto());
  ASSERT_TRUE(guard.ok());
  auto stored = query_one<std::string>(guard->conn(), "SELECT value FROM relay_config WHERE key = 'password'");
  ASSERT_TRUE(stored.ok());
  // The stored password is checked three ways: it carries the mark of a protected value, does not
  // contain the clear text, and gives that text back through reveal_relay_password. The username
  // is stored as it is.
  EXPECT_TRUE(is_protected(*stored));
  EXPECT_EQ(stored->find("correct horse"), std::string::npos);
  EXPECT_EQ(*reveal_relay_password(*stored), "correct horse");
  EXPECT_EQ(*query_one<std::string>(guard->conn(), "SELECT value FROM relay_config WHERE key = 'username'"), "ana");
}

TEST_F(Manager, CredentialsAreLoadedAtStartOnlyWithADevice) {
  SyncDevice d;
  d.ok("sync_set_credentials", {{"username", "ana"}, {"password", "pw"}});
  // The restart finds stored credentials but no device, so the manager holds none. The rows stay:
  // after initialize_device the next restart loads them without their being set again.
  d.restart();
  EXPECT_FALSE(d.manager().credentials().has_value());

  d.ok("initialize_device", {{"deviceName", "laptop"}});
  d.restart();
  auto status = d.ok("get_sync_manager_status");
  EXPECT_TRUE(d.manager().credentials().has_value());
  EXPECT_TRUE(status["device_id"].is_string());

  // A password row an earlier version wrote in the clear is still read.
  {
    // The inner block releases the database before d.restart(), which has to read the changed row.
    auto guard = lock_db(d.crypto());
    ASSERT_TRUE(guard.ok());
    ASSERT_TRUE(execute(guard->conn(), "UPDATE relay_config SET value = 'old clear' WHERE key = 'password'").ok());
  }
  d.restart();
  auto credentials = d.manager().credentials();
  ASSERT_TRUE(credentials.has_value());
  EXPECT_EQ(credentials->password, "old clear");
}

TEST_F(Manager, TheStatusNeverWaitsForTheManagersOwnLocks) {
  SyncDevice d;
  d.ok("sync_set_credentials", {{"username", "ana"}, {"password", "pw"}});
  // Auto mode and a finished run make the real state differ from the fallback values expected
  // below; otherwise the test could not tell the two apart.
  d.ok("sync_set_mode", {{"mode", "auto"}});
  (void)run_sync(d.manager());
  SyncManagerStatus status;
  SyncManagerTestAccess::with_every_part_held(d.manager(), [&] { status = get_sync_manager_status(d.manager()); });
  // Auto was set above, so "manual" is what the status reports when it cannot read the mode at
  // once. The empty last sync and result are fallbacks too, which means a status taken at a busy
  // moment may show less than the manager knows.
  EXPECT_EQ(status.mode, "manual");
  EXPECT_FALSE(status.registered);
  EXPECT_FALSE(status.last_sync.has_value());
  EXPECT_FALSE(status.last_sync_result.has_value());
}

// The runtimes here hold their clocks: each timer runs on the test's thread when advance() reaches it.
TEST_F(Manager, StartUpSyncRunsOnceAfterThreeSecondsWhenCredentialsAreStored) {
  testing::TestRelay relay;
  testing::use_relay(relay);
  // One device has everything the start-up run needs and the other has nothing. Both share a
  // runtime, so one captured text holds the lines of both.
  SyncDevice with, without;
  with.ok("initialize_device", {{"deviceName", "laptop"}});
  with.ok("sync_register_device", {{"username", "ana"}, {"password", "pw"}, {"deviceName", "laptop"}});
  // A set last_sync marks a run. Registering does not set it, as the check after 2999 ms shows.
  auto ran = [](SyncDevice& d) { return get_sync_manager_status(d.manager()).last_sync.has_value(); };
  Runtime runtime(2, HeldClock{});
  ::testing::internal::CaptureStderr();
  start_sync_tasks(runtime, with.manager_state());
  start_sync_tasks(runtime, without.manager_state());
  runtime.advance(2999ms);
  EXPECT_FALSE(ran(with));
  runtime.advance(1ms);
  EXPECT_TRUE(ran(with));
  runtime.advance(kAutoSyncPeriod - 1s);  // manual mode: nothing more before the auto timer's first wake
  runtime.shutdown();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(ran(without));
  EXPECT_NE(err.find("[startup] No credentials saved, skipping initial sync\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[startup] Credentials found, running initial sync...\n"), std::string::npos) << err;
  const std::string done = "[startup] Sync done: pushed=0, pulled=0, errors=[]\n";
  ASSERT_NE(err.find(done), std::string::npos) << err;
  // The second search starts one character after the first match, so finding nothing proves that
  // the line was written exactly once.
  EXPECT_EQ(err.find(done, err.find(done) + 1), std::string::npos) << "ran twice: " << err;
}

TEST_F(Manager, StartUpLineListsTheRunsErrors) {
  SyncDevice d;
  d.ok("initialize_device", {{"deviceName", "laptop"}});
  // The credentials are only stored, not accepted by the relay, so the run starts and then fails
  // at its registration.
  d.ok("sync_set_credentials", {{"username", "ana"}, {"password", "pw"}});
  d.exec("INSERT INTO workspace_keys (workspace_id, key_b64) VALUES ('w1', '" + base64_encode(random_bytes(32)) + "')");
  setenv("DORVANE_RELAY_BASE_URL", "https://127.0.0.1:1", 1);
  unsetenv("DORVANE_RELAY_CA_FILE");
  std::string err = run_startup_sync(d);
  EXPECT_TRUE(get_sync_manager_status(d.manager()).last_sync.has_value());
  // The errors are printed as a JSON array: a run without errors ends in errors=[], while here the
  // bracket is followed by a quoted sentence. The expected text stops inside that sentence, so
  // anything after it is not checked.
  EXPECT_NE(
      // The device was never accepted by the relay, so the run's first step is its registration.
      err.find(std::string("[startup] Sync done: pushed=0, pulled=0, errors=[\"") + kRelayUnreachable +
               " Detail: Network: error sending request for url (https://127.0.0.1:1/devices/register): "
               "Couldn't connect to server"),
      std::string::npos)
      << err;
}

TEST_F(Manager, TheAutoTimerRunsOnlyInAutoMode) {
  // Without stored credentials the start-up sync is skipped too, so a last sync seen in this test
  // can only come from the auto timer.
  SyncDevice d;  // no workspace keys: each run is quick and needs no relay
  Runtime runtime(2, HeldClock{});
  start_sync_tasks(runtime, d.manager_state());
  auto ran = [&] { return get_sync_manager_status(d.manager()).last_sync.has_value(); };
  runtime.advance(kAutoSyncPeriod);
  EXPECT_FALSE(ran());  // manual: the timer wakes and goes back to sleep

  // The mode is changed while the timer sleeps. The change starts no run and does not shorten the
  // wait; it takes effect at the next wake.
  set_mode(d.manager(), SyncMode::Auto);
  runtime.advance(kAutoSyncPeriod - 1ms);
  EXPECT_FALSE(ran());  // the wait restarted at the last wake
  // With the period as P, the first wake came at P in manual mode, the clock then stood at 2P - 1
  // ms, and this last millisecond reaches the second wake at 2P, the first one in auto mode.
  runtime.advance(1ms);
  EXPECT_TRUE(ran());

  set_mode(d.manager(), SyncMode::Manual);
  // The auto run has set last_sync, so it is cleared before checking that the next three periods
  // in manual mode bring no run.
  SyncManagerTestAccess::forget_last_sync(d.manager());
  runtime.advance(3 * kAutoSyncPeriod);
  EXPECT_FALSE(ran());
  runtime.shutdown();
}

}  // namespace
}  // namespace dorvane
