// The catalogue of synced kinds against the schema it names, the push selection built from it,
// and the search rows it writes.
#include "sync/entity_catalog.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

#include "db/statement.h"
#include "platform/util.h"
#include "support/main_db.h"
#include "sync/workspace_sync.h"

namespace dorvane {
namespace {

using testing::FreshMainDatabase;

std::set<std::string> schema_columns(Connection& conn, std::string_view table) {
  auto names = query_all<std::string>(conn, "SELECT name FROM pragma_table_info(?1)", table);
  EXPECT_TRUE(names) << table;
  return names ? std::set<std::string>(names->begin(), names->end()) : std::set<std::string>{};
}

TEST(EntityCatalog, EveryRowNamesTheSchemaAndAWayToItsWorkspace) {
  FreshMainDatabase db;
  std::set<std::string_view> words;
  for (const EntityKind& kind : entity_kinds()) {
    SCOPED_TRACE(std::string(kind.word));
    EXPECT_TRUE(words.insert(kind.word).second) << "listed twice";
    const auto columns = schema_columns(db.conn(), kind.table);
    ASSERT_FALSE(columns.empty()) << "no table " << kind.table;
    for (auto column : kind.columns) EXPECT_TRUE(columns.count(std::string(column))) << column;
    EXPECT_EQ(kind.has_id, columns.count("id") == 1);
    // A pushed row is found by its id; an applied one writes only its allow-list.
    if (kind.pushed) {
      EXPECT_TRUE(kind.has_id);
    }
    if (kind.applied) {
      EXPECT_FALSE(kind.columns.empty());
    }
    if (kind.parents.empty()) {
      EXPECT_TRUE(columns.count("workspace_id"));
    }
    for (const ParentLink& parent : kind.parents) {
      auto link = query_optional<int64_t>(db.conn(),
                                          "SELECT 1 FROM pragma_foreign_key_list(?1) WHERE \"from\" = ?2 AND "
                                          "\"table\" = ?3 AND \"to\" = 'id'",
                                          kind.table, parent.column, parent.table);
      ASSERT_TRUE(link);
      EXPECT_TRUE(link->has_value()) << parent.column << " is no reference to " << parent.table;
      EXPECT_TRUE(schema_columns(db.conn(), parent.table).count("workspace_id")) << parent.table;
    }
    if (kind.search) {
      Statement stmt(db.conn(), fill("SELECT {}, {} FROM {}", {kind.search->title, kind.search->body, kind.table}));
      EXPECT_TRUE(stmt.prepared()) << stmt.prepare_error();
    }
  }
}

// Inserts a row of the table with the given values, every other NOT NULL column without a
// default filled with a text.
void insert_row(Connection& conn, std::string_view table, const std::map<std::string, std::string>& values) {
  auto required = query_all<std::string>(
      conn, "SELECT name FROM pragma_table_info(?1) WHERE \"notnull\" AND dflt_value IS NULL", table);
  ASSERT_TRUE(required);
  std::map<std::string, std::string> row = values;
  for (const auto& column : *required) row.try_emplace(column, "x");
  std::string names, params;
  int n = 0;
  for (const auto& [column, value] : row) {
    names += (n ? ", " : "") + column;
    params += (n ? ", ?" : "?") + std::to_string(n + 1);
    ++n;
  }
  Statement stmt(conn, fill("INSERT INTO {} ({}) VALUES ({})", {table, names, params}));
  ASSERT_TRUE(stmt.prepared()) << stmt.prepare_error();
  int index = 1;
  for (const auto& [column, value] : row) ASSERT_TRUE(stmt.bind(index++, value));
  auto done = stmt.step();
  ASSERT_TRUE(done) << table << ": " << done.error();
}

// A row of the kind in the workspace (through fresh parent rows for a child), and one operation
// naming it in the change log.
void plant(Connection& conn, const EntityKind& kind, const std::string& suffix, const std::string& workspace) {
  std::map<std::string, std::string> values;
  if (kind.has_id) values["id"] = std::string(kind.word) + suffix;
  if (kind.parents.empty()) values["workspace_id"] = workspace;
  for (const ParentLink& parent : kind.parents) {
    const std::string parent_id = std::string(kind.word) + "-" + std::string(parent.table) + suffix;
    insert_row(conn, parent.table, {{"id", parent_id}, {"workspace_id", workspace}});
    values[std::string(parent.column)] = parent_id;
  }
  insert_row(conn, kind.table, values);
  ASSERT_TRUE(execute(conn, "INSERT INTO sync_oplog (entity_type, entity_id, op_type) VALUES (?1, ?2, 'INSERT')",
                      kind.word, std::string(kind.word) + suffix));
}

// The push takes an operation of each pushed kind whose row lies in the workspace, through the
// kind's own parent; never one whose row lies in another workspace, nor one of a kind not pushed.
TEST(EntityCatalog, ThePushTakesEachPushedKindOfItsOwnWorkspaceOnly) {
  FreshMainDatabase db;
  Connection& conn = db.conn();
  ASSERT_TRUE(exec_batch(conn,
                         "PRAGMA foreign_keys=OFF; INSERT INTO workspace_keys (workspace_id, key_b64) "
                         "VALUES ('ws-mine', 'k');"));
  for (const EntityKind& kind : entity_kinds()) {
    SCOPED_TRACE(std::string(kind.word));
    ASSERT_TRUE(execute(conn, "DELETE FROM sync_oplog"));
    plant(conn, kind, "-mine", "ws-mine");
    plant(conn, kind, "-theirs", "ws-theirs");
    auto pending = count_pending_operations(conn);
    ASSERT_TRUE(pending) << pending.error();
    EXPECT_EQ(*pending, kind.pushed ? 1 : 0);
  }
}

// The search rows the commands and the apply write: what a user would type, never NULL.
TEST(EntityCatalog, SearchRowsFollowTheStoredRecord) {
  FreshMainDatabase db;
  Connection& conn = db.conn();
  ASSERT_TRUE(exec_batch(conn, R"sql(
PRAGMA foreign_keys=OFF;
INSERT INTO contacts (id, first_name, last_name, email, created_by, workspace_id) VALUES
  ('c1', 'Ada', 'Lovelace', 'ada@x', 'u', 'w'), ('c2', 'Bob', '', NULL, 'u', 'w');
INSERT INTO companies (id, name, domain, created_by, workspace_id) VALUES ('co1', 'Acme', NULL, 'u', 'w');
INSERT INTO deals (id, name, description, created_by, workspace_id) VALUES ('d1', 'Big', 'a deal', 'u', 'w');
INSERT INTO tasks (id, title, description, created_by, workspace_id) VALUES ('t1', 'Call', NULL, 'u', 'w');
INSERT INTO notes (id, title, body, created_by, workspace_id) VALUES ('n1', NULL, 'text', 'u', 'w'),
  ('n2', '', 'more', 'u', 'w');
INSERT INTO products (id, workspace_id, name) VALUES ('p1', 'w', 'Widget');
INSERT INTO search_index (entity_type, entity_id, title, body) VALUES ('contact', 'c1', 'stale', 'stale');
)sql"));
  using Row = std::tuple<std::string, std::string>;
  const std::tuple<const char*, const char*, std::optional<Row>> cases[] = {
      {"contact", "c1", Row{"Ada Lovelace", "ada@x"}},
      {"contact", "c2", Row{"Bob ", ""}},
      {"company", "co1", Row{"Acme", ""}},
      {"deal", "d1", Row{"Big", "a deal"}},
      {"task", "t1", Row{"Call", ""}},
      {"note", "n1", Row{"Untitled note", "text"}},
      {"note", "n2", Row{"", "more"}},
      {"product", "p1", std::nullopt},    // not a searchable kind
      {"contact", "gone", std::nullopt},  // no such record
  };
  for (const auto& [word, id, expected] : cases) {
    EXPECT_TRUE(refresh_search_row(conn, word, id));
    EXPECT_TRUE(refresh_search_row(conn, word, id));  // a refresh replaces, never adds
    auto rows = query_all<Row>(conn, "SELECT title, body FROM search_index WHERE entity_type = ?1 AND entity_id = ?2",
                               std::string(word), std::string(id));
    ASSERT_TRUE(rows);
    EXPECT_EQ(*rows, expected ? std::vector<Row>{*expected} : std::vector<Row>{}) << word << " " << id;
  }
}

}  // namespace
}  // namespace dorvane
