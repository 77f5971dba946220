// The statement helpers: bind, step, read rows. A query either answers every row or fails with the
// database's message — a list never answers part of a result. Rows are read by position in the
// order of the SELECT; a record row reads its fields in declaration order.
#pragma once

#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "db/connection.h"
#include "platform/result.h"
#include "records/record.h"

namespace dorvane {

using Blob = std::vector<uint8_t>;
inline constexpr const char* kNoRows = "Query returned no rows";

// Runs a script of several statements (schema, migrations).
Status exec_batch(Connection& conn, std::string_view sql);

// A prepared statement borrowed from the connection's cache for one use.
class Statement {
 public:
  Statement(Connection& conn, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool prepared() const { return stmt_ != nullptr; }
  const std::string& prepare_error() const { return error_; }
  sqlite3_stmt* get() const { return stmt_; }
  Connection& conn() const { return *conn_; }

  template <class... A>
  Status bind_all(const A&... params) {
    int index = 1;
    Status status;
    ((status = status.ok() ? bind(index++, params) : status), ...);
    return status;
  }

  // SQLITE_ROW → true, SQLITE_DONE → false, anything else → the database's message.
  Result<bool> step();

  Status bind(int index, std::nullptr_t);
  Status bind(int index, int64_t value);
  Status bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
  Status bind(int index, uint32_t value) { return bind(index, static_cast<int64_t>(value)); }
  Status bind(int index, bool value) { return bind(index, static_cast<int64_t>(value ? 1 : 0)); }
  Status bind(int index, double value);
  Status bind(int index, std::string_view value);
  Status bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  Status bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Status bind(int index, const Blob& value);
  template <class T>
  Status bind(int index, const std::optional<T>& value) {
    if (!value) return bind(index, nullptr);
    return bind(index, *value);
  }

 private:
  Status check(int rc);
  Connection* conn_;
  std::string sql_;
  sqlite3_stmt* stmt_ = nullptr;
  std::string error_;
};

// One value bound to a parameter and known only at run time: NULL, an integer (a 0/1 flag among
// them) or a text. A list's filters and a child row's cells both travel this way.
using BoundValue = std::variant<std::nullptr_t, int64_t, std::string>;

inline Status bind_value(Statement& stmt, int index, const BoundValue& value) {
  return std::visit([&](const auto& v) { return stmt.bind(index, v); }, value);
}

// --- reading columns ------------------------------------------------------------------------

const char* column_type_name(int sqlite_type);
std::string invalid_column_type(sqlite3_stmt* stmt, int index);

// One column into a value; the error names the column like the database's own row readers do.
std::optional<std::string> read_column(sqlite3_stmt* stmt, int index, std::string& out);
std::optional<std::string> read_column(sqlite3_stmt* stmt, int index, int64_t& out);
std::optional<std::string> read_column(sqlite3_stmt* stmt, int index, int32_t& out);
std::optional<std::string> read_column(sqlite3_stmt* stmt, int index, uint32_t& out);
std::optional<std::string> read_column(sqlite3_stmt* stmt, int index, uint64_t& out);
std::optional<std::string> read_column(sqlite3_stmt* stmt, int index, double& out);
std::optional<std::string> read_column(sqlite3_stmt* stmt, int index, bool& out);
std::optional<std::string> read_column(sqlite3_stmt* stmt, int index, Blob& out);

template <class T>
std::optional<std::string> read_column(sqlite3_stmt* stmt, int index, std::optional<T>& out) {
  if (sqlite3_column_type(stmt, index) == SQLITE_NULL) {
    out.reset();
    return std::nullopt;
  }
  T value{};
  if (auto e = read_column(stmt, index, value)) return e;
  out = std::move(value);
  return std::nullopt;
}

template <class T>
struct is_tuple : std::false_type {};
template <class... A>
struct is_tuple<std::tuple<A...>> : std::true_type {};

std::optional<std::string> misnamed_column(sqlite3_stmt* stmt, int index, const char* field);

// Columns fill a record by position. Debug builds also hold each column's name against the field it
// fills, so a statement whose column list drifted from its record fails loudly in the tests
// instead of quietly filling one field with another's value. Columns past the record's fields
// are the caller's own (the child lists read their owner's id there).
template <class T>
std::optional<std::string> check_column_names(sqlite3_stmt* stmt) {
  int index = 0;
  std::optional<std::string> error;
  for_each_field<T>([&](const auto& desc) {
    error = misnamed_column(stmt, index++, desc.key);
    return !error;
  });
  return error;
}

// The values of a whole row, without the check of the column names (see read_row).
template <class T>
std::optional<std::string> read_row_values(sqlite3_stmt* stmt, T& out) {
  if constexpr (is_record_v<T>) {
    int index = 0;
    std::optional<std::string> error;
    for_each_field<T>([&](const auto& desc) {
      error = read_column(stmt, index++, out.*(desc.member));
      return !error;
    });
    return error;
  } else if constexpr (is_tuple<T>::value) {
    std::optional<std::string> error;
    int index = 0;
    std::apply([&](auto&... item) { ((error = error ? error : read_column(stmt, index++, item)), ...); }, out);
    return error;
  } else {
    return read_column(stmt, 0, out);
  }
}

// Debug builds hold the statement's column names against the record's fields: a statement whose
// columns drifted is the program's fault, not a stored value's. Release builds check nothing.
template <class T>
std::optional<std::string> check_row_shape([[maybe_unused]] sqlite3_stmt* stmt) {
#ifndef NDEBUG
  if constexpr (is_record_v<T>) return check_column_names<T>(stmt);
#endif
  return std::nullopt;
}

// A whole row: a record by its fields in order, a tuple by position, anything else from column 0.
template <class T>
std::optional<std::string> read_row(sqlite3_stmt* stmt, T& out) {
  if (auto e = check_row_shape<T>(stmt)) return e;
  return read_row_values(stmt, out);
}

// --- running statements ----------------------------------------------------------------------

// Runs one statement to completion; answers the number of rows it changed.
template <class... A>
Result<int64_t> execute(Connection& conn, std::string_view sql, const A&... params) {
  Statement stmt(conn, sql);
  if (!stmt.prepared()) return fail(stmt.prepare_error());
  if (auto s = stmt.bind_all(params...); !s) return s.take_error();
  for (;;) {
    auto r = stmt.step();
    if (!r) return r.take_error();
    if (!*r) break;
  }
  return static_cast<int64_t>(sqlite3_changes(conn.handle()));
}

enum class UnreadableRow { fails, left_out };

// Every row of a statement. A row holding a value its field cannot take (a text where a number
// belongs, a number out of range) fails the read, or is left out where the caller asks for it; a
// failing step is the database's own failure and always fails.
template <class T, class... A>
Result<std::vector<T>> read_all_rows(UnreadableRow unreadable, Connection& conn, std::string_view sql,
                                     const A&... params) {
  Statement stmt(conn, sql);
  if (!stmt.prepared()) return fail(stmt.prepare_error());
  if (auto s = stmt.bind_all(params...); !s) return s.take_error();
  std::vector<T> rows;
  for (bool first = true;; first = false) {
    auto r = stmt.step();
    if (!r) return r.take_error();
    if (!*r) break;
    if (first)
      if (auto e = check_row_shape<T>(stmt.get())) return fail(*e);
    T row{};
    if (auto e = read_row_values(stmt.get(), row)) {
      if (unreadable == UnreadableRow::left_out) continue;
      return fail(*e);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Every row, or the database's message: the reads the program acts on (ids to delete, operations
// to push, keys) never skip a row they cannot read.
template <class T, class... A>
Result<std::vector<T>> query_all(Connection& conn, std::string_view sql, const A&... params) {
  return read_all_rows<T>(UnreadableRow::fails, conn, sql, params...);
}

// The rows of a list answer: one bad value, perhaps from another device, must not hide the whole
// list, so a row that cannot be read is left out and the others are answered.
template <class T, class... A>
Result<std::vector<T>> query_readable(Connection& conn, std::string_view sql, const A&... params) {
  return read_all_rows<T>(UnreadableRow::left_out, conn, sql, params...);
}

// The first row, or nothing when there is none.
template <class T, class... A>
Result<std::optional<T>> query_optional(Connection& conn, std::string_view sql, const A&... params) {
  Statement stmt(conn, sql);
  if (!stmt.prepared()) return fail(stmt.prepare_error());
  if (auto s = stmt.bind_all(params...); !s) return s.take_error();
  auto r = stmt.step();
  if (!r) return r.take_error();
  if (!*r) return std::optional<T>();
  T row{};
  if (auto e = read_row(stmt.get(), row)) return fail(*e);
  return std::optional<T>(std::move(row));
}

// The first row; "Query returned no rows" when there is none.
template <class T, class... A>
Result<T> query_one(Connection& conn, std::string_view sql, const A&... params) {
  auto r = query_optional<T>(conn, sql, params...);
  if (!r) return r.take_error();
  if (!*r) return fail(kNoRows);
  return std::move(**r);
}

// A write transaction: BEGIN IMMEDIATE now, ROLLBACK unless commit() succeeded.
class Transaction {
 public:
  explicit Transaction(Connection& conn);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  const Status& begun() const { return begun_; }
  Status commit();

 private:
  Connection& conn_;
  Status begun_;
  bool done_ = false;
};

// A savepoint: like a transaction, but it nests inside one a caller may already hold, so a step
// that must land whole (a change-log entry with its bookkeeping, one applied remote operation) can
// be all-or-nothing wherever it is called from. Rolled back unless release() succeeded.
class Savepoint {
 public:
  explicit Savepoint(Connection& conn);
  ~Savepoint();
  Savepoint(const Savepoint&) = delete;
  Savepoint& operator=(const Savepoint&) = delete;

  const Status& begun() const { return begun_; }
  Status release();

 private:
  Connection& conn_;
  Status begun_;
  bool done_ = false;
};

// A connection setting (an integer PRAGMA such as cache_size or temp_store) changed for a scope and
// given back at its end. When the setting cannot be read or changed, it stays as it was.
class ScopedSetting {
 public:
  ScopedSetting(Connection& conn, std::string_view pragma, int64_t value);
  ~ScopedSetting();
  ScopedSetting(const ScopedSetting&) = delete;
  ScopedSetting& operator=(const ScopedSetting&) = delete;

 private:
  Connection& conn_;
  std::string pragma_;
  std::optional<int64_t> former_;  // set when changed
};

// Runs body inside one savepoint: kept when it answers a value, rolled back on an error.
template <class F>
auto in_savepoint(Connection& conn, F&& body) -> decltype(body()) {
  Savepoint sp(conn);
  if (!sp.begun()) return sp.begun().take_error();
  auto result = body();
  if (!result) return result;
  if (auto r = sp.release(); !r) return r.take_error();
  return result;
}

// Runs body inside one transaction: committed when it answers a value, rolled back on an error.
template <class F>
auto in_transaction(Connection& conn, F&& body) -> decltype(body()) {
  Transaction tx(conn);
  if (!tx.begun()) return tx.begun().take_error();
  auto result = body();
  if (!result) return result;
  if (auto c = tx.commit(); !c) return c.take_error();
  return result;
}

}  // namespace dorvane
