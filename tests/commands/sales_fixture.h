// The deal, product and invoice tests' database: the shared fixture with a user, company, contact
// and team member to link to; and the values of bodies called directly.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "db/connection.h"
#include "db/statement.h"
#include "platform/result.h"
#include "records/json_reader.h"
#include "support/main_db.h"

namespace dorvane::testing {

class SalesDb : public TestDb {
 public:
  SalesDb()
      : TestDb(
            "INSERT INTO users (id, username, password_hash, display_name) VALUES ('u1', 'ann', 'x', 'Ann');"
            "INSERT INTO companies (id, name, created_by) VALUES ('co1', 'Acme', 'u1');"
            "INSERT INTO contacts (id, first_name, last_name, created_by) VALUES ('ct1', 'Bo', 'Li', 'u1');"
            "INSERT INTO team_members (id, display_name) VALUES ('tm1', 'Cy');") {}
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
