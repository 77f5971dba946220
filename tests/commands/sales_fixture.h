// A fresh main database for the deal, product and invoice commands, with a user, company, contact
// and team member to link to, and ways to look at the rows the commands leave.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "db/connection.h"
#include "db/main_db_fixture.h"
#include "db/statement.h"
#include "platform/result.h"
#include "records/json_reader.h"
#include "support/main_db.h"

namespace dorvane::testing {

class SalesDb {
 public:
  SalesDb() : state(db_.state()) {
    exec(
        "INSERT INTO users (id, username, password_hash, display_name) VALUES ('u1', 'ann', 'x', 'Ann');"
        "INSERT INTO companies (id, name, created_by) VALUES ('co1', 'Acme', 'u1');"
        "INSERT INTO contacts (id, first_name, last_name, created_by) VALUES ('ct1', 'Bo', 'Li', 'u1');"
        "INSERT INTO team_members (id, display_name) VALUES ('tm1', 'Cy');");
  }

  // Arranging and inspecting rows, between command calls.
  void exec(std::string_view sql) {
    auto s = exec_batch(db_.conn(), sql);
    ASSERT_TRUE(s.ok()) << s.error() << "\n" << sql;
  }
  std::vector<std::string> rows(std::string_view sql) { return text_rows(db_.conn(), sql); }
  std::string one(std::string_view sql) {
    auto r = rows(sql);
    return r.empty() ? "<no row>" : r.front();
  }
  int64_t count(std::string_view table) { return std::stoll(one("SELECT COUNT(*) FROM " + std::string(table))); }

  // Rows written beside the records: activities, search rows, operations and tombstones.
  int64_t side_rows() {
    return count("activities") + count("search_index") + count("sync_oplog") + count("sync_tombstones");
  }

  // The change-log operations in order: "type|id|op|changed_fields|field_values".
  std::vector<std::string> ops() {
    return rows(
        "SELECT entity_type, entity_id, op_type, changed_fields, field_values FROM sync_oplog ORDER BY sequence_id");
  }

  // The field values of the last operation, parsed.
  Json last_values() { return Json::parse(one("SELECT field_values FROM sync_oplog ORDER BY sequence_id DESC LIMIT 1")); }

  CommandAnswer call(std::string_view command, const Json& args) { return db_.call(command, args); }

 private:
  FreshMainDatabase db_;

 public:
  const DbState state;
};

// The value of a body's result; fails the test with the error text otherwise.
template <class T>
T ok(Result<T> result) {
  if (!result) throw std::runtime_error("unexpected error: " + result.error());
  return std::move(result).value();
}

inline void ok(Status status) {
  if (!status) throw std::runtime_error("unexpected error: " + status.error());
}

template <class R>
std::string error_of(const R& result) {
  return result.ok() ? std::string("<no error>") : result.error();
}

}  // namespace dorvane::testing
