// Calendar events: the overlap query and its cap, writes and their change-log operations.
#include <gtest/gtest.h>

#include "commands/work_db_fixture.h"

namespace dorvane {
namespace {

using testing::Answer;
using testing::WorkDb;

// Adds two helpers: make() creates an event through the real command, and titles() cuts a list
// down to its titles, so that one comparison checks both choice and order.
class CalendarTest : public WorkDb {
 protected:
  // Events go to workspace "w" unless the caller names another, which lets one event in "w2" test
  // the workspace filter.
  std::string make(const std::string& title, const std::string& start, const std::string& end,
                   const std::string& workspace = "w") {
    return ok("create_event", {{"data", {{"title", title}, {"start_time", start}, {"end_time", end}}},
                               {"userId", "u1"},
                               {"workspaceId", workspace}})["id"];
  }
  std::vector<std::string> titles(const Json& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e["title"]);
    return out;
  }
};

// Times are text and compare as text, so a bare date sorts before the same date with an hour. The
// events are placed around the edges of the range from "2024-03-02 00:00" to "2024-03-10".
TEST_F(CalendarTest, OverlapQueryAndItsCap) {
  make("before", "2024-03-01 08:00", "2024-03-01 09:00");
  // Ends exactly where the range starts, so it is listed only because touching ends count.
  make("ends at start", "2024-03-01 09:00", "2024-03-02 00:00");
  make("inside", "2024-03-05 10:00", "2024-03-05 11:00", "w2");
  make("spans", "2024-02-01", "2024-04-01");
  make("starts at end", "2024-03-10", "2024-03-11");
  // "2024-03-10 09:00" sorts after the range's end "2024-03-10", so this event is left out
  // although it falls on that day.
  make("later that day", "2024-03-10 09:00", "2024-03-10 10:00");
  make("after", "2024-03-11", "2024-03-12");

  struct Case {
    const char* name;
    Json args;
    std::vector<std::string> expected;
  };
  // Expected titles are in order of start_time, so "spans", from February, comes first. In the
  // last case an end of "2000" would shut out the event if it were used, which shows that a lone
  // bound has no effect.
  const std::vector<Case> cases = {
      {"overlapping [start, end], touching ends included",
       {{"start", "2024-03-02 00:00"}, {"end", "2024-03-10"}},
       {"spans", "ends at start", "inside", "starts at end"}},
      {"the range within one workspace",
       {{"start", "2024-03-02 00:00"}, {"end", "2024-03-10"}, {"workspaceId", "w2"}},
       {"inside"}},
      {"one bound alone is ignored",
       {{"start", "2024-03-11"}},
       {"spans", "before", "ends at start", "inside", "starts at end", "later that day", "after"}},
      {"workspace without range", {{"end", "2000"}, {"workspaceId", "w2"}}, {"inside"}},
  };
  for (const auto& c : cases) EXPECT_EQ(titles(ok("list_events", c.args)), c.expected) << c.name;

  // Without a range the earliest 100 are listed; a range has no cap.
  std::string insert = "INSERT INTO calendar_events (id, title, start_time, end_time, created_by) VALUES ";
  // 120 rows are 20 more than the cap, so a capped list and a full one can't be confused.
  for (int i = 0; i < 120; ++i)
    insert += std::string(i ? "," : "") + "('bulk" + std::to_string(i) + "', 'bulk', '2025-01-01', '2025-01-02', 'u1')";
  exec(insert);
  // Moves the event made last of the seven to the earliest start, so it can only head the list if
  // the order is by start_time and the cap is applied after sorting.
  exec("UPDATE calendar_events SET start_time = '2000-01-01' WHERE title = 'after'");
  Json capped = ok("list_events", Json::object());
  ASSERT_EQ(capped.size(), 100u);
  EXPECT_EQ(capped[0]["title"], "after");
  // A range of a single day still finds events that start on it, all 120 of them.
  EXPECT_EQ(ok("list_events", {{"start", "2025-01-01"}, {"end", "2025-01-01"}}).size(), 120u);
}

// Follows one event from creation to deletion and checks the answer, the stored row and the
// change-log operation of each write.
TEST_F(CalendarTest, WritesCarryTheirWorkspace) {
  // No workspace is given here; the logged operation below shows that the event falls into
  // "default".
  Answer created = call("create_event", {{"data", {{"title", "Demo"}, {"start_time", "10:00"}, {"end_time", "11:00"}}},
                                         {"userId", "u1"}});
  ASSERT_TRUE(created.ok) << created.text;
  Json event = created.json();
  const std::string id = event["id"];
  const std::string at = event["created_at"];
  EXPECT_EQ(created.text, "{\"id\":\"" + id +
                              "\",\"title\":\"Demo\",\"description\":null,\"start_time\":\"10:00\","
                              "\"end_time\":\"11:00\",\"all_day\":false,\"location\":null,\"entity_type\":null,"
                              "\"entity_id\":null,\"created_by\":\"u1\",\"created_at\":\"" +
                              at + "\",\"updated_at\":\"" + at + "\"}");
  // The logged values differ from the answer: keys are in alphabetical order, all_day is 0 instead
  // of false, and workspace_id is included. An INSERT has no list of changed fields.
  EXPECT_EQ(ops(),
            (std::vector<std::string>{"calendar_event|" + id + "|INSERT|NULL|{\"all_day\":0,\"created_at\":\"" + at +
                                      "\",\"created_by\":\"u1\",\"description\":null,\"end_time\":\"11:00\","
                                      "\"entity_id\":null,\"entity_type\":null,\"id\":\"" +
                                      id +
                                      "\",\"location\":null,\"start_time\":\"10:00\",\"title\":\"Demo\","
                                      "\"updated_at\":\"" +
                                      at + "\",\"workspace_id\":\"default\"}"}));
  // Calendar events leave no trace in the activity feed or the search index.
  EXPECT_EQ(count("activities"), "0");
  EXPECT_EQ(count("search_index"), "0");

  // Sets values that the next update doesn't mention. The update replaces the whole event, so
  // all_day and location go back to false and null, while the workspace stays "w".
  exec("UPDATE calendar_events SET all_day = 1, location = 'Rome', workspace_id = 'w'");
  Json changed = ok(
      "update_event",
      {{"id", id}, {"data", {{"title", "Demo 2"}, {"start_time", "12:00"}, {"end_time", "13:00"}}}, {"userId", "u2"}});
  EXPECT_EQ(changed["all_day"], false);
  EXPECT_TRUE(changed["location"].is_null());
  // Another user makes the change, but the event keeps its creator.
  EXPECT_EQ(changed["created_by"], "u1");
  const std::string later = changed["updated_at"];
  // Only what the update changed travels, beside the keys it is routed by.
  EXPECT_EQ(ops().back(), "calendar_event|" + id +
                              "|UPDATE|[\"title\",\"start_time\",\"end_time\",\"all_day\",\"location\"]|"
                              "{\"all_day\":0,\"end_time\":\"13:00\",\"id\":\"" +
                              id +
                              "\",\"location\":null,\"start_time\":\"12:00\",\"title\":\"Demo 2\",\"updated_at\":\"" +
                              later + "\",\"workspace_id\":\"w\"}");

  // Taken before a row of calls that must change nothing, and compared after the last of them.
  const std::string before = side_counts();
  EXPECT_EQ(call("update_event",
                 {{"id", "nope"}, {"data", {{"title", "x"}, {"start_time", "1"}, {"end_time", "2"}}}, {"userId", "u1"}})
                .text,
            "Query returned no rows");
  EXPECT_EQ(
      call("create_event", {{"data", {{"title", "x"}, {"start_time", "1"}, {"end_time", "2"}}}, {"userId", "ghost"}})
          .text,
      "FOREIGN KEY constraint failed");
  // Deleting an unknown id succeeds with null, whereas updating or reading one is an error.
  EXPECT_TRUE(ok("delete_event", {{"id", "nope"}}).is_null());
  EXPECT_EQ(call("get_event", {{"id", "nope"}}).text, "Query returned no rows");
  // all_day must be a JSON boolean, although it is stored as 0 or 1.
  EXPECT_EQ(call("create_event",
                 {{"data", {{"title", "x"}, {"start_time", "1"}, {"end_time", "2"}, {"all_day", 1}}}, {"userId", "u1"}})
                .text,
            "invalid args `data` for command `create_event`: invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(side_counts(), before);

  ASSERT_TRUE(ok("delete_event", {{"id", id}}).is_null());
  EXPECT_EQ(count("calendar_events"), "0");
  // The command is given only the id, so the workspace in this operation has to come from the row
  // before it is gone.
  EXPECT_EQ(ops().back(), "calendar_event|" + id + "|DELETE|NULL|{\"workspace_id\":\"w\"}");
  // Exactly one tombstone: the earlier delete of an unknown id left none.
  EXPECT_EQ(count("sync_tombstones", "entity_type = 'calendar_event'"), "1");
}

}  // namespace
}  // namespace dorvane
