// The one test database: a main database file in a temporary folder brought up the way start-up
// does it (MainDb), the same handed to the commands as their DbState (FreshMainDatabase), and the
// fixture the command tests share (TestDb): commands called by name through the real table, and
// short ways to arrange and look at the rows they leave.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/workspace_keys.h"
#include "db/connection.h"
#include "db/migrations.h"
#include "db/schema.h"
#include "db/statement.h"
#include "records/json_reader.h"
#include "support/temp_dir.h"

namespace dorvane::testing {

// Every row of a query on any connection, each as its values joined by "|" (NULL for a null value).
std::vector<std::string> text_rows(Connection& conn, std::string_view sql);

// The first row of a query as text_rows writes it, or "<no row>".
std::string first_row(Connection& conn, std::string_view sql);

// Runs SQL to arrange rows; fails the test with the database's message.
void exec_sql(Connection& conn, std::string_view sql);

struct MainDb {
  TempDir dir;
  Connection conn;

  MainDb() { reopen(); }

  // A new connection to the same file, as a later start of the program has.
  void reopen();

  void exec(std::string_view sql) { exec_sql(conn, sql); }

  // The set-up step's database work: schema script, migrations and seeds, workspace keys.
  void start();

  std::vector<std::string> rows(std::string_view sql) { return text_rows(conn, sql); }
  std::string one(std::string_view sql) { return first_row(conn, sql); }
};

// One answer: ok with the answer's JSON text, or the rejection text.
struct CommandAnswer {
  bool ok = false;
  std::string text;
  nlohmann::json json() const { return nlohmann::json::parse(text); }
};

class FreshMainDatabase {
 public:
  FreshMainDatabase();
  DbState state() const { return state_; }
  // Direct access for arranging and inspecting rows; not while a command runs.
  Connection& conn() { return state_.db->conn; }

  // Runs a command of the command table with this database as `db`, on the caller's thread (a
  // worker command's body too).
  CommandAnswer call(std::string_view command, const nlohmann::json& args = nlohmann::json::object());

 private:
  MainDb file_;  // owns the folder; its connection moves into the state
  DbState state_;
};

// The command tests' fixture; seed_sql arranges the rows a group of tests links to.
class TestDb {
 public:
  explicit TestDb(std::string_view seed_sql = {}) : state(fresh.state()) {
    if (!seed_sql.empty()) exec(seed_sql);
  }

  CommandAnswer call(std::string_view name, const nlohmann::json& args) { return fresh.call(name, args); }

  // The answer's value; fails the test when the call was rejected.
  nlohmann::json ok(std::string_view name, const nlohmann::json& args);

  // The rejection text; fails the test when the call succeeded.
  std::string error(std::string_view name, const nlohmann::json& args);

  Connection& conn() { return fresh.conn(); }
  void exec(std::string_view sql) { exec_sql(conn(), sql); }
  std::vector<std::string> rows(std::string_view sql) { return text_rows(conn(), sql); }
  std::string one(std::string_view sql) { return first_row(conn(), sql); }

  // The number of rows of a table (where the condition holds), as text and as a number.
  std::string count(std::string_view table, std::string_view where = {});
  int64_t row_count(std::string_view table, std::string_view where = {}) { return std::stoll(count(table, where)); }

  // The rows written beside the records (operations, tombstones, activities, search rows), to
  // show that a call wrote none: each table's count, and their sum.
  std::string side_counts();
  int64_t side_rows();

  // The change log as "type|id|op|changed_fields|field_values" lines, oldest first.
  std::vector<std::string> ops(std::string_view where = "1");

  // The field values of the last operation, parsed.
  nlohmann::json last_values();

  FreshMainDatabase fresh;
  const DbState state;
};

}  // namespace dorvane::testing
