#include "db/statement.h"

#include <limits>

namespace dorvane {

Status exec_batch(Connection& conn, std::string_view sql) {
  std::string text(sql);
  char* err = nullptr;
  if (sqlite3_exec(conn.handle(), text.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string message = err ? err : conn.last_error();
    sqlite3_free(err);
    return fail(message);
  }
  return {};
}

Statement::Statement(Connection& conn, std::string_view sql) : conn_(&conn) {
  auto r = conn.take_statement(sql, sql_);
  if (r)
    stmt_ = *r;
  else
    error_ = r.error();
}

Statement::~Statement() {
  if (stmt_) conn_->release_statement(std::move(sql_), stmt_);
}

Status Statement::check(int rc) {
  if (rc == SQLITE_OK) return {};
  return fail(conn_->last_error());
}

Status Statement::bind(int index, std::nullptr_t) { return check(sqlite3_bind_null(stmt_, index)); }
Status Statement::bind(int index, int64_t value) { return check(sqlite3_bind_int64(stmt_, index, value)); }
Status Statement::bind(int index, double value) { return check(sqlite3_bind_double(stmt_, index, value)); }
Status Statement::bind(int index, std::string_view value) {
  return check(sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}
Status Statement::bind(int index, const Blob& value) {
  return check(sqlite3_bind_blob64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT));
}

Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(conn_->last_error());
}

const char* column_type_name(int sqlite_type) {
  switch (sqlite_type) {
    case SQLITE_NULL:
      return "Null";
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    default:
      return "Blob";
  }
}

std::string invalid_column_type(sqlite3_stmt* stmt, int index) {
  const char* name = sqlite3_column_name(stmt, index);
  return std::string("Invalid column type ") + column_type_name(sqlite3_column_type(stmt, index)) +
         " at index: " + std::to_string(index) + ", name: " + (name ? name : "");
}

std::optional<std::string> misnamed_column(sqlite3_stmt* stmt, int index, const char* field) {
  if (index >= sqlite3_column_count(stmt)) return "Column " + std::to_string(index) + " is missing for field " + field;
  const char* name = sqlite3_column_name(stmt, index);
  if (name && std::string_view(name) == field) return std::nullopt;
  return "Column " + std::to_string(index) + " is named " + (name ? name : "") + " but fills field " + field;
}

std::optional<std::string> read_column(sqlite3_stmt* stmt, int index, std::string& out) {
  if (sqlite3_column_type(stmt, index) != SQLITE_TEXT) return invalid_column_type(stmt, index);
  auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
  out.assign(text, static_cast<size_t>(sqlite3_column_bytes(stmt, index)));
  return std::nullopt;
}

std::optional<std::string> read_column(sqlite3_stmt* stmt, int index, int64_t& out) {
  if (sqlite3_column_type(stmt, index) != SQLITE_INTEGER) return invalid_column_type(stmt, index);
  out = sqlite3_column_int64(stmt, index);
  return std::nullopt;
}

namespace {
template <class I>
std::optional<std::string> read_narrow(sqlite3_stmt* stmt, int index, I& out) {
  int64_t wide = 0;
  if (auto e = read_column(stmt, index, wide)) return e;
  if (wide < static_cast<int64_t>(std::numeric_limits<I>::min()) ||
      (wide > 0 && static_cast<uint64_t>(wide) > static_cast<uint64_t>(std::numeric_limits<I>::max())))
    return "Integer " + std::to_string(wide) + " out of range at index " + std::to_string(index);
  out = static_cast<I>(wide);
  return std::nullopt;
}
}  // namespace

std::optional<std::string> read_column(sqlite3_stmt* stmt, int index, int32_t& out) {
  return read_narrow(stmt, index, out);
}
std::optional<std::string> read_column(sqlite3_stmt* stmt, int index, uint32_t& out) {
  return read_narrow(stmt, index, out);
}
std::optional<std::string> read_column(sqlite3_stmt* stmt, int index, uint64_t& out) {
  return read_narrow(stmt, index, out);
}

std::optional<std::string> read_column(sqlite3_stmt* stmt, int index, double& out) {
  int type = sqlite3_column_type(stmt, index);
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return invalid_column_type(stmt, index);
  out = sqlite3_column_double(stmt, index);
  return std::nullopt;
}

std::optional<std::string> read_column(sqlite3_stmt* stmt, int index, bool& out) {
  int64_t value = 0;
  if (auto e = read_column(stmt, index, value)) return e;
  out = value != 0;
  return std::nullopt;
}

std::optional<std::string> read_column(sqlite3_stmt* stmt, int index, Blob& out) {
  int type = sqlite3_column_type(stmt, index);
  if (type != SQLITE_BLOB && type != SQLITE_TEXT) return invalid_column_type(stmt, index);
  auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, index));
  out.assign(data, data + sqlite3_column_bytes(stmt, index));
  return std::nullopt;
}

Transaction::Transaction(Connection& conn) : conn_(conn) {
  begun_ = exec_batch(conn_, "BEGIN IMMEDIATE");
  done_ = !begun_.ok();
}

Transaction::~Transaction() {
  if (!done_) (void)exec_batch(conn_, "ROLLBACK");
}

Status Transaction::commit() {
  if (done_) return fail("transaction is not open");
  auto s = exec_batch(conn_, "COMMIT");
  if (s) done_ = true;
  return s;
}

ScopedSetting::ScopedSetting(Connection& conn, std::string_view pragma, int64_t value) : conn_(conn), pragma_(pragma) {
  auto current = query_one<int64_t>(conn_, "PRAGMA " + pragma_);
  if (!current || *current == value) return;
  if (exec_batch(conn_, "PRAGMA " + pragma_ + " = " + std::to_string(value))) former_ = *current;
}

ScopedSetting::~ScopedSetting() {
  if (former_) (void)exec_batch(conn_, "PRAGMA " + pragma_ + " = " + std::to_string(*former_));
}

// The savepoint statements come from the connection's statement cache: a change-log entry opens
// one for every record written, which an import does for every row.
Savepoint::Savepoint(Connection& conn) : conn_(conn) {
  auto begun = execute(conn_, "SAVEPOINT dorvane_step");
  if (!begun) begun_ = begun.take_error();
  done_ = !begun_.ok();
}

Savepoint::~Savepoint() {
  if (done_) return;
  (void)execute(conn_, "ROLLBACK TO dorvane_step");
  (void)execute(conn_, "RELEASE dorvane_step");
}

Status Savepoint::release() {
  if (done_) return fail("savepoint is not open");
  auto released = execute(conn_, "RELEASE dorvane_step");
  if (!released) return released.take_error();
  done_ = true;
  return {};
}

}  // namespace dorvane
