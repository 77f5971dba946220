// The fresh main database of the shared fixture with two users, and short ways to look at what
// the commands left behind.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "db/statement.h"
#include "records/json_reader.h"
#include "support/main_db.h"

namespace dorvane::testing {

using Answer = CommandAnswer;

class WorkDb : public ::testing::Test {
 protected:
  WorkDb() {
    exec("INSERT INTO users (id, username, password_hash, display_name) VALUES "
         "('u1', 'ada', 'x', 'Ada Lovelace'), ('u2', 'bob', 'x', 'Bob')");
  }

  Answer call(const std::string& name, const Json& args) { return database.call(name, args); }

  // The answer of a call that must succeed.
  Json ok(const std::string& name, const Json& args) {
    Answer a = call(name, args);
    EXPECT_TRUE(a.ok) << name << " " << args.dump() << ": " << a.text;
    return a.ok ? a.json() : Json();
  }

  void exec(const std::string& sql) {
    auto s = exec_batch(database.conn(), sql);
    ASSERT_TRUE(s.ok()) << s.error() << "\n" << sql;
  }

  // Every row of a query, its values joined by "|" (NULL for a null value).
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> out;
    Statement stmt(database.conn(), sql);
    EXPECT_TRUE(stmt.prepared()) << stmt.prepare_error() << "\n" << sql;
    while (stmt.prepared()) {
      auto r = stmt.step();
      EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
      if (!r.ok() || !*r) break;
      std::string line;
      for (int i = 0; i < sqlite3_column_count(stmt.get()); ++i) {
        const unsigned char* text = sqlite3_column_text(stmt.get(), i);
        line += (i ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
      }
      out.push_back(std::move(line));
    }
    return out;
  }
  std::string one(const std::string& sql) {
    auto r = rows(sql);
    return r.empty() ? "<no row>" : r.front();
  }
  std::string count(const std::string& table, const std::string& where = "1") {
    return one("SELECT COUNT(*) FROM " + table + " WHERE " + where);
  }

  // Every side table at once, to show that a call wrote nothing.
  std::string side_counts() {
    return one(
        "SELECT (SELECT COUNT(*) FROM sync_oplog), (SELECT COUNT(*) FROM sync_tombstones), "
        "(SELECT COUNT(*) FROM activities), (SELECT COUNT(*) FROM search_index)");
  }

  // The change log as "type|id|op|changed_fields|field_values" lines, oldest first.
  std::vector<std::string> ops(const std::string& where = "1") {
    return rows(
        "SELECT entity_type, entity_id, op_type, COALESCE(changed_fields, 'NULL'), COALESCE(field_values, 'NULL') "
        "FROM sync_oplog WHERE " + where + " ORDER BY sequence_id");
  }

  FreshMainDatabase database;
};

}  // namespace dorvane::testing
