// A main database file in a temporary folder, opened and brought up the way start-up does it.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <string_view>
#include <vector>

#include "crypto/workspace_keys.h"
#include "db/connection.h"
#include "db/migrations.h"
#include "db/schema.h"
#include "db/statement.h"
#include "support/temp_dir.h"

namespace dorvane::testing {

// Every row of a query on any connection, each as its values joined by "|" (NULL for a null value).
inline std::vector<std::string> text_rows(Connection& conn, std::string_view sql) {
  std::vector<std::string> out;
  Statement stmt(conn, sql);
  EXPECT_TRUE(stmt.prepared()) << stmt.prepare_error() << "\n" << sql;
  if (!stmt.prepared()) return out;
  for (;;) {
    auto r = stmt.step();
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    if (!r.ok() || !*r) break;
    std::string line;
    for (int i = 0; i < sqlite3_column_count(stmt.get()); ++i) {
      if (i > 0) line += "|";
      const unsigned char* text = sqlite3_column_text(stmt.get(), i);
      line += text ? reinterpret_cast<const char*>(text) : "NULL";
    }
    out.push_back(std::move(line));
  }
  return out;
}

struct MainDb {
  TempDir dir;
  Connection conn;

  MainDb() { reopen(); }

  // A new connection to the same file, as a later start of the program has.
  void reopen() {
    conn = Connection();
    auto opened = open_connection(dir.path() / "dorvane.db");
    if (!opened) throw std::runtime_error(opened.error());
    conn = std::move(*opened);
    exec("PRAGMA journal_mode=WAL;");
    exec("PRAGMA foreign_keys=ON;");
    exec("PRAGMA synchronous=OFF;");  // durability across power loss is not under test
  }

  void exec(std::string_view sql) {
    auto s = exec_batch(conn, sql);
    ASSERT_TRUE(s.ok()) << s.error() << "\n" << sql;
  }

  // The set-up step's database work: schema script, migrations and seeds, workspace keys.
  void start() {
    auto s = run_main_schema(conn);
    ASSERT_TRUE(s.ok()) << s.error();
    migrate_main_database(conn);
    ensure_workspace_keys(conn);
  }

  // Every row of a query, each as its values joined by "|" (NULL for a null value).
  std::vector<std::string> rows(std::string_view sql) { return text_rows(conn, sql); }

  std::string one(std::string_view sql) {
    auto r = rows(sql);
    return r.empty() ? "<no row>" : r.front();
  }
};

}  // namespace dorvane::testing
