// Notes: list filters, creation defaults, and the side records of every write.
#include <gtest/gtest.h>

#include "commands/work_db_fixture.h"

namespace dorvane {
namespace {

using testing::Answer;
using testing::WorkDb;

class NotesTest : public WorkDb {
 protected:
  // The extra arguments are merged beside data, not into it, which is where the command takes
  // workspaceId. Notes are written as u1 unless extra names another userId.
  std::string make(const Json& data, const Json& extra = Json::object()) {
    Json args = {{"data", data}, {"userId", "u1"}};
    args.update(extra);
    return ok("create_note", args)["id"];
  }
  std::vector<std::string> ids(const Json& notes) {
    std::vector<std::string> out;
    for (const auto& n : notes) out.push_back(n["id"]);
    return out;
  }
};

// The three times are made equal after the writes, so created_at cannot decide and the list has to
// fall back on the order of writing.
TEST_F(NotesTest, NotesOfOneSecondListNewestWrittenFirst) {
  const std::string first = make({{"body", "1"}});
  const std::string second = make({{"body", "2"}});
  const std::string third = make({{"body", "3"}});
  exec("UPDATE notes SET created_at = '2024-01-01 10:00:00'");
  EXPECT_EQ(ids(ok("list_notes", Json::object())), (std::vector<std::string>{third, second, first}));
}

// n1 and n2 share a record but not a workspace, while n3 has the same entity_id under another
// type. A filter that compared only the id would let n3 into the contact's list.
TEST_F(NotesTest, ListFilters) {
  const std::string n1 = make({{"body", "1"}, {"entity_type", "contact"}, {"entity_id", "c1"}});
  const std::string n2 = make({{"body", "2"}, {"entity_type", "contact"}, {"entity_id", "c1"}}, {{"workspaceId", "w"}});
  const std::string n3 = make({{"body", "3"}, {"entity_type", "deal"}, {"entity_id", "c1"}}, {{"workspaceId", "w"}});
  const std::string n4 = make({{"body", "4"}});
  // Gives each note its own day, so the expected order does not depend on how fast the notes were
  // written.
  for (const auto& [id, at] : std::vector<std::pair<std::string, std::string>>{
           {n1, "2024-01-01"}, {n2, "2024-01-02"}, {n3, "2024-01-03"}, {n4, "2024-01-04"}})
    exec("UPDATE notes SET created_at = '" + at + "' WHERE id = '" + id + "'");

  struct Case {
    const char* name;
    Json args;
    std::vector<std::string> expected;
  };
  // The record filter applies only when type and id are both given; half of it is dropped while
  // the workspace filter still works. Paging counts from the newest: limit 2 with offset 1 takes
  // n3 and n2 out of n4, n3, n2, n1. Limit 0 returns nothing, and a negative limit returns the
  // rest after the offset.
  const std::vector<Case> cases = {
      {"everything, newest first", Json::object(), {n4, n3, n2, n1}},
      {"one half of the link alone is ignored", {{"entityType", "contact"}}, {n4, n3, n2, n1}},
      {"the other half alone too", {{"entityId", "c1"}, {"workspaceId", "w"}}, {n3, n2}},
      {"one record", {{"entityType", "contact"}, {"entityId", "c1"}}, {n2, n1}},
      {"one record in one workspace", {{"entityType", "contact"}, {"entityId", "c1"}, {"workspaceId", "w"}}, {n2}},
      {"default workspace", {{"workspaceId", "default"}}, {n4, n1}},
      {"paging", {{"limit", 2}, {"offset", 1}}, {n3, n2}},
      {"limit 0", {{"limit", 0}}, {}},
      {"negative limit", {{"limit", -1}, {"offset", 3}}, {n1}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(ok("list_notes", c.args)), c.expected) << c.name;
}

TEST_F(NotesTest, WritesAndTheirSideRecords) {
  // Uses call and not ok because the raw text is compared below, including key order and explicit
  // nulls.
  Answer created = call("create_note", {{"data", {{"body", "hello"}}}, {"userId", "u1"}});
  ASSERT_TRUE(created.ok) << created.text;
  Json note = created.json();
  const std::string id = note["id"];
  const std::string at = note["created_at"];
  EXPECT_EQ(created.text, "{\"id\":\"" + id +
                              "\",\"title\":null,\"body\":\"hello\",\"entity_type\":null,\"entity_id\":"
                              "null,\"created_by\":\"u1\",\"created_at\":\"" +
                              at + "\",\"updated_at\":\"" + at + "\"}");
  // The logged row carries workspace_id, filled in as "default", although the answer to the caller
  // leaves it out.
  EXPECT_EQ(
      ops(),
      (std::vector<std::string>{"note|" + id + "|INSERT|NULL|{\"body\":\"hello\",\"created_at\":\"" + at +
                                "\",\"created_by\":\"u1\",\"entity_id\":null,\"entity_type\":null,\"id\":\"" + id +
                                "\",\"title\":null,\"updated_at\":\"" + at + "\",\"workspace_id\":\"default\"}"}));
  // A missing title is replaced by a readable name in the activity and in the search index, while
  // the note itself keeps null.
  EXPECT_EQ(one("SELECT action, entity_name, details IS NULL FROM activities"), "created|Untitled note|1");
  EXPECT_EQ(one("SELECT title, body FROM search_index"), "Untitled note|hello");
  // An empty title is not a missing one: it is recorded as it stands, without the replacement
  // name.
  const std::string empty = make({{"title", ""}, {"body", "b"}});
  EXPECT_EQ(one("SELECT entity_name FROM activities WHERE entity_id = '" + empty + "'"), "");

  ok("create_note", {{"data", {{"body", "x"}, {"entity_type", "deal"}}}, {"userId", "u1"}});
  Json updated = ok("update_note", {{"id", id}, {"data", {{"title", "T"}, {"body", "new"}}}, {"userId", "u2"}});
  EXPECT_EQ(updated["title"], "T");
  EXPECT_EQ(updated["created_at"], at);
  const std::string later = updated["updated_at"];
  // An update logs the names of the changed fields and a payload of just those fields plus id,
  // updated_at and workspace_id, not the whole row as on creation.
  EXPECT_EQ(
      ops("op_type = 'UPDATE'"),
      (std::vector<std::string>{"note|" + id + "|UPDATE|[\"title\",\"body\"]|{\"body\":\"new\",\"id\":\"" + id +
                                "\",\"title\":\"T\",\"updated_at\":\"" + later + "\",\"workspace_id\":\"default\"}"}));
  // A single row proves that the index entry was replaced and not added a second time.
  EXPECT_EQ(rows("SELECT title, body FROM search_index WHERE entity_id = '" + id + "'"),
            (std::vector<std::string>{"T|new"}));
  EXPECT_EQ(count("activities", "action = 'updated' AND user_id = 'u2' AND entity_name = 'T'"), "1");

  // Taken before the calls that change nothing, so the comparison after them shows that neither a
  // refused write nor a delete without a target leaves a side record.
  const std::string before = side_counts();
  EXPECT_EQ(call("update_note", {{"id", "nope"}, {"data", {{"body", "x"}}}, {"userId", "u1"}}).text,
            "Query returned no rows");
  EXPECT_EQ(call("create_note", {{"data", {{"body", "x"}}}, {"userId", "ghost"}}).text,
            "FOREIGN KEY constraint failed");
  // Deleting an unknown id succeeds with null, whereas updating or reading one is an error.
  EXPECT_TRUE(ok("delete_note", {{"id", "nope"}, {"userId", "u1"}}).is_null());
  EXPECT_EQ(call("get_note", {{"id", "nope"}}).text, "Query returned no rows");
  EXPECT_EQ(side_counts(), before);

  // Written in workspace w so that the delete entry below can show the workspace comes from the
  // note, as the delete call does not pass one.
  const std::string untitled = make({{"body", "bye"}}, {{"workspaceId", "w"}});
  ASSERT_TRUE(ok("delete_note", {{"id", untitled}, {"userId", "u2"}}).is_null());
  EXPECT_EQ(count("notes", "id = '" + untitled + "'"), "0");
  EXPECT_EQ(count("search_index", "entity_id = '" + untitled + "'"), "0");
  // A deleted note without a title is named "Untitled", not "Untitled note" as on creation.
  EXPECT_EQ(one("SELECT entity_name, user_id FROM activities WHERE action = 'deleted'"), "Untitled|u2");
  // The delete entry holds only the workspace, and the tombstone checked next keeps the type and
  // id of the removed note.
  EXPECT_EQ(ops().back(), "note|" + untitled + "|DELETE|NULL|{\"workspace_id\":\"w\"}");
  EXPECT_EQ(count("sync_tombstones", "entity_type = 'note' AND entity_id = '" + untitled + "'"), "1");
}

}  // namespace
}  // namespace dorvane
