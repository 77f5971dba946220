// Sorting, filtering and paging of the list commands.
//
// A caller's sort word only ever picks one column from the command's fixed list; no text from the
// caller reaches the SQL. The row id always closes the ORDER BY, so rows with equal sort values
// come in one fixed order and consecutive pages never skip or repeat a row.
//
// Optional filters are written as "(?N IS NULL OR ...)" and bound with NULL when not given, so one
// statement text serves every combination of filters and every value stays a bound parameter:
//
//   auto window = page_window(limit, offset, 100);
//   std::string sql = "SELECT ... FROM contacts c WHERE (?1 IS NULL OR c.workspace_id = ?1)" +
//                     order_by_clause(sort_by, sort_dir, kContactSorts, "c.last_name", "c.id") +
//                     " LIMIT ?2 OFFSET ?3";
//   query_all<Contact>(conn, sql, workspace_id, window.limit, window.offset);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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

// "%text%" for a LIKE test that keeps rows containing the text; nothing when no text is given.
// The text is not escaped: % and _ typed by the user keep their wildcard meaning.
std::optional<std::string> contains_pattern(const std::optional<std::string>& text);

}  // namespace dorvane
