// Task labels: a workspace's tags and the label set of one task.
#include <gtest/gtest.h>

#include "commands/work_db_fixture.h"

namespace dorvane {
namespace {

using testing::WorkDb;

// Takes labels through their whole life: created in a workspace, put on a task as a set, deleted,
// and cleared. The commands do the writing, and row counts of the assignment table and the
// operation log show what they left behind. The names helper keeps the order of the answer, so the
// comparisons check sorting too.
class TaskLabelsTest : public WorkDb {
 protected:
  std::vector<std::string> names(const Json& labels) {
    std::vector<std::string> out;
    for (const auto& l : labels) out.push_back(l["name"]);
    return out;
  }
};

TEST_F(TaskLabelsTest, WorkspaceLabelsAndTheLabelsOfATask) {
  EXPECT_EQ(ok("list_task_labels", {{"workspaceId", "w"}}), Json::array());
  Json urgent = ok("create_task_label", {{"workspaceId", "w"}, {"name", "urgent"}, {"color", "#ff0000"}});
  EXPECT_EQ(urgent["workspace_id"], "w");
  EXPECT_EQ(urgent["name"], "urgent");
  EXPECT_EQ(urgent["color"], "#ff0000");
  const std::string a = urgent["id"];
  const std::string b = ok("create_task_label", {{"workspaceId", "w"}, {"name", "Zeta"}, {"color", "#1"}})["id"];
  ok("create_task_label", {{"workspaceId", "other"}, {"name", "Alpha"}, {"color", "#2"}});
  // Names sort by case, capitals first, so "Zeta" comes before "urgent". The label of the other
  // workspace is left out.
  EXPECT_EQ(names(ok("list_task_labels", {{"workspaceId", "w"}})), (std::vector<std::string>{"Zeta", "urgent"}));

  const std::string task = ok("create_task", {{"data", {{"title", "t"}}}, {"userId", "u1"}})["id"];
  // The repeated label is stored once and the unknown id is skipped without an error, so four ids
  // leave two rows.
  ASSERT_TRUE(ok("set_task_labels", {{"taskId", task}, {"labelIds", {a, a, b, "no-such-label"}}}).is_null());
  EXPECT_EQ(count("task_label_assignments"), "2");
  EXPECT_EQ(names(ok("get_task_labels_for_task", {{"taskId", task}})), (std::vector<std::string>{"Zeta", "urgent"}));

  // A rejected call leaves the set as it was; an empty list clears it.
  for (const Json& bad : {Json(nullptr), Json::parse(R"(["x", 5])"), Json("x")}) {
    EXPECT_FALSE(call("set_task_labels", {{"taskId", task}, {"labelIds", bad}}).ok) << bad.dump();
  }
  EXPECT_EQ(count("task_label_assignments"), "2");
  // Deleting a label also takes it off the tasks that carry it.
  ASSERT_TRUE(ok("delete_task_label", {{"id", b}}).is_null());
  EXPECT_EQ(names(ok("get_task_labels_for_task", {{"taskId", task}})), (std::vector<std::string>{"urgent"}));
  ASSERT_TRUE(ok("set_task_labels", {{"taskId", task}, {"labelIds", Json::array()}}).is_null());
  EXPECT_EQ(ok("get_task_labels_for_task", {{"taskId", task}}), Json::array());

  // Unknown task and label ids are accepted quietly, but no assignment row may come of them.
  EXPECT_TRUE(ok("set_task_labels", {{"taskId", "no-such-task"}, {"labelIds", {a}}}).is_null());
  EXPECT_TRUE(ok("delete_task_label", {{"id", "no-such-label"}}).is_null());
  EXPECT_EQ(count("task_label_assignments"), "0");
  EXPECT_EQ(count("sync_oplog", "entity_type LIKE 'task_label%'"), "0") << "labels stay on their device";
}

}  // namespace
}  // namespace dorvane
