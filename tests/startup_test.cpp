// The program as a whole: start-up, both database files, the headless host.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace dorvane {
namespace {

using testing::run_headless;
using testing::TempDir;
namespace fs = std::filesystem;

// Gives the permission bits of a path, or -1 if it cannot be examined. No mode equals -1, so a
// missing file fails the comparison instead of passing by chance.
int mode_of(const fs::path& p) {
  struct stat st {};
  if (stat(p.c_str(), &st) != 0) return -1;
  // The mask drops the file type: a regular file with mode 0100600 yields 0600.
  return st.st_mode & 0777;
}

// Looks at the files after the program has exited, so it sees what a run leaves behind.
TEST(Startup, FreshStartCreatesPrivateFilesWithWal) {
  TempDir home;
  auto out = run_headless(home.path(), {});
  ASSERT_EQ(out.exit_code, 0) << out.err;
  fs::path dir = home.path() / "com.dorvane.app";
  EXPECT_EQ(mode_of(dir), 0700);
  EXPECT_EQ(mode_of(dir / "dorvane.db"), 0600);
  EXPECT_EQ(mode_of(dir / "dorvane_crypto.db"), 0600);
  // SQLite also removes this file when the last connection closes in order, so the check speaks of
  // what remains after exit, not of the journal mode.
  EXPECT_FALSE(fs::exists(dir / "dorvane_crypto.db-wal"));

  // WAL mode is recorded in the database file itself, which is why a new connection from the test
  // can ask for it.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "dorvane.db").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &st, nullptr);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  // The text belongs to the statement and is gone once that is finalized, so it is compared first.
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "wal");
  // The statement goes before the connection: sqlite3_close refuses with SQLITE_BUSY while one is
  // still open.
  sqlite3_finalize(st);
  sqlite3_close(db);
}

TEST(Startup, UnsyncedOperationsSurviveARestart) {
  TempDir home;
  // The first run creates the tables that the inserts below rely on.
  ASSERT_EQ(run_headless(home.path(), {}).exit_code, 0);
  fs::path file = home.path() / "com.dorvane.app" / "dorvane.db";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  // An operation a run will push: its record sits in a workspace that has a key.
  ASSERT_EQ(sqlite3_exec(db,
                         "INSERT INTO workspace_keys (workspace_id, key_b64) VALUES ('ws-1', 'k');"
                         "INSERT INTO contacts (id, first_name, last_name, created_by, workspace_id) "
                         "VALUES ('c1', 'A', 'B', 'u', 'ws-1');"
                         "INSERT INTO sync_oplog (entity_type, entity_id, op_type, field_values) "
                         "VALUES ('contact', 'c1', 'INSERT', '{}')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // Closed before the second start, so the program finds the rows committed and no other
  // connection on the file.
  sqlite3_close(db);
  auto out = run_headless(home.path(), {{{"id", 1}, {"cmd", "get_unsynced_ops"}, {"args", nlohmann::json::object()}}});
  ASSERT_EQ(out.exit_code, 0) << out.err;
  auto replies = out.replies();
  ASSERT_EQ(replies.size(), 1u);
  ASSERT_TRUE(replies[0]["ok"].get<bool>()) << out.out;
  // Exactly one operation: the rows written beside it must not show up as operations of their own.
  ASSERT_EQ(replies[0]["value"].size(), 1u);
  EXPECT_EQ(replies[0]["value"][0]["entity_id"], "c1");
}

// A bad line costs its own reply and nothing more: the host answers the lines after it and still
// exits with 0.
TEST(HeadlessHost, RoundTripUnknownCommandMalformedLines) {
  TempDir home;
  std::string input =
      "{\"id\":\"a\",\"cmd\":\"get_unsynced_ops\",\"args\":{\"limit\":3}}\n"
      "{\"id\":2,\"cmd\":\"nope\",\"args\":{}}\n"
      "this is not json\n"
      "[1,2]\n"
      "\n"
      "{\"id\":{\"k\":1},\"cmd\":\"get_unsynced_ops\",\"args\":{\"limit\":\"x\"}}\n";
  auto out = testing::run_program({DORVANE_BINARY, "--headless"}, input, {{"XDG_DATA_HOME", home.path().string()}});
  ASSERT_EQ(out.exit_code, 0) << out.err;
  auto r = out.replies();
  // Six lines go in and five replies come out, because the empty line gets none. The last request
  // is therefore r[4].
  ASSERT_EQ(r.size(), 5u) << out.out;
  EXPECT_EQ(r[0], nlohmann::json::parse(R"({"id":"a","ok":true,"value":[]})"));
  EXPECT_EQ(r[1], nlohmann::json::parse(R"({"id":2,"ok":false,"error":"Command nope not found"})"));
  // Where no id can be read, be it broken text or an array, the reply carries a null id.
  EXPECT_TRUE(r[2]["id"].is_null());
  EXPECT_FALSE(r[2]["ok"].get<bool>());
  EXPECT_TRUE(r[3]["id"].is_null());
  // The id comes back as it was sent, whatever its kind: a text, a number and here an object.
  EXPECT_EQ(r[4]["id"], nlohmann::json::parse(R"({"k":1})"));
  EXPECT_EQ(r[4]["error"],
            "invalid args `limit` for command `get_unsynced_ops`: invalid type: string \"x\", expected i64");
}

TEST(Startup, FatalPathsPrintTheirMessage) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing. It receives
    // the home folder, not the program's folder inside it.
    void (*prepare)(const fs::path& dir);
    const char* message;
  };
  const Case cases[] = {
      {"unwritable data folder",
       [](const fs::path& home) {
         fs::create_directories(home);
         // The temporary stream closes at the end of the statement, so the file is complete before
         // the program starts.
         std::ofstream(home / "com.dorvane.app") << "a file where the folder should be";
       },
       "Failed to create app data directory: "},
      {"directory in place of dorvane.db",
       [](const fs::path& home) { fs::create_directories(home / "com.dorvane.app" / "dorvane.db"); },
       "Failed to open database: "},
      {"unusable key database",
       [](const fs::path& home) {
         fs::create_directories(home / "com.dorvane.app");
         // SQLite does not read the header when it opens a file, so 4096 bytes without a valid one
         // come to light at the first access.
         std::ofstream(home / "com.dorvane.app" / "dorvane_crypto.db") << std::string(4096, 'x');
       },
       "Failed to open crypto db: "},
  };
  for (const auto& c : cases) {
    // A new home for each case, so the damage of one does not reach the next.
    TempDir home;
    c.prepare(home.path());
    auto out = run_headless(home.path(), {});
    EXPECT_EQ(out.exit_code, 101) << c.name;
    // The message must be the first thing on the error stream; the cause that follows it is left
    // open.
    EXPECT_EQ(out.err.rfind(c.message, 0), 0u) << c.name << ": " << out.err;
  }
}

}  // namespace
}  // namespace dorvane

namespace dorvane {
namespace {

TEST(Startup, StartupSyncWithoutCredentialsSaysSoAndStaysQuiet) {
  testing::TempDir home;
  // A relay address is set (nothing listens there): what is missing is the account.
  auto out = testing::run_headless(home.path(), {}, {{"DORVANE_RELAY_BASE_URL", "https://127.0.0.1:9"}},
                                   std::chrono::seconds(90), "skipping initial sync\n");
  ASSERT_EQ(out.exit_code, 0) << out.err;
  // Compared as a whole, so an extra line, such as one about a failed connection, would break the
  // test. With no requests sent, the output stream has to stay empty.
  EXPECT_EQ(out.err, "[startup] No credentials saved, skipping initial sync\n");
  EXPECT_EQ(out.out, "");
}

}  // namespace
}  // namespace dorvane
