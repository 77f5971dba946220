/*
 * Checks that the search index keeps and drops rows by the exact pair of type and id. The tests
 * write through the functions under test and read the table back with plain SQL.
 */
#include "db/side_records.h"

#include <gtest/gtest.h>

#include "db/schema.h"
#include "db/statement.h"
#include "support/temp_dir.h"

namespace dorvane {
namespace {

class SearchRows : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = open_connection(dir.path() / "search.db");
    ASSERT_TRUE(c) << c.error();
    conn = std::move(*c);
    ASSERT_TRUE(run_main_schema(conn));
  }
  std::vector<std::tuple<std::string, std::string, std::string>> rows() {
    auto r = query_all<std::tuple<std::string, std::string, std::string>>(
        conn, "SELECT entity_type, entity_id, title FROM search_index ORDER BY entity_type, entity_id");
    // An ASSERT macro does not compile in a function that returns a value, so a failed query is
    // recorded here and answered with an empty list.
    EXPECT_TRUE(r) << r.error();
    return r ? *r : decltype(rows()){};
  }
  // Declared before conn, so it is destroyed after it and the connection goes first.
  testing::TempDir dir;
  Connection conn;
};

TEST_F(SearchRows, RemovalTouchesOnlyTheNamedRecord) {
  // Ids that share tokens, differ only in type, or carry characters of the query syntax.
  const char* ids[] = {"3f2a-9d2e-4bed", "3f2a-9d2e", "9d2e-3f2a-4bed", "we\"ird id*", "---"};
  for (const char* id : ids) {
    EXPECT_TRUE(add_to_search(conn, "contact", id, std::string("c ") + id, ""));
    EXPECT_TRUE(add_to_search(conn, "company", id, std::string("k ") + id, ""));
  }
  for (const char* id : ids) ASSERT_TRUE(remove_from_search(conn, "contact", id)) << id;
  auto left = rows();
  // Five ids under two types make ten rows: a removal that matches too much leaves fewer than
  // five, one that matches too little leaves a contact.
  ASSERT_EQ(left.size(), std::size(ids));
  for (const auto& [type, id, title] : left) EXPECT_EQ(type, "company") << id;
}

TEST_F(SearchRows, RefreshKeepsOneRowPerRecord) {
  EXPECT_TRUE(index_for_search(conn, "deal", "d-1", "Old", "a"));
  EXPECT_TRUE(index_for_search(conn, "deal", "d-1", "New", "b"));
  EXPECT_TRUE(index_for_search(conn, "deal", "d-12", "Other", "c"));
  auto left = rows();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(std::get<2>(left[0]), "New");
  EXPECT_EQ(std::get<2>(left[1]), "Other");
}

}  // namespace
}  // namespace dorvane
