// The contact tests' view of a fresh main database: commands called by name with JSON arguments
// through the real table (FreshMainDatabase), plus short ways to look at the rows they wrote.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "db/statement.h"
#include "records/json_reader.h"
#include "db/main_db_fixture.h"
#include "support/main_db.h"

namespace dorvane::testing {

class CommandDb {
 public:
  static constexpr const char* kUser = "user-1";

  CommandDb() { exec("INSERT INTO users (id, username, password_hash, display_name) VALUES ('user-1', 'ann', 'x', 'Ann')"); }

  CommandAnswer call(const std::string& name, const Json& args) { return fresh.call(name, args); }

  // The answer's value; fails the test when the call was rejected.
  Json ok(const std::string& name, const Json& args) {
    auto answer = call(name, args);
    EXPECT_TRUE(answer.ok) << name << ": " << answer.text;
    return answer.ok ? answer.json() : Json();
  }

  // The rejection text; fails the test when the call succeeded.
  std::string error(const std::string& name, const Json& args) {
    auto answer = call(name, args);
    EXPECT_FALSE(answer.ok) << name << " answered " << answer.text;
    return answer.text;
  }

  Connection& conn() { return fresh.conn(); }

  void exec(const std::string& sql) {
    auto s = exec_batch(conn(), sql);
    ASSERT_TRUE(s.ok()) << s.error() << "\n" << sql;
  }

  // Every row of a query, its values joined by "|" (NULL for a null value).
  std::vector<std::string> rows(const std::string& sql) { return text_rows(conn(), sql); }

  std::string one(const std::string& sql) {
    auto r = rows(sql);
    return r.empty() ? "<no row>" : r.front();
  }

  std::string count(const std::string& table_and_condition) { return one("SELECT count(*) FROM " + table_and_condition); }

  FreshMainDatabase fresh;
};

}  // namespace dorvane::testing
