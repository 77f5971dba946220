/*
 * Brings up a main database in a temporary folder, runs commands against it on the test's own
 * thread and shows its rows as text. MainDb opens the file and start prepares it;
 * FreshMainDatabase adds the sync bookkeeping and moves the connection into the state the commands
 * receive. TestDb sends its commands through call and checks the answers with test expectations.
 * When a seed folder is set in the environment, call also keeps the command and the log operations
 * it added.
 */
#include "support/main_db.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>

#include "commands/dispatcher.h"
#include "db/statement.h"
#include "records/sync_records.h"
#include "sync/change_tracker.h"

namespace dorvane::testing {

namespace {

// With DORVANE_FUZZ_SEEDS=<folder>, every call the tests make here is kept as a seed of the
// command fuzzer (<folder>/command) and every change-log operation it wrote as a seed of the apply
// fuzzer (<folder>/apply) — see tests/fuzz/make_corpus.sh. Record ids are made at random, so each
// becomes 'x1', the id the fuzzers' databases hold a row of in every table.
void keep_seed(const char* kind, const std::string& text) {
  const char* folder = std::getenv("DORVANE_FUZZ_SEEDS");
  if (folder == nullptr || folder[0] == '\0') return;
  static const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  // The ids are replaced before the text is hashed for the file name, so calls that differ just in
  // their random ids end up as one seed file.
  std::string seed = std::regex_replace(text, uuid, "x1");
  std::filesystem::path dir = std::filesystem::path(folder) / kind;
  std::filesystem::create_directories(dir);
  std::ofstream(dir / std::to_string(std::hash<std::string>{}(seed)), std::ios::binary) << seed;
}

int64_t last_sequence(Connection& conn) {
  // An empty log gives 0, which makes the later "sequence_id > 0" take in everything a first call
  // writes.
  auto last = query_one<int64_t>(conn, "SELECT COALESCE(MAX(sequence_id), 0) FROM sync_oplog");
  return last ? *last : 0;
}

void keep_operations_since(Connection& conn, int64_t after) {
  auto rows = query_all<OplogEntry>(
      conn,
      "SELECT sequence_id, entity_type, entity_id, op_type, changed_fields, field_values, "
      "timestamp, device_id FROM sync_oplog WHERE sequence_id > ?1",
      after);
  if (!rows) return;
  for (const auto& row : *rows)
    if (auto text = sync_op_to_json(to_wire_op(row, "dev-seed"))) keep_seed("apply", *text);
}

}  // namespace

std::vector<std::string> text_rows(Connection& conn, std::string_view sql) {
  std::vector<std::string> out;
  Statement stmt(conn, sql);
  EXPECT_TRUE(stmt.prepared()) << stmt.prepare_error() << "\n" << sql;
  // The expectation records the failure but does not leave the function, so this return keeps the
  // loop from stepping a statement that was not prepared.
  if (!stmt.prepared()) return out;
  for (;;) {
    auto r = stmt.step();
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    if (!r.ok() || !*r) break;
    std::string line;
    for (int i = 0; i < sqlite3_column_count(stmt.get()); ++i) {
      if (i > 0) line += "|";
      // SQLite returns a null pointer for a null value, which tells it from an empty text: the row
      // 1, NULL, '' becomes "1|NULL|".
      const unsigned char* text = sqlite3_column_text(stmt.get(), i);
      line += text ? reinterpret_cast<const char*>(text) : "NULL";
    }
    out.push_back(std::move(line));
  }
  return out;
}

std::string first_row(Connection& conn, std::string_view sql) {
  auto rows = text_rows(conn, sql);
  return rows.empty() ? "<no row>" : rows.front();
}

void exec_sql(Connection& conn, std::string_view sql) {
  auto s = exec_batch(conn, sql);
  // A failed ASSERT leaves this function and not its caller, so the test goes on with its next
  // statement.
  ASSERT_TRUE(s.ok()) << s.error() << "\n" << sql;
}

void MainDb::reopen() {
  conn = Connection();
  auto opened = open_connection(dir.path() / "dorvane.db");
  if (!opened) throw std::runtime_error(opened.error());
  conn = std::move(*opened);
  exec("PRAGMA journal_mode=WAL;");
  // SQLite keeps this setting per connection and not in the file, so each reopen has to turn it on
  // again.
  exec("PRAGMA foreign_keys=ON;");
  exec("PRAGMA synchronous=OFF;");  // durability across power loss is not under test
}

void MainDb::start() {
  auto s = run_main_schema(conn);
  ASSERT_TRUE(s.ok()) << s.error();
  migrate_main_database(conn);
  s = ensure_workspace_keys(conn);
  ASSERT_TRUE(s.ok()) << s.error();
}

FreshMainDatabase::FreshMainDatabase() {
  file_.start();
  if (auto s = ensure_sync_bookkeeping(file_.conn); !s) throw std::runtime_error(s.error());
  // From here on rows have to be reached through conn(), as file_.conn has been moved from.
  state_ = DbState{std::make_shared<Database>(std::move(file_.conn))};
}

CommandAnswer FreshMainDatabase::call(std::string_view command, const nlohmann::json& args) {
  const CommandEntry* entry = command_table().find(command);
  if (entry == nullptr) return {false, fill("Command {} not found", {command})};
  // A worker command's body runs here on the test's thread, as a worker thread would run it; one
  // that answers later (from a task of its own) cannot be waited for here.
  const bool seeding = std::getenv("DORVANE_FUZZ_SEEDS") != nullptr;
  // Read before the command runs, so that just its own operations become seeds: with 41 here and
  // 42 and 43 written by the call, those two are kept.
  int64_t before = seeding ? last_sequence(conn()) : 0;
  if (seeding) keep_seed("command", nlohmann::json{{"cmd", command}, {"args", args}}.dump());
  StateRegistry registry;
  registry.manage(state_);
  // This text remains when the command has not replied by the time run returns.
  CommandAnswer answer{false, "<no answer>"};
  entry->run(CommandCall{std::string(command), args}, registry, ReplyHandle([&answer](bool ok, std::string text) {
               answer = {ok, std::move(text)};
             }));
  if (seeding) keep_operations_since(conn(), before);
  return answer;
}

nlohmann::json TestDb::ok(std::string_view name, const nlohmann::json& args) {
  auto answer = call(name, args);
  EXPECT_TRUE(answer.ok) << name << " " << args.dump() << ": " << answer.text;
  return answer.ok ? answer.json() : nlohmann::json();
}

std::string TestDb::error(std::string_view name, const nlohmann::json& args) {
  auto answer = call(name, args);
  EXPECT_FALSE(answer.ok) << name << " answered " << answer.text;
  return answer.text;
}

std::string TestDb::count(std::string_view table, std::string_view where) {
  std::string sql = "SELECT COUNT(*) FROM " + std::string(table);
  if (!where.empty()) sql += " WHERE " + std::string(where);
  return one(sql);
}

namespace {
constexpr const char* kSideTables[] = {"sync_oplog", "sync_tombstones", "activities", "search_index"};
}

// The places follow the order of kSideTables: "2|0|1|1" means two operations, no tombstones, one
// activity and one search row.
std::string TestDb::side_counts() {
  std::string out;
  for (const char* table : kSideTables) out += (out.empty() ? "" : "|") + count(table);
  return out;
}

int64_t TestDb::side_rows() {
  int64_t sum = 0;
  for (const char* table : kSideTables) sum += row_count(table);
  return sum;
}

std::vector<std::string> TestDb::ops(std::string_view where) {
  // The condition is pasted in after WHERE, so it must not be empty; the default "1" is true for
  // every row.
  return rows("SELECT entity_type, entity_id, op_type, changed_fields, field_values FROM sync_oplog WHERE " +
              std::string(where) + " ORDER BY sequence_id");
}

nlohmann::json TestDb::last_values() {
  // With an empty log, one returns "<no row>", which is not JSON, so parse throws. A null in the
  // column, shown as "NULL", does the same.
  return nlohmann::json::parse(one("SELECT field_values FROM sync_oplog ORDER BY sequence_id DESC LIMIT 1"));
}

}  // namespace dorvane::testing
