// Contacts at 100,000 records (--size=N) with their child rows: a list page, a list search, a full-view page,
// the global search and a CSV import of 100,000 rows, each through the command table, beside the
// same work through plain SQLite: the very statements the command ran (captured from SQLite's
// statement trace) with the same values bound, and the sqlite3 shell's .import of the same file.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>

#include "bench_support.h"
#include "db/migrations.h"
#include "db/schema.h"
#include "db/statement.h"
#include "platform/data_dir.h"
#include "sync/change_tracker.h"

// Builds a contacts database and a CSV file in a temporary folder, then times commands on them
// beside plain SQLite doing the same work. The read pairs share one database: the plain half first
// runs the command once under SQLite's trace, outside the timed loop, and then replays the
// captured SQL with the captured values. The import benchmarks each write to new database files.
// The plain import replays rows read back from the file that the command import left behind, so
// the command import has to run first. Registration order gives that order.
extern char** environ;

namespace dorvane {
namespace {

using namespace dorvane::bench;
using Clock = std::chrono::steady_clock;

// The number of contacts in the database, of data rows in the CSV file, and the count an import
// has to report. main replaces it with --size before any data is generated, and take_options
// rejects zero and negative sizes.
int64_t g_contacts = 100000;

// These four paths are set in main once the temporary folder exists. The benchmark bodies read
// them when they run, not when they are registered.
fs::path g_dir;    // everything the run writes
fs::path g_data;   // the main database with the contacts
fs::path g_empty;  // a main database with its schema and one user, copied for each import
fs::path g_csv;    // the file both imports read

// The user u1 is the creator named by each generated company and contact, and the userId that
// csv_import is called with, so both databases need it.
void create_with_user(const fs::path& file) {
  Connection conn = create_main(file);
  check(exec_batch(
            conn, "INSERT INTO users (id, username, password_hash, display_name) VALUES ('u1', 'bench', 'x', 'Bench')"),
        "user");
}

// The contacts with one phone, e-mail address and postal address each, a social profile for every
// second one, a company link each, and their search rows; generated inside SQLite so it is quick.
void fill_contacts(const fs::path& file) {
  // The schema is already there from create_with_user, so the file is reopened with its settings
  // and nothing is created again.
  Connection conn = open_main(file);
  std::string rows = R"SQL(
BEGIN;
CREATE TEMP TABLE first_names (k INTEGER PRIMARY KEY, name TEXT);
INSERT INTO first_names (name) VALUES ('Ann'),('Bob'),('Cara'),('Dan'),('Eve'),('Finn'),('Gus'),('Hana'),('Ivo'),
  ('Jana'),('Karl'),('Lena'),('Mats'),('Nina'),('Omar'),('Pia'),('Quinn'),('Rosa'),('Sven'),('Tara'),('Uma'),('Vik'),
  ('Wen'),('Xena'),('Yan'),('Zoe'),('Joanna'),('Peter'),('Petra'),('José'),('Mia'),('Leo'),('Ida'),('Noah'),('Ella'),
  ('Liam'),('Alma'),('Theo'),('Iris'),('Otto');
CREATE TEMP TABLE last_names (k INTEGER PRIMARY KEY, name TEXT);
INSERT INTO last_names (name) VALUES ('Smith'),('Jones'),('Berg'),('Lee'),('Moe'),('Novak'),('Ruiz'),('Kim'),('Diaz'),
  ('Hall'),('Young'),('King'),('Wright'),('Lopez'),('Hill'),('Scott'),('Green'),('Adams'),('Baker'),('Nelson'),
  ('Carter'),('Mitchell'),('Perez'),('Roberts'),('Turner'),('Phillips'),('Campbell'),('Parker'),('Evans'),('Edwards'),
  ('Collins'),('Stewart'),('Sanchez'),('Morris'),('Rogers'),('Reed'),('Cook'),('Morgan'),('Bell'),('Murphy'),
  ('Bailey'),('Rivera'),('Cooper'),('Richardson'),('Cox'),('Howard'),('Ward'),('Torres'),('Peterson'),('Gray');
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999)
INSERT INTO companies (id, name, domain, industry, city, created_by, workspace_id, created_at, updated_at)
  SELECT printf('c0000000-0000-4000-8000-%012d', i), 'Company ' || i, 'company' || i || '.com', 'Industry ' || (i % 20),
         'City ' || (i % 100), 'u1', 'default', '2024-01-01 00:00:00', '2024-01-01 00:00:00' FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < @last)
INSERT INTO contacts (id, first_name, last_name, email, phone, job_title, city, created_by, workspace_id, created_at,
                      updated_at)
  SELECT printf('%08x-0000-4000-8000-%012d', i, i), f.name, l.name, lower(f.name) || '.' || lower(l.name) || i || '@example.com',
         '555-' || i, 'Engineer', 'City ' || (i % 100), 'u1', 'default', '2024-01-01 00:00:00', '2024-01-01 00:00:00'
  FROM n JOIN temp.first_names f ON f.k = 1 + i % 40 JOIN temp.last_names l ON l.k = 1 + (i / 40) % 50;
INSERT INTO contact_phones (id, contact_id, phone_number, country_code, phone_type, is_primary, created_at, updated_at)
  SELECT 'p' || id, id, phone, '+1', 'mobile', 1, created_at, created_at FROM contacts;
INSERT INTO contact_emails (id, contact_id, email, email_type, is_primary, created_at, updated_at)
  SELECT 'e' || id, id, email, 'work', 1, created_at, created_at FROM contacts;
INSERT INTO contact_socials (id, contact_id, platform, url, created_at, updated_at)
  SELECT 's' || id, id, 'linkedin', 'https://linkedin.com/in/' || id, created_at, created_at FROM contacts
  WHERE rowid % 2 = 0;
INSERT INTO contact_addresses (id, contact_id, address_type, street, city, state, postal_code, country, is_primary,
                               created_at, updated_at)
  SELECT 'a' || id, id, 'work', rowid || ' Main Street', city, NULL, '0150', 'Norway', 1, created_at, created_at
  FROM contacts;
INSERT INTO contact_company (contact_id, company_id, role)
  SELECT id, printf('c0000000-0000-4000-8000-%012d', rowid % 1000), 'Staff' FROM contacts;
INSERT INTO search_index (entity_type, entity_id, title, body)
  SELECT 'contact', id, first_name || ' ' || last_name, email FROM contacts;
INSERT INTO search_index (entity_type, entity_id, title, body) SELECT 'company', id, name, domain FROM companies;
COMMIT;
ANALYZE;
)SQL";
  // The recursive counter starts at 0, so the last number is one less than the count: 100,000
  // contacts run from 0 to 99,999, and a size of 1 yields just contact 0.
  const std::string last = std::to_string(g_contacts - 1);
  // The 5 is the length of "@last", which occurs once in the script. The company counter has a
  // fixed end of 999 and does not grow with --size.
  rows.replace(rows.find("@last"), 5, last);
  check(exec_batch(conn, rows), "contacts");
}

void write_csv(const fs::path& file) {
  std::ofstream out(file, std::ios::binary);
  out << "first_name,last_name,email,phone,job_title,city\n";
  for (int64_t i = 0; i < g_contacts; ++i)
    out << "First" << i << ",Last" << i % 977 << ",first" << i << "@example.com,555-" << i
        << ",\"Engineer, senior\",City " << i % 100 << "\n";
}

// --- measurements ------------------------------------------------------------------------------

// A list command against its page statement as written without the tie-break on the id.
void list_pair(const char* name, const char* command, Json args) {
  // The arguments are captured by value because the body runs long after list_pair has returned.
  paced(
      benchmark::RegisterBenchmark((std::string(name) + "/dorvane").c_str(), [command, args](benchmark::State& state) {
        // The connection is opened before the loop, so opening it is not part of the measurement.
        Commands commands(g_data);
        for (auto _ : state) benchmark::DoNotOptimize(commands.call(command, args));
      }));
  paced(benchmark::RegisterBenchmark((std::string(name) + "/sqlite").c_str(), [command, args](benchmark::State& state) {
    // The temporary Commands is gone at the end of this statement, before Raw opens the file. The
    // first traced statement is taken as the page query; at(0) throws if the call ran none.
    const Traced page = Commands(g_data).statements_of(command, args).at(0);
    const std::string sql = without_tie_break(page.sql);
    Raw raw(g_data);
    // Raw keeps the prepared statement by its text, so the first iteration prepares it and later
    // ones just bind and step.
    for (auto _ : state) benchmark::DoNotOptimize(raw.run(sql, page.values));
  }));
}

void full_view_pair() {
  const Json args = {{"limit", 500}, {"sortBy", "last_name"}, {"sortDir", "asc"}};
  paced(benchmark::RegisterBenchmark("full_view_page/dorvane", [args](benchmark::State& state) {
    Commands commands(g_data);
    for (auto _ : state) benchmark::DoNotOptimize(commands.call("list_contacts_full", args));
  }));
  paced(benchmark::RegisterBenchmark("full_view_page/sqlite", [args](benchmark::State& state) {
    auto sql = Commands(g_data).statements_of("list_contacts_full", args);
    // The replay below assumes one page query followed by four queries that each take the page's
    // ids. If the command comes to run another number of statements, the benchmark stops here
    // instead of comparing different work.
    if (sql.size() != 5) throw std::runtime_error("the full view ran " + std::to_string(sql.size()) + " statements");
    const std::string page = without_tie_break(sql[0].sql);
    Raw raw(g_data);
    for (auto _ : state) {
      std::vector<std::string> ids;
      // The ids are collected anew in each iteration, since the queries that follow depend on them
      // and building their argument belongs to the work compared.
      int64_t sum = raw.run(page, sql[0].values, &ids);
      std::string array = "[";
      // The array holds more than its opening bracket once an id has been added, which decides
      // whether a comma is due: the ids a and b give ["a","b"].
      for (const auto& id : ids) array += (array.size() > 1 ? ",\"" : "\"") + id + "\"";
      array += "]";
      // The freshly built array is bound as the single parameter, in place of the value captured
      // from the trace.
      for (std::size_t i = 1; i < sql.size(); ++i) sum += raw.run(sql[i].sql, {array});
      benchmark::DoNotOptimize(sum);
    }
  }));
}

void global_search_pair() {
  // Smith is the first last name, so it falls to 40 contacts in every full 2,000, or 2,000
  // contacts at the default size.
  const Json args = {{"query", "smith"}};
  paced(benchmark::RegisterBenchmark("global_search/dorvane", [args](benchmark::State& state) {
    Commands commands(g_data);
    for (auto _ : state) benchmark::DoNotOptimize(commands.call("global_search", args));
  }));
  // The captured statement is replayed unchanged here; the list pairs strip the tie-break first.
  paced(benchmark::RegisterBenchmark("global_search/sqlite", [args](benchmark::State& state) {
    const Traced search = Commands(g_data).statements_of("global_search", args).at(0);
    Raw raw(g_data);
    for (auto _ : state) benchmark::DoNotOptimize(raw.run(search.sql, search.values));
  }));
}

// Starts a program found through PATH and waits for it to end. Answers its exit code, or -1 when
// it could not be started or was ended by a signal, so a caller can treat anything but 0 as
// failure.
int run_process(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // The pointers refer to the strings in args, which outlive the call; the null pointer added
  // after them marks the end of the list.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The tables an import writes, each read back whole and written again by the raw baseline.
constexpr const char* kImportTables[] = {"contacts", "sync_oplog", "activities", "sync_field_versions"};

// The rows the first command import wrote, to be written again raw.
fs::path g_imported;

void csv_import_pair() {
  benchmark::RegisterBenchmark(
      "csv_import/dorvane",
      [](benchmark::State& state) {
        int round = 0;
        for (auto _ : state) {
          // Copying the empty database, opening it and building the mappings are kept out of the
          // measured time.
          state.PauseTiming();
          fs::path file = g_dir / ("import" + std::to_string(round++) + ".db");
          fs::copy_file(g_empty, file, fs::copy_options::overwrite_existing);
          Commands commands(file);
          remember_chosen_file(g_csv);
          // The column index is the array's size before each push, so first_name gets 0 and city
          // gets 5, matching the header that write_csv writes.
          Json mappings = Json::array();
          for (const char* field : {"first_name", "last_name", "email", "phone", "job_title", "city"})
            mappings.push_back({{"csv_column", mappings.size()}, {"crm_field", field}});
          state.ResumeTiming();
          auto answer = Json::parse(commands.call(
              "csv_import",
              {{"filePath", g_csv.string()}, {"entityType", "contact"}, {"mappings", mappings}, {"userId", "u1"}}));
          // A partial import would be quicker and spoil the comparison, so the reported count has
          // to equal the number of CSV rows. The message keeps the first 200 characters of the
          // answer.
          if (answer["imported"] != g_contacts) throw std::runtime_error("import: " + answer.dump().substr(0, 200));
          // The first import's file is kept as the source of rows for the plain half.
          if (g_imported.empty()) g_imported = file;
        }
      })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(1);
  // The very rows the import wrote (record, change-log operation, activity, search row, version
  // rows), written with one prepared statement per table in one transaction.
  benchmark::RegisterBenchmark(
      "csv_import/sqlite",
      [](benchmark::State& state) {
        // Reached with an empty path when a filter leaves out the command import, since there are
        // then no rows to replay.
        if (g_imported.empty()) throw std::runtime_error("the command import ran first");
        std::vector<std::pair<std::string, std::vector<Raw::Row>>> tables;
        {
          // The inner scope closes this connection before the timed loop starts; the rows stay in
          // memory, so reading them is not measured.
          Raw source(g_imported);
          for (const char* table : kImportTables) {
            auto rows = source.read(std::string("SELECT * FROM ") + table);
            std::string sql = std::string("INSERT INTO ") + table + " VALUES (";
            // One placeholder per column of the first row, so three columns give "VALUES (?, ?,
            // ?)". SELECT * returns the columns in table order, which an INSERT without a column
            // list expects. at(0) throws if the import left the table empty.
            for (std::size_t i = 0; i < rows.at(0).size(); ++i) sql += i == 0 ? "?" : ", ?";
            tables.emplace_back(sql + ")", std::move(rows));
          }
          tables.emplace_back("INSERT INTO search_index (entity_type, entity_id, title, body) VALUES (?, ?, ?, ?)",
                              source.read("SELECT entity_type, entity_id, title, body FROM search_index"));
        }
        int round = 0;
        for (auto _ : state) {
          state.PauseTiming();
          fs::path file = g_dir / ("raw" + std::to_string(round++) + ".db");
          fs::copy_file(g_empty, file, fs::copy_options::overwrite_existing);
          Raw raw(file);
          // The import's own settings: its page cache and its temporary storage in memory.
          raw.exec(
              "PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; PRAGMA cache_size = -262144; "
              "PRAGMA temp_store = MEMORY;");
          state.ResumeTiming();
          // One transaction around all tables; without it each inserted row would be a commit of
          // its own.
          raw.exec("BEGIN");
          for (const auto& [sql, rows] : tables) raw.write(sql, rows);
          raw.exec("COMMIT");
        }
      })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(1);
  benchmark::RegisterBenchmark(
      "csv_import/sqlite_shell_import",
      [](benchmark::State& state) {
        int round = 0;
        // Nothing is paused here: starting the shell and creating the new database count towards
        // its time. The table people does not exist yet, so the shell makes it from the CSV
        // header.
        for (auto _ : state) {
          fs::path file = g_dir / ("plain" + std::to_string(round++) + ".db");
          if (run_process({"sqlite3", file.string(), ".import --csv " + g_csv.string() + " people"}) != 0)
            throw std::runtime_error("sqlite3 .import failed");
        }
        // Tells the reporter to print dashes in the processor columns. The line is labelled
        // csv_import_shell_import, the pair's name plus what follows "/sqlite".
        state.counters[kInChildProcess] = 1;
      })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(1);
}

}  // namespace
}  // namespace dorvane

int main(int argc, char** argv) {
  using namespace dorvane;
  using namespace dorvane::bench;
  return run_main("contacts_bench", [&] {
    // Has to come before registration, since paced reads the --once option then, and before the
    // library sees the arguments, since --size and --once are taken out of them here.
    g_contacts = take_options(argc, argv, 100000).size;
    // Lives to the end of this lambda, past the last benchmark, and is removed on an exception
    // too.
    TempFolder folder("dorvane-contacts");
    g_dir = folder.path();
    g_data = g_dir / "contacts.db";
    g_empty = g_dir / "empty.db";
    g_csv = g_dir / "contacts.csv";
    auto started = Clock::now();
    // The empty database is made apart from the filled one so that the imports start with no
    // contacts.
    create_with_user(g_empty);
    create_with_user(g_data);
    fill_contacts(g_data);
    write_csv(g_csv);
    std::chrono::duration<double> took = Clock::now() - started;
    std::cerr << "dataset: " << g_contacts << " contacts with their child rows and a " << g_contacts << "-row file in "
              << took.count() << " s\n";

    // The benchmarks run in the order they are registered, and list_pair registers the command
    // half first.
    list_pair("list_page", "list_contacts", {{"limit", 100}, {"offset", 0}});
    list_pair("list_search", "list_contacts", {{"search", "ann"}, {"limit", 100}});
    full_view_pair();
    global_search_pair();
    csv_import_pair();

    run_with_ratios(argc, argv);
  });
}
