/*
 * Opens SQLite files, lends out prepared statements and serialises use of a database. A statement
 * is either in the cache or with its borrower: take_statement removes it from the list and
 * release_statement puts it back at the front. lock_db takes the mutex before it looks at the
 * poisoned flag, and DbGuard sets that flag while still holding the mutex, so both sides see it
 * under the same lock.
 */
#include "db/connection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>

namespace dorvane {

Connection::~Connection() {
  // Statements go first: sqlite3_close_v2 keeps a connection alive until its last statement is
  // finalised.
  clear_cache();
  if (handle_) sqlite3_close_v2(handle_);
}

// The source's handle becomes null, so its destructor closes nothing.
Connection::Connection(Connection&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), cache_(std::move(other.cache_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  // Without this test a self-move would close the handle it is about to keep.
  if (this != &other) {
    clear_cache();
    if (handle_) sqlite3_close_v2(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
    cache_ = std::move(other.cache_);
  }
  return *this;
}

void Connection::clear_cache() {
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  cache_.clear();
}

Result<sqlite3_stmt*> Connection::take_statement(std::string_view sql, std::string& text) {
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    if (it->first == sql) {
      sqlite3_stmt* stmt = it->second;
      // The text is moved out before erase destroys the entry that holds it.
      text = std::move(it->first);
      cache_.erase(it);
      return stmt;
    }
  }
  text = sql;
  sqlite3_stmt* stmt = nullptr;
  // The length is passed because a string_view need not end in a zero byte.
  if (sqlite3_prepare_v2(handle_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return fail(last_error());
  }
  // Empty or comment-only text prepares without error but yields no statement.
  if (stmt == nullptr) return fail("not an SQL statement");
  return stmt;
}

void Connection::release_statement(std::string sql, sqlite3_stmt* stmt) {
  // Reset ends the statement's run but keeps its bound values, so those are cleared separately.
  // With 16 cached, this one makes 17 and the back entry is finalised.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  cache_.emplace_front(std::move(sql), stmt);
  while (cache_.size() > kCacheSize) {
    sqlite3_finalize(cache_.back().second);
    cache_.pop_back();
  }
}

Result<Connection> open_connection(const std::filesystem::path& file) {
  // Create the file ourselves so it is private from the first byte; SQLite gives its -wal and
  // -shm companions the same permissions.
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    sqlite3* probe = nullptr;
    // Let SQLite produce its own text for the failure (a directory in the way, no permission).
    int rc = sqlite3_open_v2(file.c_str(), &probe, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    std::string message = probe ? sqlite3_errmsg(probe) : sqlite3_errstr(rc);
    // If SQLite does open the file, its own text would describe success, so a fixed message stands
    // in.
    if (rc == SQLITE_OK) message = "unable to open database file";
    sqlite3_close_v2(probe);
    return fail(message);
  }
  ::fchmod(fd, 0600);
  ::close(fd);

  sqlite3* handle = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(file.c_str(), &handle, flags, nullptr);
  if (rc != SQLITE_OK) {
    // The message is copied before the close, since its text belongs to the handle.
    std::string message = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
    sqlite3_close_v2(handle);
    return fail(message);
  }
  sqlite3_busy_timeout(handle, 5000);
  // Opening is lazy: touch the schema so a file that is not a database fails here.
  char* err = nullptr;
  if (sqlite3_exec(handle, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, &err) != SQLITE_OK) {
    std::string message = err ? err : sqlite3_errmsg(handle);
    sqlite3_free(err);
    sqlite3_close_v2(handle);
    return fail(message);
  }
  return Connection(handle);
}

DbGuard::DbGuard(Database& db) : db_(&db), lock_(db.mutex), exceptions_at_start_(std::uncaught_exceptions()) {}

DbGuard::DbGuard(DbGuard&& other) noexcept
    : db_(other.db_), lock_(std::move(other.lock_)), exceptions_at_start_(other.exceptions_at_start_) {}

DbGuard::~DbGuard() {
  // A guard made during unwinding may start at 1, so only a higher count means a new exception. A
  // moved-from guard owns no lock and marks nothing.
  if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_start_) db_->poisoned = true;
}

Result<DbGuard> lock_db(Database& db) {
  DbGuard guard(db);
  if (db.poisoned) return fail(kPoisonedLock);
  return guard;
}

}  // namespace dorvane
