// One SQLite connection per database file, each behind one mutex, shared as a state handle.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/result.h"
#include "platform/state_registry.h"

namespace dorvane {

// A connection with its small cache of prepared statements (16, least recently used dropped).
class Connection {
 public:
  Connection() = default;
  explicit Connection(sqlite3* handle) : handle_(handle) {}
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;

  sqlite3* handle() const { return handle_; }
  std::string last_error() const { return handle_ ? sqlite3_errmsg(handle_) : "no database connection"; }

  // Prepared statement for the text, from the cache when possible, and the text kept with it in
  // `text` (the cached copy when there is one, so a statement used again copies no text). The
  // caller hands both back with release_statement when done; a statement not handed back is
  // simply finalised.
  Result<sqlite3_stmt*> take_statement(std::string_view sql, std::string& text);
  void release_statement(std::string sql, sqlite3_stmt* stmt);

  static constexpr std::size_t kCacheSize = 16;

 private:
  void clear_cache();
  sqlite3* handle_ = nullptr;
  std::list<std::pair<std::string, sqlite3_stmt*>> cache_;  // front = most recently used
};

// Opens (creating when missing) read-write, URI names accepted, without SQLite's own connection
// mutex (ours serialises every use), with a busy timeout of 5 s. A new file is private (0600).
Result<Connection> open_connection(const std::filesystem::path& file);

struct Database {
  explicit Database(Connection c) : conn(std::move(c)) {}
  std::mutex mutex;
  Connection conn;
  bool poisoned = false;  // a body failed inside the lock; nothing may trust the connection's state
};

// The main database state (command argument `db`).
struct DbState {
  std::shared_ptr<Database> db;
};
// The key database state (command argument `cryptoDb`).
struct CryptoDbState {
  std::shared_ptr<Database> db;
};
template <>
struct is_state<DbState> : std::true_type {};
template <>
struct is_state<CryptoDbState> : std::true_type {};

// Holds a database's mutex for the length of a command. When an exception leaves the scope while
// the lock is held the database is marked poisoned.
class DbGuard {
 public:
  explicit DbGuard(Database& db);
  ~DbGuard();
  DbGuard(DbGuard&& other) noexcept;
  DbGuard(const DbGuard&) = delete;
  DbGuard& operator=(const DbGuard&) = delete;
  DbGuard& operator=(DbGuard&&) = delete;

  Connection& conn() { return db_->conn; }
  Connection* operator->() { return &db_->conn; }

 private:
  Database* db_;
  std::unique_lock<std::mutex> lock_;
  int exceptions_at_start_;
};

inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

Result<DbGuard> lock_db(Database& db);
inline Result<DbGuard> lock_db(const DbState& state) { return lock_db(*state.db); }
inline Result<DbGuard> lock_db(const CryptoDbState& state) { return lock_db(*state.db); }

}  // namespace dorvane
