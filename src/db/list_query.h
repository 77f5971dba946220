// Sorting, filtering and paging of the list commands.
//
// A caller's sort word only ever picks one column from the command's fixed list; no text from the
// caller reaches the SQL. The id always closes the ORDER BY, so rows with equal sort values come in
// one fixed order and consecutive pages never skip or repeat a row; every sort column has an index
// ending in the id (see the list indexes of the migrations), so a page is read in index order
// instead of sorting the whole table.
//
// Only the filters actually given are written into the statement, each as a plain equality on a
// bound parameter, so the planner can use the index that serves it:
//
//   ListStatement list;
//   list.equals("c.workspace_id", workspace_id);
//   std::string sql = "SELECT ... FROM contacts c" + list.where() +
//                     order_by_clause(sort_by, sort_dir, kContactSorts, "c.last_name", "c.id") +
//                     list.page(page_window(limit, offset, 100));
//   query_list<Contact>(conn, sql, list.values());
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/statement.h"
#include "records/json_writer.h"

namespace dorvane {

// One sortable column: the word the caller sends and the column expression it selects.
struct SortColumn {
  std::string_view word;
  std::string_view column;
};

// True only for exactly "desc"; "DESC", "Desc" and anything else sort ascending.
bool sort_descending(const std::optional<std::string>& sort_dir);

// " ORDER BY <column> <ASC|DESC>, <id_column> <ASC|DESC>": the column whose word equals sort_by
// exactly (case-sensitive), else fallback_column.
std::string order_by_clause(const std::optional<std::string>& sort_by, const std::optional<std::string>& sort_dir,
                            std::span<const SortColumn> columns, std::string_view fallback_column,
                            std::string_view id_column);

// The page window: the given limit or default_limit, the given offset or 0. Values pass unchanged
// (SQLite reads a negative LIMIT as no limit).
struct PageWindow {
  int64_t limit = 0;
  int64_t offset = 0;
};
PageWindow page_window(const std::optional<int64_t>& limit, const std::optional<int64_t>& offset,
                       int64_t default_limit);

// The WHERE conditions and bound values of one list statement, numbered in the order they are
// added. Conditions are fixed texts of the command; values are only ever bound.
class ListStatement {
 public:
  // Room for the conditions and values of any list command's statement, taken once.
  ListStatement() {
    conditions_.reserve(8);
    values_.reserve(10);
  }
  // "<column> = ?N" with the value bound, when the value is given; nothing otherwise.
  void equals(std::string_view column, const std::optional<std::string>& value);
  // A fixed condition with nothing bound, e.g. "t.parent_id IS NULL".
  void condition(std::string_view text);
  // A condition whose "?" placeholders (each on the same value) become the value's parameter,
  // e.g. "(c.first_name LIKE ? OR c.last_name LIKE ?)".
  void condition(std::string_view text, BoundValue value);
  // " WHERE a AND b", or nothing without conditions.
  std::string where() const;
  // " LIMIT ?N OFFSET ?M" with the window's values bound next.
  std::string page(const PageWindow& window);
  const std::vector<BoundValue>& values() const { return values_; }

 private:
  std::string bind(BoundValue value);
  std::vector<std::string> conditions_;
  std::vector<BoundValue> values_;
};

// Calls each(stmt) with the statement on every row of a list statement with its values bound; a
// failing step fails the list. Debug builds first hold the columns against the fields of T.
template <class T, class F>
Status for_each_list_step(Connection& conn, std::string_view sql, const std::vector<BoundValue>& values, F&& each) {
  Statement stmt(conn, sql);
  if (!stmt.prepared()) return fail(stmt.prepare_error());
  for (std::size_t i = 0; i < values.size(); ++i) {
    auto bound = bind_value(stmt, static_cast<int>(i + 1), values[i]);
    if (!bound) return bound;
  }
  for (bool first = true;; first = false) {
    auto row = stmt.step();
    if (!row) return row.take_error();
    if (!*row) break;
    if (first)
      if (auto e = check_row_shape<T>(stmt.get())) return fail(*e);
    each(stmt.get());
  }
  return {};
}

// Calls each(row) for every row of a list statement with its values bound, the row read into the
// same record each time; a row that cannot be read is left out (see query_all), a failing step
// fails the list.
template <class T, class F>
Status for_each_list_row(Connection& conn, std::string_view sql, const std::vector<BoundValue>& values, F&& each) {
  T item{};
  return for_each_list_step<T>(conn, sql, values, [&](sqlite3_stmt* stmt) {
    if (read_row_values(stmt, item)) {
      item = T{};
      return;
    }
    each(item);
  });
}

// Every row of a list statement with its values bound that can be read (see for_each_list_row).
template <class T>
Result<std::vector<T>> query_list(Connection& conn, std::string_view sql, const std::vector<BoundValue>& values) {
  std::vector<T> rows;
  if (auto s = for_each_list_row<T>(conn, sql, values, [&](T& item) { rows.push_back(std::move(item)); }); !s)
    return s.take_error();
  return rows;
}

// What stands before each field's value in the JSON object of a record T: '{' or ',', then the
// quoted key and the colon, made once for the type. A key is a field name of the record, which
// never needs an escape.
template <class T>
const std::vector<std::string>& row_json_key_prefixes() {
  static const std::vector<std::string> prefixes = [] {
    std::vector<std::string> out;
    for_each_field<T>([&](const auto& desc) {
      out.push_back(std::string(out.empty() ? "{" : ",") + "\"" + desc.key + "\":");
      return true;
    });
    return out;
  }();
  return prefixes;
}

// The statement's row written as write_json writes the record T read from it (read_row_values),
// its texts straight from the columns instead of through the record's fields. A value its field
// cannot take fails the row as reading it into the record does, with part of the row written.
//
// A text is read through the column's value (sqlite3_column_value) rather than through
// sqlite3_column_type, _text and _bytes, each of which finds the column again, takes the
// connection's mutex and checks for a failed allocation: those three calls were most of what a
// text field cost. A column's value may be read so while the connection's mutex is held, which is
// taken here for the row (a connection opened without a mutex has none to take).
template <class T>
std::optional<std::string> write_row_json(sqlite3_stmt* stmt, RowText& row) {
  static_assert(is_record_v<T>, "a list row is a record");
  const std::vector<std::string>& prefixes = row_json_key_prefixes<T>();
  struct HeldMutex {
    sqlite3_mutex* mutex;
    ~HeldMutex() { sqlite3_mutex_leave(mutex); }
  };
  const HeldMutex held{sqlite3_db_mutex(sqlite3_db_handle(stmt))};
  sqlite3_mutex_enter(held.mutex);
  int index = 0;
  std::optional<std::string> error;
  for_each_field<T>([&](const auto& desc) {
    using Member = typename std::decay_t<decltype(desc)>::member_type;
    const int column = index++;
    row.put(prefixes[static_cast<std::size_t>(column)]);
    if constexpr (std::is_same_v<Member, std::string> || std::is_same_v<Member, std::optional<std::string>>) {
      sqlite3_value* const value = sqlite3_column_value(stmt, column);
      const int type = sqlite3_value_type(value);
      if (type == SQLITE_TEXT) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
        row.put_json_string(text != nullptr
                                ? std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(value)))
                                : std::string_view("", 0));
      } else if (std::is_same_v<Member, std::optional<std::string>> && type == SQLITE_NULL) {
        row.put("null");
      } else {
        error = invalid_column_type(stmt, column);
      }
    } else {
      Member value{};
      error = read_column(stmt, column, value);
      if (!error) row.put_json(value);
    }
    return !error;
  });
  if (!error) row.put("}");
  return error;
}

// Gives a list answer's text room for at least capacity bytes. Room of megabytes is asked of the
// kernel in huge pages: the answer is written once into fresh memory, and at 4 KiB a page the
// 60 MB of an unpaged list took 15,000 page faults, more time than writing its text.
void reserve_answer_text(std::string& text, std::size_t capacity);

// The rows of a list statement written straight from its columns into the JSON array of the
// answer, as the records read from them would be written; a row that cannot be read is left out,
// a failing step fails the list. At 100,000 rows, collecting records in a vector (and moving them
// each time it grows) cost several times the statement itself, and reading each row's texts into
// a record before writing them was a sixth of the command.
template <class T>
Result<JsonRows<T>> query_list_json(Connection& conn, std::string_view sql, const std::vector<BoundValue>& values) {
  JsonRows<T> rows;
  rows.text.push_back('[');
  RowText row;
  auto s = for_each_list_step<T>(conn, sql, values, [&](sqlite3_stmt* stmt) {
    row.clear();
    if (rows.text.size() > 1) row.put(",");
    if (write_row_json<T>(stmt, row)) return;
    // The text starts at its first row's size: most answers are a page of a few rows, for which a
    // first block of kilobytes, taken from the allocator's slower lists and given back at every
    // call, cost a few percent of the call (a block of 64 KiB, a tenth). It then grows fourfold
    // rather than twofold: each step copies all that is written so far into fresh memory, which
    // at tens of megabytes costs about as much as writing it. Capacity never written to is never
    // touched, so it costs no memory.
    const std::string_view text = row.text();
    if (rows.text.capacity() - rows.text.size() < text.size() + 1)
      reserve_answer_text(rows.text, std::max(rows.text.capacity() * 4, rows.text.size() + text.size() + 1));
    rows.text.append(text);
  });
  if (!s) return s.take_error();
  rows.text.push_back(']');
  return rows;
}

// The page cache of the main database's connection, set when the program opens it: large enough
// for the list indexes a page walks. With SQLite's 2 MiB, a page deep into 100,000 rows (through
// an index that carries the 36-character ids) read every index page from the file again on each
// call. The cache is filled only as far as pages are read.
inline constexpr const char* kListPageCache = "PRAGMA cache_size = -65536;";

// "%text%" for a LIKE test that keeps rows containing the text; nothing when no text is given.
// The text is not escaped: % and _ typed by the user keep their wildcard meaning.
std::optional<std::string> contains_pattern(const std::optional<std::string>& text);

}  // namespace dorvane
