#include "db/list_query.h"

#include <sys/mman.h>

#include <cstdint>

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

void reserve_answer_text(std::string& text, std::size_t capacity) {
  // Below a few huge pages the advice would cover little of the room.
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  if (capacity < 4 * kHugePage) {
    text.reserve(capacity);
    return;
  }
  // The new room is advised before the text so far is copied into it, so that copy too lands in
  // huge pages; the advice covers only the room's whole huge pages, the rest of their mapping is
  // not the text's.
  std::string grown;
  grown.reserve(capacity);
  const auto start = reinterpret_cast<std::uintptr_t>(grown.data());
  const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (start + grown.capacity()) & ~(kHugePage - 1);
  // Only advice: where the kernel does not take it, the pages come 4 KiB at a time as before.
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  grown.append(text);
  text.swap(grown);
}

PageWindow page_window(const std::optional<int64_t>& limit, const std::optional<int64_t>& offset,
                       int64_t default_limit) {
  return PageWindow{limit.value_or(default_limit), offset.value_or(0)};
}

void ListStatement::equals(std::string_view column, const std::optional<std::string>& value) {
  if (!value) return;
  conditions_.push_back(std::string(column) + " = " + bind(*value));
}

void ListStatement::condition(std::string_view text) { conditions_.emplace_back(text); }

void ListStatement::condition(std::string_view text, BoundValue value) {
  const std::string parameter = bind(std::move(value));
  std::string written;
  for (char ch : text) {
    if (ch == '?')
      written += parameter;
    else
      written += ch;
  }
  conditions_.push_back(std::move(written));
}

std::string ListStatement::where() const {
  std::string clause;
  for (std::size_t i = 0; i < conditions_.size(); ++i)
    clause.append(i == 0 ? " WHERE " : " AND ").append(conditions_[i]);
  return clause;
}

std::string ListStatement::page(const PageWindow& window) {
  std::string clause = " LIMIT " + bind(window.limit);
  return clause + " OFFSET " + bind(window.offset);
}

std::string ListStatement::bind(BoundValue value) {
  values_.push_back(std::move(value));
  return "?" + std::to_string(values_.size());
}

std::optional<std::string> contains_pattern(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return "%" + *text + "%";
}

}  // namespace dorvane
