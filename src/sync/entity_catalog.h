// The one catalogue of the record kinds that travel between devices: one row per kind with its
// entity type word, its table, the columns a pulled operation may write, the parent row through
// which a child reaches its workspace, and what each part of sync does with it. The push
// selection, the apply's checks, the back-fill and the search rows all read this list; table and
// column names in their statements come from here only, never from an operation.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "platform/result.h"

namespace dorvane {

// A child table reaches its workspace through the row its column names.
struct ParentLink {
  std::string_view column;
  std::string_view table;
};

// The search row of a searchable kind: SQL expressions over the kind's own columns. This is the
// one rule for what the global search matches and shows (see db/side_records.h).
struct SearchSource {
  std::string_view title;
  std::string_view body;
};

struct EntityKind {
  std::string_view word;
  std::string_view table;
  std::vector<std::string_view> columns{};  // the allow-list: what a pulled operation may write
  std::vector<ParentLink> parents{};        // empty: the table carries its own workspace_id
  bool has_id = true;                       // false: a link row, inserted but never addressed by id
  bool pushed = true;                       // its logged operations go to the relay
  bool applied = true;                      // a pulled operation of this kind is applied
  bool backfilled = true;                   // a resync of an empty log offers its rows again
  std::optional<SearchSource> search{};     // set for the kinds the global search finds
};

// Every kind, in the order the back-fill walks them (owners before their children).
std::span<const EntityKind> entity_kinds();

// The kind of a word, whatever sync does with it; nullptr for any other word.
const EntityKind* find_entity_kind(std::string_view word);

// The kind of a word that names one for sure: the local writes pass only catalogue constants, so
// any other word is a fault of the program, which stops.
const EntityKind& known_entity_kind(std::string_view word);

// Whether the kind has that column among its synchronised ones.
bool has_column(const EntityKind& kind, std::string_view column);

// The table of an entity type word; "Unknown entity type: {}" for any other word.
Result<std::string_view> table_for_entity_type(std::string_view word);

// The columns a pulled operation may write in that table (empty for an unknown table).
const std::vector<std::string_view>& writable_columns(std::string_view table);

// Where a kind's row `r` finds its workspace: the FROM part (the table as r, joined to its first
// parent as p for a child) and the workspace column. A child whose parent is gone has none.
std::string workspace_from(const EntityKind& kind);
std::string_view workspace_column(const EntityKind& kind);

// Writes the search row of a searchable record from its stored columns, replacing the one it had;
// is_new skips the delete for an id that cannot have one yet. Other kinds and a record that is
// not there change nothing; a failure answers the database's message.
Status refresh_search_row(Connection& conn, std::string_view entity_type, std::string_view entity_id,
                          bool is_new = false);

// Writes the search rows of records just created, which cannot have one yet, from their stored
// columns with one statement, in the order of `rowids` (the records' row ids in the kind's table):
// the rows refresh_search_row(…, is_new) would write one by one. Other kinds and row ids without a
// record change nothing.
Status add_new_search_rows(Connection& conn, std::string_view entity_type, std::span<const int64_t> rowids);

}  // namespace dorvane
