#include "db/side_records.h"

#include <algorithm>
#include <cctype>

#include "db/statement.h"
#include "platform/util.h"
#include "records/json_writer.h"

namespace dorvane {

namespace {

// An FTS5 phrase that finds the id's tokens in the entity_id column, or nothing when the id has no
// token at all. Equality on a full-text column scans the whole table; going through the index
// first keeps every refresh and delete cheap however large the index grows.
std::optional<std::string> id_phrase(std::string_view entity_id) {
  bool has_token = false;
  std::string phrase = "entity_id : \"";
  for (char c : entity_id) {
    if (std::isalnum(static_cast<unsigned char>(c))) has_token = true;
    if (c == '"')
      phrase += "\"\"";
    else
      phrase.push_back(c);
  }
  phrase += '"';
  if (!has_token) return std::nullopt;
  return phrase;
}

// The text a feed row's details column holds: a text as it is, anything else as compact JSON.
std::optional<std::string> feed_details_text(const std::optional<nlohmann::json>& details) {
  if (!details) return std::nullopt;
  return details->is_string() ? details->get<std::string>() : to_json_text(*details);
}

}  // namespace

Status remove_from_search(Connection& conn, std::string_view entity_type, std::string_view entity_id) {
  if (auto phrase = id_phrase(entity_id)) {
    // Looked up first, deleted only when there: a write to the full-text table inside a
    // transaction makes it write out the rows it still holds in memory, so a delete that finds
    // nothing (a new record's) would cost an index segment of its own.
    auto rows = query_all<int64_t>(conn,
                                   "SELECT rowid FROM search_index WHERE search_index MATCH ?3 AND entity_type = ?1 "
                                   "AND entity_id = ?2",
                                   entity_type, entity_id, *phrase);
    bool removed = rows.ok();
    for (std::size_t i = 0; removed && i < rows->size(); ++i)
      removed = execute(conn, "DELETE FROM search_index WHERE rowid = ?1", (*rows)[i]).ok();
    if (removed) return {};
  }
  auto removed = execute(conn, "DELETE FROM search_index WHERE entity_type = ?1 AND entity_id = ?2", entity_type,
                         entity_id);
  if (!removed) return removed.take_error();
  return {};
}

Status add_to_search(Connection& conn, std::string_view entity_type, std::string_view entity_id, std::string_view title,
                     std::string_view body) {
  auto added = execute(conn, "INSERT INTO search_index (entity_type, entity_id, title, body) VALUES (?1, ?2, ?3, ?4)",
                       entity_type, entity_id, title, body);
  if (!added) return added.take_error();
  return {};
}

Status index_for_search(Connection& conn, std::string_view entity_type, std::string_view entity_id,
                        std::string_view title, std::string_view body) {
  if (auto removed = remove_from_search(conn, entity_type, entity_id); !removed) return removed;
  return add_to_search(conn, entity_type, entity_id, title, body);
}

Status log_activity(Connection& conn, std::string_view action, std::string_view entity_type, std::string_view entity_id,
                    const std::optional<std::string>& entity_name, const std::optional<nlohmann::json>& details,
                    std::string_view user_id, const std::optional<std::string>& workspace_id) {
  const std::optional<std::string> details_text = feed_details_text(details);
  // A feed row names a user of this device; a write by one it does not know has none, and any
  // other failure fails the write.
  auto logged = execute(conn,
                        "INSERT INTO activities (id, action, entity_type, entity_id, entity_name, details, user_id, "
                        "workspace_id) SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8 WHERE EXISTS (SELECT 1 FROM users "
                        "WHERE id = ?7)",
                        new_uuid(), action, entity_type, entity_id, entity_name, details_text, user_id,
                        workspace_id.value_or("default"));
  if (!logged) return logged.take_error();
  return {};
}

Status log_activities(Connection& conn, std::string_view action, std::string_view entity_type,
                      std::span<const std::pair<std::string, std::string>> records,
                      const std::optional<nlohmann::json>& details, std::string_view user_id,
                      const std::optional<std::string>& workspace_id) {
  // The rows travel to the statement as one JSON array, whose texts SQLite's JSON functions end
  // at a NUL character: records with one in their id or name are written one by one.
  const bool nul = std::any_of(records.begin(), records.end(), [](const auto& record) {
    return record.first.find('\0') != std::string::npos || record.second.find('\0') != std::string::npos;
  });
  if (nul) {
    for (const auto& [id, name] : records)
      if (auto logged = log_activity(conn, action, entity_type, id, name, details, user_id, workspace_id); !logged)
        return logged;
    return {};
  }
  if (records.empty()) return {};
  const std::optional<std::string> details_text = feed_details_text(details);
  std::string rows = "[";
  for (const auto& [id, name] : records) {
    if (rows.size() > 1) rows.push_back(',');
    rows.push_back('[');
    append_json_string(rows, new_uuid());
    rows.push_back(',');
    append_json_string(rows, id);
    rows.push_back(',');
    append_json_string(rows, name);
    rows.push_back(']');
  }
  rows.push_back(']');
  auto logged = execute(conn,
                        "INSERT INTO activities (id, action, entity_type, entity_id, entity_name, details, user_id, "
                        "workspace_id) SELECT j.value ->> 0, ?1, ?2, j.value ->> 1, j.value ->> 2, ?3, ?4, ?5 FROM "
                        "json_each(?6) j WHERE EXISTS (SELECT 1 FROM users WHERE id = ?4) ORDER BY j.key",
                        action, entity_type, details_text, user_id, workspace_id.value_or("default"), rows);
  if (!logged) return logged.take_error();
  return {};
}

Status log_staged_activities(Connection& conn, std::string_view action, std::string_view entity_type,
                             std::string_view staged_table, const std::optional<nlohmann::json>& details,
                             std::string_view user_id, const std::optional<std::string>& workspace_id) {
  auto logged = execute(conn,
                        "INSERT INTO activities (id, action, entity_type, entity_id, entity_name, details, user_id, "
                        "workspace_id) SELECT activity_id, ?1, ?2, id, entity_name, ?3, ?4, ?5 FROM " +
                            std::string(staged_table) +
                            " WHERE EXISTS (SELECT 1 FROM users WHERE id = ?4) ORDER BY rowid",
                        action, entity_type, feed_details_text(details), user_id, workspace_id.value_or("default"));
  if (!logged) return logged.take_error();
  return {};
}

}  // namespace dorvane
