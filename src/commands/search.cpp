// The global search over the full-text index. The match is on titles and bodies only, so typing
// a record kind ("contact") or part of an id finds nothing by those columns.
//
// The user's text is tried as FTS5 query syntax first (prefixes, phrases, AND/OR/NOT work). Text
// that FTS5 refuses as a query (an e-mail address, an apostrophe, a hyphen, "AT&T") is tried once
// more with each word quoted as a phrase, so it is searched as the words it holds.
#include <cctype>

#include "commands/dispatcher.h"
#include "db/statement.h"
#include "records/contact_records.h"

namespace dorvane {

namespace {

constexpr const char* kSearchSql =
    "SELECT entity_type, entity_id, title, body AS snippet FROM search_index WHERE search_index MATCH ?1 ORDER BY rank "
    "LIMIT ?2";

// True when the parentheses outside double-quoted strings close in order and all close: only then
// can the text sit inside the column filter's own parentheses without reaching outside them.
bool parentheses_balanced(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (char c : text) {
    if (c == '"')
      in_string = !in_string;  // "" inside a string closes and reopens it: same effect
    else if (in_string)
      continue;
    else if (c == '(')
      ++depth;
    else if (c == ')' && --depth < 0)
      return false;
  }
  return depth == 0 && !in_string;
}

// The messages with which FTS5 refuses the text of a query (as opposed to a failing database).
bool is_query_rejection(std::string_view message) {
  return message.starts_with("fts5: ") || message.starts_with("no such column: ") ||
         message.starts_with("unknown special query") || message == "unterminated string";
}

// Each white-space separated word as a quoted phrase; a trailing * stays a prefix mark.
std::string quoted_words(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    std::size_t start = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    std::string_view word = text.substr(start, i - start);
    bool prefix = false;
    while (!word.empty() && word.back() == '*') {
      word.remove_suffix(1);
      prefix = true;
    }
    if (word.empty()) continue;
    if (!out.empty()) out.push_back(' ');
    out.push_back('"');
    for (char c : word) {
      if (c == '"') out.push_back('"');
      out.push_back(c);
    }
    out.push_back('"');
    if (prefix) out.push_back('*');
  }
  return out;
}

Result<std::vector<SearchResult>> match_titles_and_bodies(Connection& conn, std::string_view expression,
                                                          int64_t limit) {
  std::string match = "{title body} : (";
  match.append(expression).append(")");
  return query_readable<SearchResult>(conn, kSearchSql, match, limit);
}

Result<std::vector<SearchResult>> global_search(DbState db, std::string query, std::optional<int64_t> limit) {
  auto guard = lock_db(db);
  if (!guard) return guard.take_error();
  const int64_t max_hits = limit.value_or(20);
  if (parentheses_balanced(query)) {
    auto hits = match_titles_and_bodies(guard->conn(), query, max_hits);
    if (hits || !is_query_rejection(hits.error())) return hits;
  }
  std::string phrases = quoted_words(query);
  if (phrases.empty()) return std::vector<SearchResult>{};
  // What the engine cannot read even as quoted words (a zero byte ends its string) finds nothing.
  auto hits = match_titles_and_bodies(guard->conn(), phrases, max_hits);
  if (!hits && is_query_rejection(hits.error())) return std::vector<SearchResult>{};
  return hits;
}

}  // namespace

void register_search_commands(CommandTable& table) {
  table.add(make_command<&global_search>("global_search", Mode::Inline, {"db", "query", "limit"}));
}

}  // namespace dorvane
