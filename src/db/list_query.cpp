#include "db/list_query.h"

namespace dorvane {

bool sort_descending(const std::optional<std::string>& sort_dir) { return sort_dir && *sort_dir == "desc"; }

std::string order_by_clause(const std::optional<std::string>& sort_by, const std::optional<std::string>& sort_dir,
                            std::span<const SortColumn> columns, std::string_view fallback_column,
                            std::string_view id_column) {
  std::string_view column = fallback_column;
  if (sort_by) {
    for (const auto& choice : columns) {
      if (choice.word == *sort_by) {
        column = choice.column;
        break;
      }
    }
  }
  std::string_view direction = sort_descending(sort_dir) ? " DESC" : " ASC";
  std::string clause = " ORDER BY ";
  clause.append(column).append(direction);
  if (column != id_column) clause.append(", ").append(id_column).append(direction);
  return clause;
}

PageWindow page_window(const std::optional<int64_t>& limit, const std::optional<int64_t>& offset,
                       int64_t default_limit) {
  return PageWindow{limit.value_or(default_limit), offset.value_or(0)};
}

std::optional<std::string> contains_pattern(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return "%" + *text + "%";
}

}  // namespace dorvane
