// Task lists and statuses: creation with their statuses, deletes with everything in them, seeding.
#include <gtest/gtest.h>

#include "commands/work_db_fixture.h"
#include "db/migrations.h"

namespace dorvane {
namespace {

using testing::Answer;
using testing::WorkDb;

// Runs the list and status commands against a work database and compares both their answers and
// the rows they leave in the tables, the operation log and the tombstones. Creating a list also
// creates its statuses, and deleting it removes its statuses and tasks, so the tests look at all
// of these together. Seeding fills in default statuses where they are absent and is not logged for
// statuses. The last test makes single steps fail and checks that nothing of the call remains.
class TaskListsTest : public WorkDb {
 protected:
  Json create_list(const Json& data, const std::string& workspace = "w") {
    return ok("create_task_list", {{"workspaceId", workspace}, {"data", data}, {"userId", "u1"}});
  }
  std::vector<std::string> statuses_of(const std::string& list_id) {
    return rows("SELECT name, color, group_name, sort_order, is_default FROM task_statuses WHERE list_id = '" +
                list_id + "' ORDER BY sort_order");
  }
};

TEST_F(TaskListsTest, CreateWithDefaultOrGivenStatuses) {
  // The raw answer is kept because its exact text is compared, key order included.
  Answer answer = call("create_task_list", {{"workspaceId", "w"}, {"data", {{"name", "Sprint"}}}, {"userId", "u1"}});
  Json list = answer.json();
  const std::string id = list["id"];
  const std::string at = list["created_at"];
  EXPECT_EQ(answer.text, "{\"id\":\"" + id +
                             "\",\"workspace_id\":\"w\",\"name\":\"Sprint\",\"description\":null,"
                             "\"color\":\"#6b7280\",\"sort_order\":1,\"task_count\":0,\"created_at\":\"" +
                             at + "\"}");
  EXPECT_EQ(statuses_of(id), (std::vector<std::string>{"Backlog|#6b7280|backlog|0|0", "Todo|#3b82f6|unstarted|1|1",
                                                       "In Progress|#f59e0b|started|2|0", "Done|#22c55e|completed|3|0",
                                                       "Cancelled|#ef4444|cancelled|4|0"}));
  // The list's operation carries every column written; each status gets its own.
  auto log = ops();
  // One operation for the list and one for each of its five statuses.
  ASSERT_EQ(log.size(), 6u);
  // An entry reads type, id, operation, changed fields and values. An insert has NULL for the
  // changed fields, and the keys of the values are in alphabetical order, unlike those of the
  // answer.
  EXPECT_EQ(log[0], "task_list|" + id + "|INSERT|NULL|{\"color\":\"#6b7280\",\"created_at\":\"" + at +
                        "\",\"created_by\":\"u1\",\"description\":null,\"id\":\"" + id +
                        "\",\"name\":\"Sprint\",\"sort_order\":1,\"workspace_id\":\"w\"}");
  const std::string todo_id = one("SELECT id FROM task_statuses WHERE name = 'Todo'");
  // The log holds the default flag as the stored integer 1, while the commands answer true or
  // false.
  EXPECT_EQ(ops("entity_id = '" + todo_id + "'"),
            (std::vector<std::string>{
                "task_status|" + todo_id + "|INSERT|NULL|{\"color\":\"#3b82f6\",\"created_at\":\"" +
                one("SELECT created_at FROM task_statuses WHERE id = '" + todo_id + "'") +
                "\",\"group_name\":\"unstarted\",\"id\":\"" + todo_id + "\",\"is_default\":1,\"list_id\":\"" + id +
                "\",\"name\":\"Todo\",\"sort_order\":1,\"workspace_id\":\"w\"}"}));

  // Moves the only list to 3, so that the next must be 4: the highest order plus one, not the
  // number of lists plus one, which would be 2.
  exec("UPDATE task_lists SET sort_order = 3");
  // A status may be given as an array of name, color and group or as an object, even mixed in one
  // template. Each one whose group is exactly "unstarted" becomes a default, so A and B both do,
  // but C with its capital letter does not.
  Json given = create_list({{"name", "Mine"},
                            {"description", "d"},
                            {"color", "#111111"},
                            {"statuses",
                             {{"A", "#1", "unstarted"},
                              {{"name", "B"}, {"color", "#2"}, {"group_name", "unstarted"}},
                              {"C", "#3", "Unstarted"}}}});
  EXPECT_EQ(given["sort_order"], 4);
  EXPECT_EQ(given["description"], "d");
  EXPECT_EQ(statuses_of(given["id"]),
            (std::vector<std::string>{"A|#1|unstarted|0|1", "B|#2|unstarted|1|1", "C|#3|Unstarted|2|0"}));
  // An empty template means no statuses at all; only a missing one brings the five defaults.
  Json bare = create_list({{"name", "Bare"}, {"statuses", Json::array()}});
  EXPECT_TRUE(statuses_of(bare["id"]).empty());
  // Sort orders are counted per workspace, so the first list of a new one gets 1 whatever the
  // others hold.
  EXPECT_EQ(create_list({{"name", "First"}}, "fresh")["sort_order"], 1);

  // A bad template rejects the whole call: no list, no status.
  const std::string lists = count("task_lists");
  Answer bad = call("create_task_list", {{"workspaceId", "w"},
                                         {"data", {{"name", "L"}, {"statuses", {{{"name", "x"}, {"color", "#1"}}}}}},
                                         {"userId", "u1"}});
  EXPECT_EQ(bad.text, "invalid args `data` for command `create_task_list`: missing field `group_name`");
  EXPECT_EQ(count("task_lists"), lists);

  // Listing answers each list with its task count, subtasks and done tasks included.
  ok("create_task", {{"data", {{"title", "t"}, {"list_id", id}}}, {"userId", "u1"}, {"workspaceId", "other"}});
  // Read while the table holds a single task, so no filter is needed.
  const std::string t = one("SELECT id FROM tasks");
  ok("create_task", {{"data", {{"title", "sub"}, {"list_id", id}, {"parent_id", t}}}, {"userId", "u1"}});
  ok("complete_task", {{"id", t}, {"userId", "u1"}});
  Json all = ok("list_task_lists", {{"workspaceId", "w"}});
  // Sprint, Mine and Bare, at sort orders 3, 4 and 5; the list in "fresh" belongs to another
  // workspace.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0]["name"], "Sprint");
  // The finished task and its subtask both count, though neither was created in workspace "w": the
  // count goes by list.
  EXPECT_EQ(all[0]["task_count"], 2);
  EXPECT_EQ(all[1]["name"], "Mine");
  EXPECT_EQ(all[2]["name"], "Bare");
  EXPECT_EQ(all[2]["task_count"], 0);
  EXPECT_EQ(ok("list_task_lists", {{"workspaceId", "none"}}), Json::array());
}

TEST_F(TaskListsTest, DeleteTakesItsTasksAndStatusesWithIt) {
  const std::string list = create_list({{"name", "Doomed"}})["id"];
  const std::string keep = create_list({{"name", "Kept"}})["id"];
  auto task = [&](const Json& data) {
    return ok("create_task", {{"data", data}, {"userId", "u1"}, {"workspaceId", "w"}})["id"];
  };
  const std::string t1 = task({{"title", "t1"}, {"list_id", list}});
  const std::string sub = task({{"title", "sub"}, {"parent_id", t1}});  // below a list task, without a list of its own
  const std::string t2 = task({{"title", "t2"}, {"list_id", keep}});
  // Marks the end of the log, so that the queries below see only what the delete writes.
  const std::string seq = one("SELECT MAX(sequence_id) FROM sync_oplog");

  ASSERT_TRUE(ok("delete_task_list", {{"id", list}}).is_null());
  // The subtask goes too. It names no list itself and is reached through its parent.
  EXPECT_EQ(rows("SELECT id FROM tasks"), (std::vector<std::string>{t2}));
  EXPECT_EQ(count("task_statuses", "list_id = '" + list + "'"), "0");
  EXPECT_EQ(count("task_statuses", "list_id = '" + keep + "'"), "5");
  EXPECT_EQ(rows("SELECT title FROM search_index"), (std::vector<std::string>{"t2"}));
  auto deletes = rows("SELECT entity_type, entity_id FROM sync_oplog WHERE op_type = 'DELETE' AND sequence_id > " +
                      seq + " ORDER BY sequence_id");
  ASSERT_EQ(deletes.size(), 8u);  // two tasks, five statuses, the list last
  // The bar in the prefix matters: without it, "task" would match the status and list entries as
  // well.
  EXPECT_EQ(std::count_if(deletes.begin(), deletes.end(), [](auto& d) { return d.rfind("task|", 0) == 0; }), 2);
  EXPECT_EQ(std::count_if(deletes.begin(), deletes.end(), [](auto& d) { return d.rfind("task_status|", 0) == 0; }), 5);
  EXPECT_EQ(deletes.back(), "task_list|" + list);
  // Each deleted row leaves a tombstone: 2 tasks + 5 statuses + 1 list = 8.
  EXPECT_EQ(count("sync_tombstones"), "8");
  EXPECT_EQ(count("sync_oplog", "op_type = 'DELETE' AND field_values = '{\"workspace_id\":\"w\"}'"), "8");
  // Rows that go with the list are logged as deletes only, with no update beforehand to detach
  // them.
  EXPECT_EQ(count("sync_oplog", "sequence_id > " + seq + " AND op_type <> 'DELETE'"), "0");
  (void)sub;

  const std::string before = side_counts();
  // Deleting an unknown list succeeds and writes nothing.
  EXPECT_TRUE(ok("delete_task_list", {{"id", "nope"}}).is_null());
  EXPECT_EQ(side_counts(), before);
}

TEST_F(TaskListsTest, ANewListOrStatusAfterTheHighestOrderStaysLast) {
  // The next order is the highest plus one, held at 2147483647, the top of a signed 32-bit
  // integer. At that point the new row shares the order of the highest instead of wrapping round
  // to a negative one.
  const struct {
    const char* what;
    const char* highest;  // the sort order already stored in the workspace
    int64_t next;
  } cases[] = {
      {"room above", "41", 42},
      {"one below the top", "2147483646", 2147483647},
      {"at the top: no wrap to the bottom", "2147483647", 2147483647},
      {"below zero", "-7", -6},
  };
  for (const auto& c : cases) {
    // Each case starts from empty tables, so the row inserted next holds the highest order.
    exec("DELETE FROM task_statuses; DELETE FROM task_lists;");
    exec(std::string("INSERT INTO task_lists (id, workspace_id, name, sort_order) VALUES ('top', 'w', 'Top', ") +
         c.highest + ")");
    exec(std::string("INSERT INTO task_statuses (id, workspace_id, name, color, group_name, sort_order) VALUES "
                     "('s-top', 'w', 'Top', '#000000', 'backlog', ") +
         c.highest + ")");
    // The empty template matters for the status check below. Default statuses would take orders 0
    // to 4 in this workspace, and the case of -7 would then give 5 instead of -6.
    EXPECT_EQ(create_list({{"name", "New"}, {"statuses", Json::array()}})["sort_order"], c.next) << c.what;
    Json status = ok("create_task_status",
                     {{"workspaceId", "w"}, {"name", "S"}, {"color", "#1"}, {"groupName", "review"}});
    EXPECT_EQ(status["sort_order"], c.next) << c.what;
    // The stored row is checked as well as the answer.
    EXPECT_EQ(one("SELECT sort_order FROM task_statuses WHERE id = '" + std::string(status["id"]) + "'"),
              std::to_string(c.next))
        << c.what;
  }
}

TEST_F(TaskListsTest, StatusesOfAListOrOfTheWorkspace) {
  const std::string list = create_list({{"name", "L"}})["id"];
  Json extra = ok("create_task_status",
                  {{"workspaceId", "w"}, {"name", "Review"}, {"color", "#abcdef"}, {"groupName", "review"}});
  // The order follows the highest of the whole workspace, here 4 from the list's defaults,
  // although this status belongs to no list.
  EXPECT_EQ(extra["sort_order"], 5);
  EXPECT_EQ(extra["is_default"], false);
  const std::string sid = extra["id"];
  const std::string made = one("SELECT created_at FROM task_statuses WHERE id = '" + sid + "'");
  EXPECT_EQ(ops().back(), "task_status|" + sid + "|INSERT|NULL|{\"color\":\"#abcdef\",\"created_at\":\"" + made +
                              "\",\"group_name\":\"review\",\"id\":\"" + sid +
                              "\",\"is_default\":0,\"list_id\":null,\"name\":\"Review\",\"sort_order\":5,"
                              "\"workspace_id\":\"w\"}");
  EXPECT_EQ(ok("list_task_statuses", {{"workspaceId", "w"}}).size(), 6u);
  // With a list id the workspace does not filter: a name that does not fit still gets the list's
  // five statuses.
  Json of_list = ok("list_task_statuses", {{"workspaceId", "elsewhere"}, {"listId", list}});
  ASSERT_EQ(of_list.size(), 5u);
  EXPECT_EQ(of_list[1]["name"], "Todo");
  EXPECT_EQ(of_list[1]["is_default"], true);
  // The workspace is required all the same, even when a list id is given.
  EXPECT_EQ(call("list_task_statuses", {{"listId", list}}).text,
            "invalid args `workspaceId` for command `list_task_statuses`: command list_task_statuses missing required "
            "key workspaceId");

  // An update changes, and logs, only what it changed, with the workspace it is routed by.
  ASSERT_TRUE(ok("update_task_status", {{"id", sid}, {"color", "#000000"}}).is_null());
  EXPECT_EQ(one("SELECT name, color, sort_order FROM task_statuses WHERE id = '" + sid + "'"), "Review|#000000|5");
  EXPECT_EQ(ops().back(), "task_status|" + sid + "|UPDATE|[\"color\"]|{\"color\":\"#000000\",\"id\":\"" + sid +
                              "\",\"workspace_id\":\"w\"}");
  // Negative orders are allowed, and the changed fields name just the two that were sent.
  ASSERT_TRUE(ok("update_task_status", {{"id", sid}, {"name", "QA"}, {"sortOrder", -2}}).is_null());
  EXPECT_EQ(one("SELECT name, color, sort_order FROM task_statuses WHERE id = '" + sid + "'"), "QA|#000000|-2");
  EXPECT_EQ(ops().back(), "task_status|" + sid + "|UPDATE|[\"name\",\"sort_order\"]|{\"id\":\"" + sid +
                              "\",\"name\":\"QA\",\"sort_order\":-2,\"workspace_id\":\"w\"}");
  // An update without any field and one for an unknown id both succeed and leave the log and other
  // side records alone.
  const std::string before = side_counts();
  EXPECT_TRUE(ok("update_task_status", {{"id", sid}}).is_null());
  EXPECT_TRUE(ok("update_task_status", {{"id", "nope"}, {"name", "x"}}).is_null());
  EXPECT_EQ(side_counts(), before);
  // This value is one above the 32-bit range, so it is refused instead of being cut down. Finding
  // the text at position 0 makes this a check of the prefix only.
  EXPECT_EQ(
      call("update_task_status", {{"id", sid}, {"sortOrder", 2147483648LL}}).text.rfind("invalid args `sortOrder`", 0),
      0u);

  // Deleting a status leaves its tasks with their word and time, only without the status.
  const std::string t = ok(
      "create_task", {{"data", {{"title", "t"}, {"status_id", sid}, {"status", "review"}}}, {"userId", "u1"}})["id"];
  // Sets an old time, so that a delete which touched the task's updated_at would show.
  exec("UPDATE tasks SET updated_at = '2020-01-01 00:00:00'");
  ASSERT_TRUE(ok("delete_task_status", {{"id", sid}}).is_null());
  EXPECT_EQ(one("SELECT status, status_id IS NULL, updated_at FROM tasks"), "review|1|2020-01-01 00:00:00");
  // The status's own delete is the last entry, so no operation for the detached task follows it.
  EXPECT_EQ(ops().back(), "task_status|" + sid + "|DELETE|NULL|{\"workspace_id\":\"w\"}");
  EXPECT_EQ(count("sync_tombstones", "entity_id = '" + sid + "'"), "1");
  // Deleting the same status again succeeds but adds no second operation or tombstone.
  const std::string after = side_counts();
  EXPECT_TRUE(ok("delete_task_status", {{"id", sid}}).is_null());
  EXPECT_EQ(side_counts(), after);
  (void)t;
}

TEST_F(TaskListsTest, SeedingMakesSureAListHasStatuses) {
  // A workspace without lists gets its General list, with the ids every device derives for it.
  Json seeded = ok("seed_task_statuses", {{"workspaceId", "w"}});
  ASSERT_EQ(seeded.size(), 5u);
  EXPECT_EQ(seeded[0]["name"], "Backlog");
  EXPECT_EQ(seeded[1]["id"], default_task_status_id("w", "unstarted"));
  const std::string general = default_task_list_id("w");
  // General is seeded at sort order 0 with no creator, whereas a list made by command starts at 1
  // and records its user.
  EXPECT_EQ(one("SELECT id, name, description, color, sort_order, created_by IS NULL FROM task_lists"),
            general + "|General|Default task list|#6b7280|0|1");
  // A second call returns the same rows, ids included, and adds no further list.
  EXPECT_EQ(ok("seed_task_statuses", {{"workspaceId", "w"}}), seeded);
  EXPECT_EQ(count("task_lists"), "1");

  // A list that has statuses keeps them; one without gets the defaults; an unknown id gets nothing.
  Json bare = create_list({{"name", "Bare"}, {"statuses", Json::array()}});
  const std::string bare_id = bare["id"];
  Json bare_seeded = ok("seed_task_statuses", {{"workspaceId", "w"}, {"listId", bare_id}});
  ASSERT_EQ(bare_seeded.size(), 5u);
  // Statuses seeded into another list get ids of their own; sharing General's would make the two
  // lists collide.
  EXPECT_NE(bare_seeded[0]["id"], seeded[0]["id"]);
  EXPECT_EQ(ok("seed_task_statuses", {{"workspaceId", "w"}, {"listId", bare_id}}), bare_seeded);
  EXPECT_EQ(ok("seed_task_statuses", {{"workspaceId", "w"}, {"listId", "nope"}}), Json::array());
  EXPECT_EQ(count("task_statuses", "list_id = 'nope'"), "0");
  EXPECT_EQ(count("task_lists"), "2");
  // Bare was created with an empty template, so any status operation in the log could only have
  // come from seeding.
  EXPECT_EQ(count("sync_oplog", "entity_type = 'task_status'"), "0") << "seeds stay on their device";

  // Once every list is deleted, General too, reading the statuses makes none again: the deletion
  // stays, here as on every device it reaches.
  ASSERT_TRUE(ok("delete_task_list", {{"id", general}}).is_null());
  ASSERT_TRUE(ok("delete_task_list", {{"id", bare_id}}).is_null());
  // This differs from the first call of the test: the workspace has no lists in both cases, but
  // here they were deleted, and seeding must not bring them back.
  EXPECT_EQ(ok("seed_task_statuses", {{"workspaceId", "w"}}), Json::array());
  EXPECT_EQ(count("task_lists"), "0");
  EXPECT_EQ(count("task_statuses"), "0");
}

TEST_F(TaskListsTest, AFailureLeavesNothingHalfWritten) {
  const std::string list = create_list({{"name", "L"}})["id"];
  const std::string task = ok("create_task", {{"data", {{"title", "t"}, {"list_id", list}}}, {"userId", "u1"}})["id"];
  const std::string label = ok("create_task_label", {{"workspaceId", "w"}, {"name", "x"}, {"color", "#1"}})["id"];
  ASSERT_TRUE(ok("set_task_labels", {{"taskId", task}, {"labelIds", {label}}}).is_null());
  // Gathers the row counts of six tables in one string, so a single comparison shows whether any
  // call left or lost a row.
  const std::string tables =
      "SELECT (SELECT COUNT(*) FROM task_lists), (SELECT COUNT(*) FROM task_statuses), (SELECT COUNT(*) FROM tasks), "
      "(SELECT COUNT(*) FROM task_label_assignments), (SELECT COUNT(*) FROM sync_oplog), "
      "(SELECT COUNT(*) FROM sync_tombstones)";
  const std::string before = one(tables);

  // Done is the fourth of the five default statuses, so the refusal falls in the middle of
  // creating a list, and what was written before it must be undone.
  exec(
      "CREATE TRIGGER refuse_done BEFORE INSERT ON task_statuses WHEN NEW.name = 'Done' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_EQ(call("create_task_list", {{"workspaceId", "w"}, {"data", {{"name", "M"}}}, {"userId", "u1"}}).text,
            "refused");
  // Setting labels replaces the old set, so a refused insert must also bring back the assignment
  // that was there before.
  exec(
      "CREATE TRIGGER refuse_label BEFORE INSERT ON task_label_assignments "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_EQ(call("set_task_labels", {{"taskId", task}, {"labelIds", {label}}}).text, "refused");
  // The list's tasks and statuses are deleted along with it; when the list row itself is refused,
  // they have to come back.
  exec("CREATE TRIGGER refuse_delete BEFORE DELETE ON task_lists BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_EQ(call("delete_task_list", {{"id", list}}).text, "refused");
  // A task whose search row cannot be removed stays, with everything below it.
  exec("DROP TABLE search_index");
  Answer gone = call("delete_task", {{"id", task}, {"userId", "u1"}});
  EXPECT_EQ(gone.text, "no such table: search_index");
  // The counts were taken before the first failure, so this one comparison covers all four refused
  // calls.
  EXPECT_EQ(one(tables), before);
}

}  // namespace
}  // namespace dorvane
