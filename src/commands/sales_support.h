// Small pieces shared by the deal, product and invoice commands.
#pragma once

#include <optional>
#include <utility>

#include "db/connection.h"
#include "db/statement.h"
#include "records/json_reader.h"

namespace dorvane {

// Runs a write command's body under the database lock and inside one transaction: either every
// row it writes (record, activity, search row, change-log operation) is kept, or none is.
template <class F>
auto locked_write(const DbState& db, F&& body) -> decltype(body(std::declval<Connection&>())) {
  auto guard = lock_db(db);
  if (!guard) return guard.take_error();
  Connection& conn = guard->conn();
  return in_transaction(conn, [&] { return body(conn); });
}

// Runs a read-only body under the database lock.
template <class F>
auto locked_read(const DbState& db, F&& body) -> decltype(body(std::declval<Connection&>())) {
  auto guard = lock_db(db);
  if (!guard) return guard.take_error();
  return body(guard->conn());
}

}  // namespace dorvane
