// The activity feed: filters and paging, newest first.
#include <gtest/gtest.h>

#include "commands/work_db_fixture.h"

namespace dorvane {
namespace {

using testing::WorkDb;

// Adds ids(), which cuts a feed down to its ids, so that one comparison checks which rows came,
// how many and in what order.
class ActivitiesTest : public WorkDb {
 protected:
  std::vector<std::string> ids(const Json& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r["id"]);
    return out;
  }
};

// Each case pairs arguments with the exact ids expected, so a wrong filter, limit, offset or order
// fails by name.
TEST_F(ActivitiesTest, FiltersAndPaging) {
  // 60 rows a minute apart: a0 oldest … a59 newest; every third one is about the deal d1.
  std::string insert =
      "INSERT INTO activities (id, action, entity_type, entity_id, entity_name, details, user_id, created_at) VALUES ";
  // The index is the minute: a0 is at 00:00:00 and a59 at 00:59:00, so no two rows share a time
  // and the expected order is certain.
  for (int i = 0; i < 60; ++i) {
    char at[32];
    std::snprintf(at, sizeof at, "2024-01-01 %02d:%02d:00", i / 60, i % 60);
    const bool deal = i % 3 == 0;
    // The comma goes before each row but the first, to make one INSERT of many rows. Only a57 gets
    // details; 57 divides by 3, so it is also the newest deal row.
    insert += std::string(i ? "," : "") + "('a" + std::to_string(i) + "', 'updated', '" + (deal ? "deal" : "task") +
              "', '" + (deal ? "d1" : "t1") + "', 'n', " + (i == 57 ? "'{\"from\":\"a\",\"to\":\"b\"}'" : "NULL") +
              ", 'u1', '" + at + "')";
  }
  exec(insert);
  // Builds the expected ids by walking down from one index until n are found or the index drops
  // below 0. For example, newest(54, 2, 3) gives a54 and a51.
  auto newest = [](int from, int n, int step = 1) {
    std::vector<std::string> out;
    for (int i = from; out.size() < static_cast<size_t>(n) && i >= 0; i -= step) out.push_back("a" + std::to_string(i));
    return out;
  };
  struct Case {
    const char* name;
    Json args;
    std::vector<std::string> expected;
  };
  // The deal has 20 rows, a57 down to a0 in steps of 3. With offset 1 the record's own newest row
  // a57 is skipped, so paging counts after the filter.
  const std::vector<Case> cases = {
      {"default page of 50", Json::object(), newest(59, 50)},
      {"type alone is ignored", {{"entityType", "deal"}}, newest(59, 50)},
      {"one record", {{"entityType", "deal"}, {"entityId", "d1"}}, newest(57, 20, 3)},
      {"second page of ten", {{"limit", 10}, {"offset", 10}}, newest(49, 10)},
      {"negative limit: the rest", {{"limit", -1}, {"offset", 55}}, newest(4, 5)},
      {"record paging", {{"entityType", "deal"}, {"entityId", "d1"}, {"limit", 2}, {"offset", 1}}, newest(54, 2, 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(ok("list_activities", c.args)), c.expected) << c.name;
  // Offset 2 skips a59 and a58, so first[0] is a57, the row with details, and first[1] is a56,
  // which has NULL.
  Json first = ok("list_activities", {{"limit", 3}, {"offset", 2}});
  EXPECT_EQ(first[0]["details"], "{\"from\":\"a\",\"to\":\"b\"}") << "details are passed on as text";
  EXPECT_TRUE(first[1]["details"].is_null());
  // A limit sent as text is refused, not converted.
  EXPECT_FALSE(call("list_activities", {{"limit", "10"}}).ok);
}

// Rows of one second list in the reverse order they were written: the last thing done comes first.
TEST_F(ActivitiesTest, RowsOfOneSecondListNewestWrittenFirst) {
  // Each of the four writes leaves one activity, which gives four rows with a known writing order.
  const std::string id = ok("create_task", {{"data", {{"title", "t"}}}, {"userId", "u1"}})["id"];
  ok("update_task", {{"id", id}, {"data", {{"title", "t2"}}}, {"userId", "u1"}});
  ok("complete_task", {{"id", id}, {"userId", "u1"}});
  ok("delete_task", {{"id", id}, {"userId", "u1"}});
  // One second for all, and ids that sort the other way round, so only the writing order tells.
  exec("UPDATE activities SET created_at = '2024-01-01 10:00:00', id = 'z' || (100 - rowid)");
  std::vector<std::string> actions;
  for (const auto& a : ok("list_activities", Json::object())) actions.push_back(a["action"]);
  EXPECT_EQ(actions, (std::vector<std::string>{"deleted", "completed", "updated", "created"}));
  actions.clear();
  // The query for one record must break ties in the same way, and the limit then cuts off the
  // oldest two.
  for (const auto& a : ok("list_activities", {{"entityType", "task"}, {"entityId", id}, {"limit", 2}}))
    actions.push_back(a["action"]);
  EXPECT_EQ(actions, (std::vector<std::string>{"deleted", "completed"}));
}

// The feed of a task can still be read after the task is deleted.
TEST_F(ActivitiesTest, ARecordKeepsItsHistory) {
  const std::string id = ok("create_task", {{"data", {{"title", "t"}}}, {"userId", "u1"}})["id"];
  ok("update_task", {{"id", id}, {"data", {{"title", "t2"}}}, {"userId", "u1"}});
  ok("complete_task", {{"id", id}, {"userId", "u2"}});
  ok("delete_task", {{"id", id}, {"userId", "u1"}});
  // Row n gets the date 2024-01-0n, so here the time alone sets the order: the delete, row 4,
  // comes first.
  exec("UPDATE activities SET created_at = '2024-01-0' || rowid");
  Json feed = ok("list_activities", {{"entityType", "task"}, {"entityId", id}});
  std::vector<std::string> actions;
  for (const auto& a : feed) actions.push_back(a["action"]);
  EXPECT_EQ(actions, (std::vector<std::string>{"deleted", "completed", "updated", "created"}));
  // feed[1] is the completion, done by another user than the rest, so the feed must name who did
  // each step. Its entity_name is the title as the update left it.
  EXPECT_EQ(feed[1]["user_id"], "u2");
  EXPECT_EQ(feed[1]["entity_name"], "t2");
}

}  // namespace
}  // namespace dorvane
