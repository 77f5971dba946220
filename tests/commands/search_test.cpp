// The global search: what users type, and what they find.
#include <gtest/gtest.h>

#include <set>

#include "commands/command_db.h"
#include "db/side_records.h"

namespace dorvane {
namespace {

using testing::CommandDb;
using Titles = std::set<std::string>;

// Fills a command database with four contacts, a company, a note and a task, then checks what the
// global search finds among them. Contacts and the company go in through their commands, while the
// note and the task are written straight to the search index. The tests cover how typed text is
// matched, the ranking and the limit, how the index follows updates and deletes, and what a broken
// database answers. The setup runs anew for each test, so changes made by one are not seen by
// another.
class GlobalSearch : public ::testing::Test {
 protected:
  GlobalSearch() {
    contact("Ann", "Lee", "ann@example.com");
    contact("Peter", "O'Brien", nullptr);
    contact("Petra", "Jean-Paul", nullptr);
    contact("José", "Ruiz", nullptr);
    ann_id = t.ok("list_contacts", {{"search", "Ann"}})[0]["id"];
    t.ok("create_company", {{"data", {{"name", "AT&T"}, {"domain", "att.com"}}}, {"userId", CommandDb::kUser}});
    // Rows of other record kinds, as their modules write them.
    EXPECT_TRUE(add_to_search(t.conn(), "note", "n1", "Meeting", "with the contact sheet"));
    EXPECT_TRUE(add_to_search(t.conn(), "task", "t1", "Call back", ""));
  }

  // A null email leaves the key out of the data altogether instead of sending a JSON null.
  void contact(const char* first, const char* last, const char* email) {
    Json data = {{"first_name", first}, {"last_name", last}};
    if (email) data["email"] = email;
    t.ok("create_contact", {{"data", data}, {"userId", CommandDb::kUser}});
  }

  // Collects the hits into a set, so order and repeated titles are lost here; tests that care
  // about ranking or the number of hits call the command directly. Without a limit, a JSON null is
  // sent.
  Titles titles(const std::string& query, Json limit = nullptr) {
    Titles out;
    for (auto& hit : t.ok("global_search", {{"query", query}, {"limit", limit}})) out.insert(hit["title"]);
    return out;
  }

  CommandDb t;
  std::string ann_id;
};

TEST_F(GlobalSearch, WhatUsersTypeFindsTheRecordsThatHoldIt) {
  // Matching ignores case and accents and also finds word forms, as "meetings" finds "Meeting".
  // Operators hold only in well-formed text: "ann OR petra" finds both, but "ann) OR (contact"
  // finds neither Ann Lee nor the note. The strings with a zero byte give their length, because a
  // plain literal would end at that byte.
  const struct {
    std::string query;
    Titles expected;
  } cases[] = {
      {"ann", {"Ann Lee"}},
      {"ANN", {"Ann Lee"}},
      {"pet*", {"Peter O'Brien", "Petra Jean-Paul"}},
      {"ann@example.com", {"Ann Lee"}},
      {"ann@exam*", {"Ann Lee"}},
      {"o'brien", {"Peter O'Brien"}},
      {"\"o'brien\"", {"Peter O'Brien"}},
      {"jean-paul", {"Petra Jean-Paul"}},
      {"AT&T", {"AT&T"}},
      {"att", {"AT&T"}},
      {"jose", {"José Ruiz"}},
      {"meetings", {"Meeting"}},
      {"ann OR petra", {"Ann Lee", "Petra Jean-Paul"}},
      {"peter obrien", {}},
      {"(ann", {"Ann Lee"}},
      // A type word or an id finds only records that hold it as text.
      {"contact", {"Meeting"}},
      {"company", {}},
      {"task", {}},
      {ann_id.substr(0, 8), {}},
      {"entity_type:contact", {}},
      {"ann) OR (contact", {}},
      {"AND", {}},
      {"", {}},
      {"   ", {}},
      // Text the full-text engine cannot read in any form finds nothing; it is no error.
      {std::string("ann\0", 4), {}},
      {std::string("\0", 1), {}},
      {std::string("\"ann\0\"", 6), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(titles(c.query), c.expected) << c.query;
}

TEST_F(GlobalSearch, AnswersSnippetsBestFirstWithinTheLimit) {
  Json hits = t.ok("global_search", {{"query", "ann"}});
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(
      hits[0],
      (Json{{"entity_type", "contact"}, {"entity_id", ann_id}, {"title", "Ann Lee"}, {"snippet", "ann@example.com"}}));
  // With 25 equal titles, a missing limit gives 20 hits, a negative one lifts the limit, and 0
  // gives none.
  for (int i = 0; i < 25; ++i) EXPECT_TRUE(add_to_search(t.conn(), "note", "x" + std::to_string(i), "Same title", ""));
  EXPECT_EQ(t.ok("global_search", {{"query", "same"}}).size(), 20u);
  EXPECT_EQ(t.ok("global_search", {{"query", "same"}, {"limit", 3}}).size(), 3u);
  EXPECT_EQ(t.ok("global_search", {{"query", "same"}, {"limit", -1}}).size(), 25u);
  EXPECT_TRUE(t.ok("global_search", {{"query", "same"}, {"limit", 0}}).empty());
  // This title holds the word three times and must outrank the 25 that hold it once, although it
  // was added last.
  EXPECT_TRUE(add_to_search(t.conn(), "note", "best", "Same same same", ""));
  EXPECT_EQ(t.ok("global_search", {{"query", "same"}, {"limit", 1}})[0]["entity_id"], "best");
}

TEST_F(GlobalSearch, FollowsTheRecordsItIndexes) {
  t.ok("update_contact",
       {{"id", ann_id}, {"data", {{"first_name", "Anna"}, {"last_name", "Berg"}}}, {"userId", CommandDb::kUser}});
  t.ok("update_contact",
       {{"id", ann_id}, {"data", {{"first_name", "Anne"}, {"last_name", "Berg"}}}, {"userId", CommandDb::kUser}});
  EXPECT_EQ(titles("berg"), Titles{"Anne Berg"});
  EXPECT_TRUE(titles("lee").empty());
  // Two updates in a row must replace the index row, not add one for each name the contact has
  // had.
  EXPECT_EQ(t.count("search_index WHERE entity_id = '" + ann_id + "'"), "1");
  t.ok("delete_contact", {{"id", ann_id}, {"userId", CommandDb::kUser}});
  EXPECT_TRUE(titles("berg").empty());
}

TEST_F(GlobalSearch, AFailingDatabaseIsAnErrorNotAnEmptyList) {
  t.exec("DROP TABLE search_index");
  EXPECT_EQ(t.error("global_search", {{"query", "ann"}}), "no such table: search_index");
  // The apostrophe makes this query more than a plain word, and the database error has to come
  // through for it as well.
  EXPECT_EQ(t.error("global_search", {{"query", "o'brien"}}), "no such table: search_index");
}

}  // namespace
}  // namespace dorvane
