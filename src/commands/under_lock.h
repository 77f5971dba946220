// Running a command's body under the database lock: a read as it is, a write inside one
// transaction, so either every row it writes is kept or none is.
#pragma once

#include <utility>

#include "db/connection.h"
#include "db/statement.h"

namespace dorvane {

// Runs a read-only body under the database lock.
template <class F>
auto locked_read(const DbState& db, F&& body) -> decltype(body(std::declval<Connection&>())) {
  auto guard = lock_db(db);
  if (!guard) return guard.take_error();
  return body(guard->conn());
}

// Runs a write body under the database lock and inside one transaction: committed when it answers
// a value, rolled back on an error.
template <class F>
auto locked_write(const DbState& db, F&& body) -> decltype(body(std::declval<Connection&>())) {
  auto guard = lock_db(db);
  if (!guard) return guard.take_error();
  Connection& conn = guard->conn();
  return in_transaction(conn, [&] { return body(conn); });
}

}  // namespace dorvane
