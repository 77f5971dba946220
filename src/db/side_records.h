// The side records every record command writes after its own write: the search-index row and the
// activity row. Each answers its status, and a write whose side record fails fails with it, so a
// kept record is always found by the search and shown in the feed.
//
// The search index holds one row per contact, company, deal, task and note: its entity type word,
// its id, a title and a body, all texts (an absent value is the empty text, never NULL). A create
// adds the row, an update replaces it (index_for_search), a delete removes it. The global search
// matches the title and the body only, and answers the body as the hit's snippet, so both should
// be what a user would type to find the record:
//   contact  "first_name last_name"          email, or ""
//   company  name                             domain, or ""
//   deal     name                             description, or ""
//   task     title                            description, or ""
//   note     title, or "Untitled note"        body
// The rule itself lives in the catalogue of synced kinds (sync/entity_catalog), whose
// refresh_search_row writes these rows from the stored record for the commands and the apply.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "db/connection.h"
#include "platform/result.h"

namespace dorvane {

// Replaces the record's search row (deletes its rows first, then inserts the four texts).
Status index_for_search(Connection& conn, std::string_view entity_type, std::string_view entity_id,
                        std::string_view title, std::string_view body);
// Inserts a search row without deleting first (the id is new).
Status add_to_search(Connection& conn, std::string_view entity_type, std::string_view entity_id, std::string_view title,
                     std::string_view body);
Status remove_from_search(Connection& conn, std::string_view entity_type, std::string_view entity_id);

// One row of the activity feed, for a user this device knows (for any other, none). details, when given, is written as
// compact JSON text by the JSON writer (never by joining strings). created_at takes the column's default.
Status log_activity(Connection& conn, std::string_view action, std::string_view entity_type, std::string_view entity_id,
                    const std::optional<std::string>& entity_name, const std::optional<nlohmann::json>& details,
                    std::string_view user_id, const std::optional<std::string>& workspace_id);

// The feed rows of many records at once, as log_activity writes each, in the order given: one
// row per record (its id and name) with the same action, details, user and workspace, all in one
// statement.
Status log_activities(Connection& conn, std::string_view action, std::string_view entity_type,
                      std::span<const std::pair<std::string, std::string>> records,
                      const std::optional<nlohmann::json>& details, std::string_view user_id,
                      const std::optional<std::string>& workspace_id);
// The same for records held in `staged_table` (a table of the caller's, named by the program,
// never by outside input), one per row in row order, from its columns `activity_id` (a new id for
// the feed row), `id` and `entity_name`.
Status log_staged_activities(Connection& conn, std::string_view action, std::string_view entity_type,
                             std::string_view staged_table, const std::optional<nlohmann::json>& details,
                             std::string_view user_id, const std::optional<std::string>& workspace_id);

}  // namespace dorvane
