#include "db/list_query.h"

#include <gtest/gtest.h>

#include <set>

#include "db/statement.h"
#include "support/temp_dir.h"

namespace dorvane {
namespace {
struct ListedRow {
  std::string id;
  std::optional<std::string> note;
  double amount = 0;
};
}  // namespace
DORVANE_RECORD(ListedRow, id, note, amount);

namespace {

constexpr SortColumn kSorts[] = {{"city", "t.city"}, {"created_at", "t.created_at"}};

TEST(ListQuery, SortWordPicksAWhitelistedColumnAndIdClosesTheOrder) {
  struct Case {
    std::optional<std::string> by, dir;
    std::string clause;
  };
  const Case cases[] = {
      {"city", "desc", " ORDER BY t.city DESC, t.id DESC"},
      {"city", "DESC", " ORDER BY t.city ASC, t.id ASC"},
      {"City", std::nullopt, " ORDER BY t.name ASC, t.id ASC"},
      {"t.city; DROP TABLE t", "asc", " ORDER BY t.name ASC, t.id ASC"},
      {std::nullopt, "desc", " ORDER BY t.name DESC, t.id DESC"},
      {"", "", " ORDER BY t.name ASC, t.id ASC"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(order_by_clause(c.by, c.dir, kSorts, "t.name", "t.id"), c.clause) << c.by.value_or("<none>");
  constexpr SortColumn by_id[] = {{"id", "t.id"}};
  EXPECT_EQ(order_by_clause("id", std::nullopt, by_id, "t.name", "t.id"), " ORDER BY t.id ASC");
}

TEST(ListQuery, PagesOverEqualSortValuesNeitherSkipNorRepeat) {
  testing::TempDir dir;
  auto conn = open_connection(dir.path() / "t.db");
  ASSERT_TRUE(conn) << conn.error();
  ASSERT_TRUE(exec_batch(*conn, "CREATE TABLE t (id TEXT PRIMARY KEY, name TEXT, city TEXT);"));
  for (int i = 0; i < 40; ++i)  // every row has the same sort value
    ASSERT_TRUE(execute(*conn, "INSERT INTO t VALUES (?1, 'same', NULL)", "id" + std::to_string((i * 7) % 40)));
  std::string sql = "SELECT id FROM t" + order_by_clause("city", "desc", kSorts, "t.name", "t.id") +
                    " LIMIT ?1 OFFSET ?2";
  std::set<std::string> seen;
  for (int64_t offset = 0; offset < 40; offset += 7) {
    auto window = page_window(7, offset, 100);
    auto page = query_all<std::string>(*conn, sql, window.limit, window.offset);
    ASSERT_TRUE(page) << page.error();
    for (auto& id : *page) EXPECT_TRUE(seen.insert(id).second) << "repeated " << id;
  }
  EXPECT_EQ(seen.size(), 40u);
}

TEST(ListQuery, DefaultsAndPattern) {
  auto w = page_window(std::nullopt, std::nullopt, 100);
  EXPECT_EQ(w.limit, 100);
  EXPECT_EQ(w.offset, 0);
  auto given = page_window(-1, 5, 100);
  EXPECT_EQ(given.limit, -1);
  EXPECT_EQ(given.offset, 5);
  EXPECT_EQ(contains_pattern(std::string("a_b")), "%a_b%");
  EXPECT_EQ(contains_pattern(std::string()), "%%");
  EXPECT_FALSE(contains_pattern(std::nullopt));
}

// A table t of ids, notes and amounts holding the rows given as the text of a VALUES clause.
Connection table_of_rows(const testing::TempDir& dir, const std::string& rows) {
  auto conn = open_connection(dir.path() / "t.db");
  if (!conn) throw std::runtime_error(conn.error());
  if (auto s = exec_batch(*conn, "CREATE TABLE t (id TEXT, note TEXT, amount REAL); INSERT INTO t VALUES " + rows); !s)
    throw std::runtime_error(s.error());
  return std::move(*conn);
}

// The list written straight into its answer reads as the records of the same statement would be
// written.
void expect_written_as_records(Connection& conn, const std::string& sql, const std::string& written) {
  auto records = query_list<ListedRow>(conn, sql, {std::string("none")});
  ASSERT_TRUE(records) << records.error();
  EXPECT_EQ(written, to_json_text(*records));
}

// The rows are read one after another into the same record: a null after a value must still come
// out as null, and the text must be what the records themselves would be written as.
TEST(ListQuery, AListWrittenAsJsonAnswersWhatItsRecordsWouldAndLeavesOutABadRow) {
  testing::TempDir dir;
  Connection conn = table_of_rows(dir, "('a', 'say \"hi\"' || char(10), 1.5), ('b', NULL, 2), ('c', 'x', 0.1)");
  const std::string sql = "SELECT id, note, amount FROM t WHERE id <> ?1 ORDER BY id";
  auto written = query_list_json<ListedRow>(conn, sql, {std::string("none")});
  ASSERT_TRUE(written) << written.error();
  expect_written_as_records(conn, sql, written->text);
  EXPECT_EQ(written->text, R"([{"id":"a","note":"say \"hi\"\n","amount":1.5},{"id":"b","note":null,"amount":2.0},)"
                           R"({"id":"c","note":"x","amount":0.1}])");
  auto none = query_list_json<ListedRow>(conn, "SELECT id, note, amount FROM t WHERE id = ?1", {std::string("z")});
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(none->text, "[]");
  ASSERT_TRUE(exec_batch(conn, "INSERT INTO t VALUES ('d', 'y', NULL);"));
  // A row that cannot be read is left out of both forms; the others are answered.
  auto without_bad = query_list_json<ListedRow>(conn, sql, {std::string("none")});
  ASSERT_TRUE(without_bad) << without_bad.error();
  EXPECT_EQ(without_bad->text, written->text);
  auto records_without_bad = query_list<ListedRow>(conn, sql, {std::string("none")});
  ASSERT_TRUE(records_without_bad) << records_without_bad.error();
  EXPECT_EQ(records_without_bad->size(), 3u);
  // A list answer read row by row leaves it out too; a read the program acts on fails instead.
  auto readable = query_readable<ListedRow>(conn, "SELECT id, note, amount FROM t ORDER BY id");
  ASSERT_TRUE(readable) << readable.error();
  EXPECT_EQ(readable->size(), 3u);
  EXPECT_FALSE(query_all<ListedRow>(conn, "SELECT id, note, amount FROM t ORDER BY id"));
}

// The rows are written straight from their columns: a bad row first, between two others or last,
// and a bad text as well as a bad number, leave nothing of themselves behind, not even a comma;
// an empty text is written as one.
TEST(ListQuery, ABadRowAnywhereLeavesNothingOfItselfInTheWrittenList) {
  testing::TempDir dir;
  Connection conn = table_of_rows(dir,
                                  "('0', X'00', 1), ('a', 'tab' || char(9), -3.25), ('b', NULL, 'many'), "
                                  "('c', NULL, 1e300), (7, 'number id', 1), ('d', 'last', NULL), ('c5', '', 2)");
  const std::string sql = "SELECT id, note, amount FROM t WHERE id <> ?1 ORDER BY id";
  auto written = query_list_json<ListedRow>(conn, sql, {std::string("none")});
  ASSERT_TRUE(written) << written.error();
  expect_written_as_records(conn, sql, written->text);
  EXPECT_EQ(written->text, R"([{"id":"7","note":"number id","amount":1.0},{"id":"a","note":"tab\t","amount":-3.25},)"
                           R"({"id":"c","note":null,"amount":1e+300},{"id":"c5","note":"","amount":2.0}])");
  auto only_bad = query_list_json<ListedRow>(conn, "SELECT id, note, amount FROM t WHERE id IN ('0', 'b', 'd')", {});
  ASSERT_TRUE(only_bad) << only_bad.error();
  EXPECT_EQ(only_bad->text, "[]");
}

#ifndef NDEBUG
// Rows fill records by position; debug builds check each column's name against its field, so a
// column list that drifted from its record fails in the tests even where the types still agree.
TEST(ListQuery, ColumnsNamedApartFromTheirFieldsFailInDebugBuilds) {
  testing::TempDir dir;
  auto conn = open_connection(dir.path() / "t.db");
  ASSERT_TRUE(conn) << conn.error();
  ASSERT_TRUE(
      exec_batch(*conn, "CREATE TABLE t (id TEXT, note TEXT, amount REAL); INSERT INTO t VALUES ('a', 'n', 1);"));
  struct Case {
    const char* sql;
    const char* error;
  };
  for (const Case& c :
       {Case{"SELECT id, note, amount FROM t", ""}, Case{"SELECT id, note, amount, 1 AS owner FROM t", ""},
        Case{"SELECT id, id AS note, amount FROM t", ""},
        Case{"SELECT note, id, amount FROM t", "Column 0 is named note but fills field id"},
        Case{"SELECT id, note FROM t", "Column 2 is missing for field amount"}}) {
    SCOPED_TRACE(c.sql);
    auto rows = query_list<ListedRow>(*conn, c.sql, {});
    EXPECT_EQ(rows ? std::string() : rows.error(), c.error);
  }
}
#endif

}  // namespace
}  // namespace dorvane
