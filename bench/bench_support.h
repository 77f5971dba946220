// What the benchmarks share: commands called through the real command table on one main
// database, the same work run through plain SQLite, and a reporter that prints each measurement
// beside its baseline with their ratio. A pair is two benchmarks named "<name>/dorvane" and
// "<name>/sqlite".
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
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
#include "db/statement.h"

namespace dorvane::bench {

namespace fs = std::filesystem;

inline void check(const Status& s, const char* what) {
  if (!s) throw std::runtime_error(std::string(what) + ": " + s.error());
}

inline Connection open_main(const fs::path& file) {
  auto conn = open_connection(file);
  if (!conn) throw std::runtime_error(conn.error());
  check(exec_batch(*conn, "PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;"), "pragmas");
  return std::move(*conn);
}

// A list statement as its plain documented form writes it: the ORDER BY without the closing
// tie-break on the id that the commands add for stable paging.
inline std::string without_tie_break(const std::string& sql) {
  auto order = sql.rfind(" ORDER BY ");
  if (order == std::string::npos) return sql;
  static const std::regex kTieBreak(", (\\w+\\.)?id (ASC|DESC)");
  return sql.substr(0, order) + std::regex_replace(sql.substr(order), kTieBreak, "");
}

class Commands {
 public:
  explicit Commands(const fs::path& file) : state_{std::make_shared<Database>(open_main(file))} {
    registry_.manage(state_);
  }

  // The answer's JSON text; a rejected call stops the benchmark.
  std::string call(const std::string& name, const Json& args) {
    const CommandEntry* entry = command_table().find(name);
    std::string text;
    bool ok = false;
    entry->run(CommandCall{name, args}, registry_, ReplyHandle([&](bool good, std::string t) {
                 ok = good;
                 text = std::move(t);
               }));
    if (!ok) throw std::runtime_error(name + ": " + text);
    return text;
  }

  // The statements a call runs, in order, as SQLite's trace reports them (without those the
  // full-text module runs inside them, which all name their tables as 'main'.'...').
  std::vector<std::string> statements_of(const std::string& name, const Json& args) {
    std::vector<std::string> sql;
    sqlite3* handle = state_.db->conn.handle();
    sqlite3_trace_v2(
        handle, SQLITE_TRACE_STMT,
        [](unsigned, void* context, void* stmt, void*) {
          std::string text = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
          if (text.find("'main'.") == std::string::npos)
            static_cast<std::vector<std::string>*>(context)->push_back(text);
          return 0;
        },
        &sql);
    call(name, args);
    sqlite3_trace_v2(handle, 0, nullptr, nullptr);
    return sql;
  }

 private:
  DbState state_;
  StateRegistry registry_;
};

class Raw {
 public:
  explicit Raw(const fs::path& file) {
    if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("open");
  }
  ~Raw() { sqlite3_close(db_); }

  using Value = std::variant<std::nullptr_t, int64_t, std::string, double>;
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
  // column 0 are kept when asked.
  int64_t run(const std::string& sql, const std::vector<Value>& values,
              std::vector<std::string>* first_column = nullptr) {
    sqlite3_stmt* stmt = prepare(sql);
    bind(stmt, values);
    int64_t sum = 0;
    int columns = sqlite3_column_count(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      for (int c = 0; c < columns; ++c) {
        if (sqlite3_column_type(stmt, c) == SQLITE_INTEGER)
          sum += sqlite3_column_int64(stmt, c);
        else
          sum += sqlite3_column_bytes(stmt, c) + (sqlite3_column_text(stmt, c) != nullptr);
      }
      if (first_column) first_column->emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    }
    sqlite3_finalize(stmt);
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
};

// Prints the usual lines, then every measurement beside its baseline with their ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      times_[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
  }
  void print_ratios(std::ostream& out) const {
    out << "\n" << std::left;
    char line[160];
    std::snprintf(line, sizeof line, "%-34s %14s %14s %8s\n", "measurement", "dorvane (ms)", "sqlite (ms)", "ratio");
    out << line;
    for (const auto& [name, time] : times_) {
      auto slash = name.rfind("/dorvane");
      if (slash == std::string::npos) continue;
      std::string base = name.substr(0, slash);
      // "<name>/sqlite" and any further baselines "<name>/sqlite_<what>", each on its own line.
      for (auto raw = times_.lower_bound(base + "/sqlite");
           raw != times_.end() && raw->first.starts_with(base + "/sqlite"); ++raw) {
        if (raw->second <= 0) continue;
        std::string label = base + raw->first.substr(base.size() + 7);
        std::snprintf(line, sizeof line, "%-34s %14.3f %14.3f %7.2fx\n", label.c_str(), time, raw->second,
                      time / raw->second);
        out << line;
      }
    }
  }

 private:
  std::map<std::string, double> times_;  // all in milliseconds (every benchmark here uses that unit)
};

// Runs the registered benchmarks (honouring the usual flags) and prints the ratios after them.
inline void run_with_ratios(int& argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios(std::cout);
  benchmark::Shutdown();
}

}  // namespace dorvane::bench
