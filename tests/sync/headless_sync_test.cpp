// The whole program against the loopback relay: a run killed in the middle loses nothing, and
// the start-up sync three seconds after the next start delivers it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <thread>

#include "crypto/base64.h"
#include "support/child_process.h"
#include "support/sync_device.h"
#include "support/test_relay.h"

namespace dorvane {
namespace {

using nlohmann::json;
using testing::TempDir;

json request(int id, const std::string& cmd, json args = json::object()) {
  return {{"id", id}, {"cmd", cmd}, {"args", std::move(args)}};
}

// The answers of a headless run by request id.
std::map<int, json> answers(const testing::ProcessOutput& out) {
  std::map<int, json> by_id;
  for (const auto& r : out.replies()) by_id[r["id"].get<int>()] = r;
  return by_id;
}

void sql(const std::filesystem::path& file, const std::string& script) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  int rc = sqlite3_exec(db, script.c_str(), nullptr, nullptr, &error);
  std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << message;
}

std::string sql_one(const std::filesystem::path& file, const std::string& query) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, query.c_str(), -1, &st, nullptr);
  std::string out = "<no row>";
  if (sqlite3_step(st) == SQLITE_ROW) out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

TEST(HeadlessSync, AKilledRunLosesNothingAndTheStartUpSyncDeliversIt) {
  testing::TestRelay relay;
  const auto env = relay.env();
  TempDir home;
  const auto db_file = home.path() / "com.dorvane.app" / "dorvane.db";

  auto setup = answers(testing::run_headless(
      home.path(),
      {request(1, "signup", {{"username", "ana"}, {"password", "ana-password"}, {"displayName", "Ana"}}),
       request(2, "initialize_device", {{"deviceName", "laptop"}}),
       request(3, "sync_register_device",
               {{"username", "ana"}, {"password", "ana-password"}, {"deviceName", "laptop"}})},
      env));
  ASSERT_EQ(setup.size(), 3u);
  for (auto& [id, r] : setup) ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
  const std::string user = setup[1]["value"]["user_id"];
  auto created = answers(
      testing::run_headless(home.path(), {request(1, "create_workspace", {{"name", "Acme"}, {"userId", user}})}, env));
  const std::string ws = created[1]["value"]["id"];

  // Three contacts as the contact commands leave them: rows and their unsynced operations.
  std::string script;
  for (int i = 0; i < 3; ++i) {
    std::string id = "contact-" + std::to_string(i);
    script += "INSERT INTO contacts (id, first_name, last_name, created_by, workspace_id) VALUES ('" + id +
              "', 'First', 'Last', '" + user + "', '" + ws + "');";
    script += "INSERT INTO sync_oplog (entity_type, entity_id, op_type, field_values) VALUES ('contact', '" + id +
              "', 'INSERT', '{\"created_by\":\"" + user + "\",\"first_name\":\"First\",\"id\":\"" + id +
              "\",\"last_name\":\"Last\",\"workspace_id\":\"" + ws + "\"}');";
  }
  sql(db_file, script);

  // The relay stores the push, then holds its answer; the program dies waiting for it.
  relay.fault("/workspace-sync/push", "delay", "20000");
  {
    std::map<std::string, std::string> run_env = env;
    run_env["XDG_DATA_HOME"] = home.path().string();
    testing::ChildProcess program({DORVANE_BINARY, "--headless"}, run_env);
    program.write_line(request(1, "sync_now").dump());
    ASSERT_TRUE(relay.wait_for_fault("/workspace-sync/push"));
    program.kill_now();
    EXPECT_EQ(program.wait(), 128 + 9);
  }
  relay.clear_faults();
  // The three contacts and the owner's team-member row.
  EXPECT_EQ(sql_one(db_file, "SELECT COUNT(*) FROM sync_oplog WHERE synced = 0"), "4");

  {
    // The next start: three seconds later its start-up sync delivers what the killed run left.
    std::map<std::string, std::string> run_env = env;
    run_env["XDG_DATA_HOME"] = home.path().string();
    testing::ChildProcess program({DORVANE_BINARY, "--headless"}, run_env);
    const std::string done = "[startup] Sync done: pushed=4, pulled=0, errors=[]\n";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (program.stderr_text().find(done) == std::string::npos && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    program.close_stdin();
    EXPECT_EQ(program.wait(), 0);
    std::string err = program.stderr_text();
    EXPECT_NE(err.find("[startup] Credentials found, running initial sync...\n"), std::string::npos) << err;
    EXPECT_NE(err.find(done), std::string::npos) << err;
  }
  auto status = answers(testing::run_headless(home.path(), {request(1, "get_sync_manager_status")}, env));
  EXPECT_EQ(status[1]["value"]["pending_outbound"], 0);
  EXPECT_EQ(status[1]["value"]["registered"], true);

  // Another device of the account gets each contact once, though the relay holds two copies.
  testing::TempDir secrets;
  testing::use_test_secret_store(secrets.path());
  testing::use_relay(relay);
  testing::SyncDevice other;
  other.ok("initialize_device", {{"deviceName", "phone"}});
  other.ok("sync_register_device", {{"username", "ana"}, {"password", "ana-password"}, {"deviceName", "phone"}});
  other.exec("INSERT INTO workspace_keys (workspace_id, key_b64) VALUES ('" + ws + "', '" +
             sql_one(db_file, "SELECT key_b64 FROM workspace_keys WHERE workspace_id = '" + ws + "'") + "')");
  EXPECT_EQ(relay.dump()["workspaces"][ws]["operations"].size(), 8u);
  auto delivered = other.ok("sync_now");
  EXPECT_EQ(delivered["pulled"], 4);
  EXPECT_EQ(other.one("SELECT COUNT(*) FROM contacts"), "3");
}

}  // namespace
}  // namespace dorvane
