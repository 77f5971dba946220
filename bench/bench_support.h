// What the benchmarks share: commands called through the real command table on one main
// database, the same work run through plain SQLite, and a reporter that prints each measurement
// beside its baseline with their ratio. A pair is two benchmarks named "<name>/dorvane" and
// "<name>/sqlite".
//
// Every benchmark takes two options of its own besides the library's:
//   --size=N  the number of rows (or operations) its largest table holds (each names its default);
//   --once    each benchmark runs one iteration: the run checks that every pair runs and answers
//             what its baseline answers, without timing anything (the test command runs this).
// Its files live in a temporary folder that is removed however the run ends, failure included.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <ostream>
#include <regex>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "commands/dispatcher.h"
#include "db/list_query.h"
#include "db/migrations.h"
#include "db/schema.h"
#include "db/statement.h"
#include "sync/change_tracker.h"

namespace dorvane::bench {

namespace fs = std::filesystem;

inline void check(const Status& s, const char* what) {
  if (!s) throw std::runtime_error(std::string(what) + ": " + s.error());
}

// The options of one run (see the top of this file).
struct Options {
  int64_t size = 0;
  bool once = false;
};

inline Options& options() {
  static Options o;
  return o;
}

// Reads --size=N and --once out of the arguments (the rest go to the library) into options().
inline Options& take_options(int& argc, char** argv, int64_t default_size) {
  Options& o = options();
  o.size = default_size;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--size=", 7) == 0) {
      char* end = nullptr;
      o.size = std::strtoll(argv[i] + 7, &end, 10);
      if (*end != '\0' || o.size <= 0) throw std::runtime_error(std::string("not a size: ") + argv[i]);
    } else if (std::strcmp(argv[i], "--once") == 0) {
      o.once = true;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return o;
}

// One run's folder under the system's temporary folder, removed with everything in it when the
// run ends: at its end, after a failure, and when it is interrupted or terminated.
class TempFolder {
 public:
  explicit TempFolder(const char* name) {
    std::string pattern = (fs::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder: " + pattern);
    path_ = pattern;
    current() = path_;
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
      std::signal(signal_number, [](int number) {
        std::error_code ignored;
        fs::remove_all(current(), ignored);
        std::_Exit(128 + number);
      });
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
    current().clear();
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  static fs::path& current() {
    static fs::path path;
    return path;
  }
  fs::path path_;
};

// A main database as the program's set-up step makes it: its settings, the schema, the sync
// bookkeeping tables and the migrations with their indexes.
inline Connection open_main(const fs::path& file) {
  auto conn = open_connection(file);
  if (!conn) throw std::runtime_error(conn.error());
  check(exec_batch(*conn, "PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;"), "pragmas");
  check(exec_batch(*conn, kListPageCache), "page cache");
  return std::move(*conn);
}

inline Connection create_main(const fs::path& file) {
  Connection conn = open_main(file);
  check(run_main_schema(conn), "schema");
  check(ensure_sync_bookkeeping(conn), "sync bookkeeping");
  migrate_main_database(conn);
  return conn;
}

// The usual settings of a timed benchmark, or one iteration with --once.
inline benchmark::internal::Benchmark* paced(benchmark::internal::Benchmark* b, double min_time = 0) {
  b->Unit(benchmark::kMillisecond)->UseRealTime();
  if (options().once)
    b->Iterations(1);
  else if (min_time > 0)
    b->MinTime(min_time);
  return b;
}

// A list statement as its plain documented form writes it: the ORDER BY without the closing
// tie-break on the id that the commands add for stable paging.
inline std::string without_tie_break(const std::string& sql) {
  auto order = sql.rfind(" ORDER BY ");
  if (order == std::string::npos) return sql;
  static const std::regex kTieBreak(", (\\w+\\.)?id (ASC|DESC)");
  return sql.substr(0, order) + std::regex_replace(sql.substr(order), kTieBreak, "");
}

// A value bound to a statement, as stored.
using Value = std::variant<std::nullptr_t, int64_t, std::string, double>;

// One statement a call ran: its text and the values bound to its parameters ?1, ?2, ... in order.
struct Traced {
  std::string sql;
  std::vector<Value> values;
};

// The values bound to sql's numbered parameters, read from the text SQLite expands them into
// (the same text with each parameter written as a literal).
inline std::vector<Value> bound_values(const std::string& sql, const std::string& expanded) {
  std::vector<Value> values;
  std::size_t j = 0;
  auto fault = [&] { return std::runtime_error("cannot read the bound values of: " + sql); };
  for (std::size_t i = 0; i < sql.size();) {
    if (sql[i] == '\'') {  // a literal of the statement itself, the same in both texts
      std::size_t end = sql.find('\'', i + 1);
      while (end != std::string::npos && end + 1 < sql.size() && sql[end + 1] == '\'') end = sql.find('\'', end + 2);
      if (end == std::string::npos) throw fault();
      if (expanded.compare(j, end + 1 - i, sql, i, end + 1 - i) != 0) throw fault();
      j += end + 1 - i;
      i = end + 1;
      continue;
    }
    if (sql[i] != '?') {
      if (j >= expanded.size() || expanded[j] != sql[i]) throw fault();
      ++i, ++j;
      continue;
    }
    std::size_t digits = i + 1;
    while (digits < sql.size() && std::isdigit(static_cast<unsigned char>(sql[digits]))) ++digits;
    const std::size_t number = digits > i + 1 ? std::stoul(sql.substr(i + 1, digits - i - 1)) : values.size() + 1;
    i = digits;
    Value value;
    if (expanded.compare(j, 4, "NULL") == 0) {
      j += 4;
    } else if (expanded[j] == '\'') {
      std::string text;
      for (++j;; ++j) {
        if (j >= expanded.size()) throw fault();
        if (expanded[j] == '\'') {
          if (j + 1 < expanded.size() && expanded[j + 1] == '\'') {
            text += '\'';
            ++j;
            continue;
          }
          ++j;
          break;
        }
        text += expanded[j];
      }
      value = std::move(text);
    } else {
      std::size_t end = j;
      while (end < expanded.size() && std::strchr("+-.0123456789eE", expanded[end]) != nullptr) ++end;
      const std::string number_text = expanded.substr(j, end - j);
      if (number_text.empty()) throw fault();
      if (number_text.find_first_of(".eE") == std::string::npos)
        value = int64_t{std::stoll(number_text)};
      else
        value = std::stod(number_text);
      j = end;
    }
    if (values.size() < number) values.resize(number);
    values[number - 1] = std::move(value);
  }
  return values;
}

class Commands {
 public:
  explicit Commands(const fs::path& file) : state_{std::make_shared<Database>(open_main(file))} {
    registry_.manage(state_);
  }

  // The answer's JSON text; a rejected call stops the benchmark.
  std::string call(const std::string& name, const Json& args) {
    const CommandEntry* entry = command_table().find(name);
    if (entry == nullptr) throw std::runtime_error("no command " + name);
    std::string text;
    bool ok = false;
    entry->run(CommandCall{name, args}, registry_, ReplyHandle([&](bool good, std::string t) {
                 ok = good;
                 text = std::move(t);
               }));
    if (!ok) throw std::runtime_error(name + ": " + text);
    return text;
  }

  // The statements a call runs, in order, with their bound values, as SQLite's trace reports
  // them (without those the full-text module runs inside them, which all name their tables as
  // 'main'.'...').
  std::vector<Traced> statements_of(const std::string& name, const Json& args) {
    std::vector<Traced> traced;
    sqlite3* handle = state_.db->conn.handle();
    sqlite3_trace_v2(
        handle, SQLITE_TRACE_STMT,
        [](unsigned, void* context, void* p, void*) {
          auto* stmt = static_cast<sqlite3_stmt*>(p);
          std::string text = sqlite3_sql(stmt);
          if (text.find("'main'.") != std::string::npos) return 0;
          char* expanded = sqlite3_expanded_sql(stmt);
          std::string with_values = expanded != nullptr ? expanded : "";
          sqlite3_free(expanded);
          auto* out = static_cast<std::vector<Traced>*>(context);
          out->push_back({text, bound_values(text, with_values)});
          return 0;
        },
        &traced);
    try {
      call(name, args);
    } catch (...) {
      sqlite3_trace_v2(handle, 0, nullptr, nullptr);
      throw;
    }
    sqlite3_trace_v2(handle, 0, nullptr, nullptr);
    return traced;
  }

 private:
  DbState state_;
  StateRegistry registry_;
};

class Raw {
 public:
  // With the page cache of the program's own connection, so that neither side reads pages from
  // the file again that the other keeps.
  explicit Raw(const fs::path& file) {
    if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("open");
    exec(kListPageCache);
  }
  ~Raw() {
    for (auto& [sql, stmt] : prepared_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
  }

  using Value = bench::Value;
  using Row = std::vector<Value>;

  void exec(const std::string& sql) {
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db_));
  }

  // Every row of a query with its values as stored.
  std::vector<Row> read(const std::string& sql) {
    sqlite3_stmt* stmt = prepare(sql);
    std::vector<Row> rows;
    int columns = sqlite3_column_count(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      Row row;
      for (int c = 0; c < columns; ++c) {
        switch (sqlite3_column_type(stmt, c)) {
          case SQLITE_INTEGER:
            row.emplace_back(int64_t{sqlite3_column_int64(stmt, c)});
            break;
          case SQLITE_FLOAT:
            row.emplace_back(sqlite3_column_double(stmt, c));
            break;
          case SQLITE_NULL:
            row.emplace_back(nullptr);
            break;
          default:
            row.emplace_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                                         static_cast<std::size_t>(sqlite3_column_bytes(stmt, c))));
        }
      }
      rows.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return rows;
  }

  // One prepared statement run once per row, each row's values bound in order.
  void write(const std::string& sql, const std::vector<Row>& rows) {
    sqlite3_stmt* stmt = prepare(sql);
    for (const auto& row : rows) {
      bind(stmt, row);
      if (sqlite3_step(stmt) != SQLITE_DONE) throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
      sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
  }

  // Runs one statement with the values bound and reads every column of every row; the ids in
  // column 0 are kept when asked. Each text is prepared once, as the program's statement cache
  // prepares a command's: preparing the task query alone took ten times a small page.
  int64_t run(const std::string& sql, const std::vector<Value>& values,
              std::vector<std::string>* first_column = nullptr) {
    sqlite3_stmt*& stmt = prepared_[sql];
    if (stmt == nullptr) stmt = prepare(sql);
    bind(stmt, values);
    int64_t sum = 0;
    int columns = sqlite3_column_count(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      // Each value read in its stored form: asking a number for its text would make SQLite format it.
      for (int c = 0; c < columns; ++c) {
        switch (sqlite3_column_type(stmt, c)) {
          case SQLITE_INTEGER:
            sum += sqlite3_column_int64(stmt, c);
            break;
          case SQLITE_FLOAT:
            sum += static_cast<int64_t>(sqlite3_column_double(stmt, c));
            break;
          case SQLITE_NULL:
            break;
          default:
            sum += sqlite3_column_bytes(stmt, c) + (sqlite3_column_text(stmt, c) != nullptr);
        }
      }
      if (first_column) {
        const unsigned char* first = sqlite3_column_text(stmt, 0);
        first_column->emplace_back(first != nullptr ? reinterpret_cast<const char*>(first) : "");
      }
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return sum;
  }

 private:
  sqlite3_stmt* prepare(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db_));
    return stmt;
  }
  static void bind(sqlite3_stmt* stmt, const std::vector<Value>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      int index = static_cast<int>(i) + 1;
      if (auto* s = std::get_if<std::string>(&values[i]))
        sqlite3_bind_text(stmt, index, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
      else if (auto* n = std::get_if<int64_t>(&values[i]))
        sqlite3_bind_int64(stmt, index, *n);
      else if (auto* d = std::get_if<double>(&values[i]))
        sqlite3_bind_double(stmt, index, *d);
      else
        sqlite3_bind_null(stmt, index);
    }
  }
  sqlite3* db_ = nullptr;
  std::map<std::string, sqlite3_stmt*> prepared_;
};

// The counter a baseline sets when its work runs in another process (a program it starts).
inline constexpr const char* kInChildProcess = "in_child_process";

// Prints the usual lines, then every measurement beside its baseline with their ratio (of the
// medians, when the benchmarks are repeated), in wall time and in the time the process spent on a
// processor (on a busy machine the wall time also holds the waits for a free one; both run
// single-threaded).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred) {
        failed_ = true;
        continue;
      }
      // With --benchmark_repetitions the median of the repetitions stands for the benchmark.
      const std::string& name = run.run_name.function_name;
      const bool in_child = run.counters.count(kInChildProcess) > 0;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        medians_[name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime(), in_child};
      else if (run.run_type == Run::RT_Iteration && !medians_.count(name))
        times_[name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime(), in_child};
    }
    for (const auto& [name, time] : medians_) times_[name] = time;
  }
  bool failed() const { return failed_; }
  void print_ratios(std::ostream& out) const {
    out << "\n" << std::left;
    char line[200];
    std::snprintf(line, sizeof line, "%-34s %14s %14s %8s %12s %12s %8s\n", "measurement", "dorvane (ms)",
                  "sqlite (ms)", "ratio", "cpu dorvane", "cpu sqlite", "ratio");
    out << line;
    for (const auto& [name, time] : times_) {
      auto slash = name.rfind("/dorvane");
      if (slash == std::string::npos) continue;
      std::string base = name.substr(0, slash);
      // "<name>/sqlite" and any further baselines "<name>/sqlite_<what>", each on its own line.
      for (auto raw = times_.lower_bound(base + "/sqlite");
           raw != times_.end() && raw->first.starts_with(base + "/sqlite"); ++raw) {
        if (raw->second.real <= 0) continue;
        std::string label = base + raw->first.substr(base.size() + 7);
        // A baseline run in a child process spends its processor time there, where this process's
        // clock does not see it: only its wall time compares.
        if (raw->second.in_child_process || raw->second.cpu <= 0) {
          std::snprintf(line, sizeof line, "%-34s %14.3f %14.3f %7.2fx %12s %12s %8s\n", label.c_str(), time.real,
                        raw->second.real, time.real / raw->second.real, "-", "-", "-");
          out << line;
          continue;
        }
        std::snprintf(line, sizeof line, "%-34s %14.3f %14.3f %7.2fx %12.3f %12.3f %7.2fx\n", label.c_str(), time.real,
                      raw->second.real, time.real / raw->second.real, time.cpu, raw->second.cpu,
                      time.cpu / raw->second.cpu);
        out << line;
      }
    }
  }

 private:
  struct Times {
    double real = 0;
    double cpu = 0;
    bool in_child_process = false;
  };
  std::map<std::string, Times> times_;  // all in milliseconds (every benchmark here uses that unit)
  std::map<std::string, Times> medians_;
  bool failed_ = false;
};

// Runs the registered benchmarks (honouring the usual flags) and prints the ratios after them.
// A benchmark that throws ends the run with its exception; one that reports an error fails it.
inline void run_with_ratios(int& argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) throw std::runtime_error("unknown arguments");
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios(std::cout);
  benchmark::Shutdown();
  if (reporter.failed()) throw std::runtime_error("a benchmark reported an error");
}

// The body of a benchmark's main: the exit code, with the reason of a failure printed.
template <class F>
int run_main(const char* name, F&& body) {
  try {
    body();
    return 0;
  } catch (const std::exception& e) {
    std::cerr << name << ": " << e.what() << "\n";
    return 1;
  }
}

}  // namespace dorvane::bench
