// A day of work through the real program: plan on the board, finish, take notes, keep a calendar.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>

#include "db/migrations.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace dorvane {
namespace {

using nlohmann::json;
using testing::request;
using testing::run_headless;
using testing::TempDir;
using testing::values_of;

// The answers of one run, each checked to be a success.
std::vector<json> answers(const TempDir& home, const std::vector<json>& requests) {
  // Answers come back in the order of the requests, so the tests below read the answer to request
  // n at index n - 1.
  return values_of(run_headless(home.path(), requests), requests.size());
}

TEST(WorkHeadless, PlanFinishNoteAndSchedule) {
  TempDir home;
  // A run without requests still starts the program once, which lays down the database file and
  // its tables. Without it the open below would create an empty file, and the inserts would fail
  // for want of tables.
  ASSERT_EQ(run_headless(home.path(), {}).exit_code, 0);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((home.path() / "com.dorvane.app" / "dorvane.db").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(db,
                   "INSERT INTO users (id, username, password_hash, display_name) VALUES ('u1', 'ada', 'x', 'Ada');"
                   "INSERT INTO workspaces (id, name, owner_id) VALUES ('ws1', 'Studio', 'u1');",
                   nullptr, nullptr, nullptr),
      SQLITE_OK);
  // The handle is closed before the program starts again, so that this connection cannot keep a
  // lock on the file the next run writes to.
  sqlite3_close(db);

  // The next start gives the new workspace its General board.
  auto first = answers(
      home, {
                request(1, "seed_task_statuses", {{"workspaceId", "ws1"}}),
                request(2, "create_task",
                        {{"data", {{"title", "Write report"}, {"list_id", default_task_list_id("ws1")}}},
                         {"userId", "u1"},
                         {"workspaceId", "ws1"}}),
                request(3, "create_note",
                        {{"data", {{"body", "Ask for the figures"}}}, {"userId", "u1"}, {"workspaceId", "ws1"}}),
                request(4, "create_event",
                        {{"data",
                          {{"title", "Review"}, {"start_time", "2024-05-02 10:00"}, {"end_time", "2024-05-02 11:00"}}},
                         {"userId", "u1"},
                         {"workspaceId", "ws1"}}),
            });
  ASSERT_EQ(first[0].size(), 5u);
  EXPECT_EQ(first[0][2]["name"], "In Progress");
  // The id is generated, so it is carried from this run into the next one. The second run is a new
  // process and can find the task only through what was written to disk.
  const std::string task = first[1]["id"];
  EXPECT_EQ(first[1]["status"], "todo");
  EXPECT_EQ(first[2]["title"], nullptr);

  // The order of these requests matters: get_task must see the task after the move to "started"
  // and before its completion, while the lists and activities are read once it is done.
  auto second = answers(
      home, {
                request(1, "reorder_task",
                        {{"id", task}, {"sortOrder", 2}, {"statusId", default_task_status_id("ws1", "started")}}),
                request(2, "get_task", {{"id", task}}),
                request(3, "complete_task", {{"id", task}, {"userId", "u1"}}),
                request(4, "list_task_lists", {{"workspaceId", "ws1"}}),
                request(5, "list_activities", {{"entityType", "task"}, {"entityId", task}}),
                request(6, "list_notes", {{"workspaceId", "ws1"}}),
                request(7, "list_events", {{"start", "2024-05-01"}, {"end", "2024-05-03"}, {"workspaceId", "ws1"}}),
                request(8, "list_tasks", {{"workspaceId", "ws1"}, {"status", "done"}}),
            });
  EXPECT_TRUE(second[0].is_null());
  EXPECT_EQ(second[1]["status"], "in_progress");
  EXPECT_EQ(second[1]["status_name"], "In Progress");
  // complete_task is given no status id, yet the board's status name and colour change along with
  // the plain status.
  EXPECT_EQ(second[2]["status"], "done");
  EXPECT_EQ(second[2]["status_name"], "Done");
  EXPECT_EQ(second[2]["status_color"], "#22c55e");
  ASSERT_EQ(second[3].size(), 1u);
  EXPECT_EQ(second[3][0]["name"], "General");
  // The task is already done when the boards are listed, so finished tasks still count.
  EXPECT_EQ(second[3][0]["task_count"], 1);
  std::set<std::string> actions;
  for (const auto& a : second[4]) actions.insert(a["action"]);
  // A set ignores order and repeats; it shows that the move on the board added no action of
  // another kind.
  EXPECT_EQ(actions, (std::set<std::string>{"created", "completed"}));
  ASSERT_EQ(second[5].size(), 1u);
  EXPECT_EQ(second[5][0]["body"], "Ask for the figures");
  ASSERT_EQ(second[6].size(), 1u);
  EXPECT_EQ(second[6][0]["title"], "Review");
  ASSERT_EQ(second[7].size(), 1u);
  // Completing the task kept the place that reorder_task gave it.
  EXPECT_EQ(second[7][0]["sort_order"], 2);
}

}  // namespace
}  // namespace dorvane
