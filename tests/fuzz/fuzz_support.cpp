/*
 * Lets fuzz inputs start from the same database without building it again: a filled database is
 * serialized once into an Image, and restore loads those bytes into a new in-memory connection
 * when the last input changed rows. A broken expectation, here or in a target, ends in fault,
 * whose abort the fuzzer sees as a crash.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "db/statement.h"
#include "platform/bytes.h"
#include "records/csv_reader.h"

namespace dorvane::fuzz {

void fault(const std::string& what) {
  std::fprintf(stderr, "fuzz target: %s\n", what.c_str());
  std::abort();
}

bool valid_utf8(std::string_view text) { return !invalid_utf8_index(text).has_value(); }

// A line feed comes out as \x0a; a backslash in the text passes unchanged, so the result cannot
// always be turned back.
std::string printable(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f) {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

Image take_image(Connection& conn, bool foreign_keys) {
  sqlite3_int64 size = 0;
  unsigned char* data = sqlite3_serialize(conn.handle(), "main", &size, 0);
  if (data == nullptr) fault("cannot copy a database: " + conn.last_error());
  // Foreign key enforcement belongs to the connection and is not in the serialized bytes, so the
  // image carries it for load_image.
  Image image{std::vector<unsigned char>(data, data + size), foreign_keys};
  sqlite3_free(data);
  // An in-memory copy cannot keep the write-ahead log: mark the image as a rollback-journal one.
  if (image.bytes.size() > 19 && image.bytes[18] == 2) image.bytes[18] = image.bytes[19] = 1;
  return image;
}

Connection load_image(const Image& image) {
  sqlite3* handle = nullptr;
  if (sqlite3_open_v2(":memory:", &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK)
    fault("cannot open an in-memory database");
  // SQLite takes this buffer over, growing it and freeing it on close, so it must come from
  // SQLite's allocator and cannot be the image's own storage.
  auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(image.bytes.size()));
  std::memcpy(copy, image.bytes.data(), image.bytes.size());
  auto size = static_cast<sqlite3_int64>(image.bytes.size());
  if (sqlite3_deserialize(handle, "main", copy, size, size,
                          SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE) != SQLITE_OK)
    fault("cannot load a database copy");
  if (image.foreign_keys) sqlite3_exec(handle, "PRAGMA foreign_keys=ON;", nullptr, nullptr, nullptr);
  return Connection(handle);
}

// The caller keeps changes between calls: it holds the connection's count of changed rows right
// after the last load. An equal count skips the reload; a start value of -1 matches no count, so
// the first call loads.
void restore(Database& db, const Image& image, sqlite3_int64& changes) {
  {
    std::lock_guard lock(db.mutex);
    if (!db.poisoned && db.conn.handle() && sqlite3_total_changes64(db.conn.handle()) == changes) return;
  }
  // Loaded outside the lock, which is then held only for the swap.
  Connection fresh = load_image(image);
  std::lock_guard lock(db.mutex);
  db.conn = std::move(fresh);
  db.poisoned = false;
  changes = sqlite3_total_changes64(db.conn.handle());
}

void check_left_clean(Connection& conn, const std::string& what, bool foreign_keys) {
  // Autocommit is off from BEGIN until the commit or rollback.
  if (!sqlite3_get_autocommit(conn.handle())) fault(what + " left the database inside a transaction");
  if (!foreign_keys) return;
  auto on = query_one<int64_t>(conn, "PRAGMA foreign_keys");
  if (!on || *on != 1) fault(what + " left foreign keys off");
}

void add_a_row_to_every_table(Connection& conn) {
  auto tables = query_all<std::string>(conn,
                                       "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                                       "'sqlite_%' AND sql NOT LIKE 'CREATE VIRTUAL%' ORDER BY name");
  if (!tables) fault("cannot list the tables: " + tables.error());
  if (!exec_batch(conn, "PRAGMA foreign_keys=OFF;")) fault("cannot turn foreign keys off");
  auto ends_with = [](const std::string& s, std::string_view tail) {
    return s.size() > tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
  };
  for (const auto& table : *tables) {
    using Column = std::tuple<std::string, std::string, int64_t, int64_t>;
    auto info = query_all<Column>(
        conn, "SELECT name, type, \"notnull\", dflt_value IS NOT NULL FROM pragma_table_info(?1)", table);
    if (!info) fault("cannot read the columns of " + table + ": " + info.error());
    std::string columns, values;
    bool has_id = false;
    // The first matching rule wins, so workspace_id gets 'w1' before the _id rule could give it
    // 'x1'. A text id, an integer deal_id and a required text title become 'x1', 1 and 'x'.
    for (const auto& [name, type, not_null, has_default] : *info) {
      bool whole = type.find("INT") != std::string::npos || type.find("REAL") != std::string::npos;
      std::string value;
      if (name == "id") {
        has_id = true;
        value = whole ? "1" : "'x1'";
      } else if (name == "workspace_id") {
        value = "'w1'";
      } else if (ends_with(name, "_id")) {
        value = whole ? "1" : "'x1'";
      } else if (ends_with(name, "_at")) {
        value = "'2024-01-01 00:00:00'";
      } else if (not_null == 0 || has_default != 0) {
        // Left out of the INSERT, so the column takes its default or NULL.
        continue;
      } else {
        value = whole ? "0" : "'x'";
      }
      columns += (columns.empty() ? "\"" : ", \"") + name + "\"";
      values += (values.empty() ? "" : ", ") + value;
    }
    if (!has_id) continue;
    // A row that breaks a uniqueness, NOT NULL or CHECK constraint is skipped without an error.
    auto added = exec_batch(conn, "INSERT OR IGNORE INTO \"" + table + "\" (" + columns + ") VALUES (" + values + ")");
    if (!added) fault("cannot add a row to " + table + ": " + added.error());
  }
  if (!exec_batch(conn, "PRAGMA foreign_keys=ON;")) fault("cannot turn foreign keys on");
}

}  // namespace dorvane::fuzz
