// Tasks: reads and their ordering, editing with side records, board moves, completion, deletes.
#include <gtest/gtest.h>

#include <set>

#include "commands/work_db_fixture.h"
#include "db/migrations.h"

namespace dorvane {
namespace {

using testing::Answer;
using testing::WorkDb;

// Drives the task commands on a work database and checks the answers along with the side records:
// operations, activities, search rows and tombstones. Most tasks are made through the create
// command, while rows that the commands would refuse, such as loops of parents, are written by
// SQL. The tests go from list order and creation through board moves and completion to deleting
// subtrees, and then turn to loops and counting. Several compare the side records before and after
// a call to show that an unknown id or a refused change writes nothing.
class TasksTest : public WorkDb {
 protected:
  // The extra arguments go beside the data, not into it, which is how a test names a workspace.
  // Without one the task lands in "default".
  std::string make(const Json& data, const Json& extra = Json::object()) {
    Json args = {{"data", data}, {"userId", "u1"}};
    args.update(extra);
    return ok("create_task", args)["id"];
  }
  std::vector<std::string> ids(const Json& tasks) {
    std::vector<std::string> out;
    for (const auto& t : tasks) out.push_back(t["id"]);
    return out;
  }
  // Changes the row behind the commands' back: no operation is logged, no time is updated and no
  // loop is noted. The assignments are raw SQL, so text values need their own quotes.
  void set(const std::string& id, const std::string& assignments) {
    exec("UPDATE tasks SET " + assignments + " WHERE id = '" + id + "'");
  }
  // The rows written straight into the table stand for a file of an older build, which kept no
  // note of its loops of parents: this build's first start finds them.
  void start_this_build_on_them() {
    // Without its table of notes the database looks like one that never had it, and the migration
    // then creates the table and fills it from the tasks present.
    exec("DROP TABLE task_parent_loops");
    migrate_main_database(conn());
  }
};

TEST_F(TasksTest, ListOrderAndParentRule) {
  // Top level: a and b share sort order 0; c has 1. Below a: a1 (due later) and a2 (due earlier).
  std::string a = make({{"title", "a"}, {"status", ""}});
  std::string b = make({{"title", "b"}, {"due_date", "2024-02-01"}}, {{"workspaceId", "w2"}});
  std::string c = make({{"title", "c"}, {"due_date", "2024-01-05"}});
  std::string a1 = make({{"title", "a1"}, {"parent_id", a}, {"due_date", "2024-03-01"}});
  std::string a2 = make({{"title", "a2"}, {"parent_id", a}, {"due_date", "2024-01-01"}});
  std::string nodue = make({{"title", "nodue"}, {"parent_id", a}});
  // With order 1, c comes after a and b although its due date is earlier than b's: sort order is
  // compared before due dates.
  ASSERT_TRUE(ok("reorder_task", {{"id", c}, {"sortOrder", 1}}).is_null());
  set(a, "created_at = '2023-01-01 00:00:00'");
  set(nodue, "created_at = '2024-01-01 00:00:00'");
  set(a1, "created_at = '2024-01-02 00:00:00'");
  set(a2, "created_at = '2024-01-03 00:00:00'");
  // Made after the times above were set, so it keeps the present time and is the newest of the
  // children.
  std::string nodue_newer = make({{"title", "nodue2"}, {"parent_id", a}});

  struct Case {
    const char* name;
    Json args;
    std::vector<std::string> expected;
  };
  // Equal sort orders fall back to the earliest due date, then tasks without one, newest first.
  // For every level this gives a2 (January), b (February), a1 (March), the three undated ones from
  // newest to oldest, and c last for its order of 1.
  const std::vector<Case> cases = {
      {"no arguments: top level, due dates first", Json::object(), {b, a, c}},
      {"parentId null counts as absent", {{"parentId", nullptr}}, {b, a, c}},
      {"parentId all: every level", {{"parentId", "all"}}, {a2, b, a1, nodue_newer, nodue, a, c}},
      {"parentId ALL is an id", {{"parentId", "ALL"}}, {}},
      {"parentId of a task: its children, due dates count", {{"parentId", a}}, {a2, a1, nodue_newer, nodue}},
      {"empty parentId matches no parent", {{"parentId", ""}}, {}},
      {"empty status is compared as given", {{"status", ""}}, {a}},
      {"workspace filter", {{"workspaceId", "w2"}}, {b}},
      {"workspace default",
       {{"parentId", "all"}, {"workspaceId", "default"}, {"limit", 2}, {"offset", 1}},
       {a1, nodue_newer}},
      {"limit 0", {{"limit", 0}}, {}},
      {"negative limit: no limit", {{"limit", -1}, {"offset", 1}}, {a, c}},
      {"offset past the end", {{"offset", 10}}, {}},
      {"filters combine",
       {{"parentId", "all"}, {"status", "todo"}, {"assigneeId", "u1"}, {"workspaceId", "default"}},
       {a2, a1, nodue_newer, nodue, c}},
  };
  for (const auto& cs : cases) EXPECT_EQ(ids(ok("list_tasks", cs.args)), cs.expected) << cs.name;

  // The subtask list orders by sort order, then oldest first; due dates play no part.
  EXPECT_EQ(ids(ok("list_subtasks", {{"parentId", a}})), (std::vector<std::string>{nodue, a1, a2, nodue_newer}));
  Json top = ok("list_tasks", Json::object());
  // Index 1 is a, with its four direct children.
  EXPECT_EQ(top[1]["subtask_count"], 4);
  EXPECT_EQ(ok("get_task", {{"id", a}})["sort_order"], 0);

  // In the third case the limit of 5000000000 is accepted, though it is beyond 32 bits; it is the
  // fractional offset that is refused.
  for (const auto& [args, key] :
       std::vector<std::pair<Json, std::string>>{{{{"limit", "10"}}, "limit"},
                                                 {{{"parentId", 5}}, "parentId"},
                                                 {{{"limit", 5000000000}, {"offset", 1.5}}, "offset"}}) {
    Answer bad = call("list_tasks", args);
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.text.rfind("invalid args `" + key + "` for command `list_tasks`", 0), 0u) << bad.text;
  }
}

TEST_F(TasksTest, CreateAndUpdateWriteTheirSideRecords) {
  Json t = ok("create_task", {{"data", {{"title", "Call"}, {"description", "the bank"}}}, {"userId", "u1"}});
  const std::string id = t["id"];
  // Only title and description were sent. Status and priority take their defaults, and the task is
  // assigned to the user who creates it.
  EXPECT_EQ(t["status"], "todo");
  EXPECT_EQ(t["priority"], "medium");
  EXPECT_EQ(t["assignee_id"], "u1");
  EXPECT_EQ(t["assignee_name"], "Ada Lovelace");
  EXPECT_EQ(t["subtask_count"], 0);
  EXPECT_EQ(t["created_at"], t["updated_at"]);
  EXPECT_TRUE(t["status_name"].is_null());
  const std::string now = t["created_at"];
  EXPECT_EQ(one("SELECT workspace_id, sort_order FROM tasks"), "default|0");
  // The insert carries every column, nulls included, so another device can rebuild the whole row
  // from it.
  EXPECT_EQ(ops(),
            (std::vector<std::string>{
                "task|" + id + "|INSERT|NULL|{\"assignee_id\":\"u1\",\"completed_at\":null,\"created_at\":\"" + now +
                "\",\"created_by\":\"u1\",\"description\":\"the bank\",\"due_date\":null,\"entity_id\":null,"
                "\"entity_type\":null,\"estimate\":null,\"id\":\"" +
                id +
                "\",\"list_id\":null,\"parent_id\":null,\"priority\":\"medium\",\"sort_order\":0,\"status\":"
                "\"todo\",\"status_id\":null,\"title\":\"Call\",\"updated_at\":\"" +
                now + "\",\"workspace_id\":\"default\"}"}));
  // The fourth column is a test for NULL, so the 1 means that the activity has no details.
  EXPECT_EQ(one("SELECT action, entity_type, entity_name, details IS NULL, user_id, workspace_id FROM activities"),
            "created|task|Call|1|u1|default");
  EXPECT_EQ(one("SELECT title, body FROM search_index WHERE entity_id = '" + id + "'"), "Call|the bank");

  set(id, "list_id = 'L', sort_order = 7, completed_at = 'x'");
  // Fields left out are treated in two ways: description and assignee are cleared, while status
  // keeps its value. The list cannot be changed here, as the "other" sent is ignored and "L"
  // stays, and sort order and completion time are untouched.
  Json u = ok("update_task", {{"id", id}, {"data", {{"title", "Call back"}, {"list_id", "other"}}}, {"userId", "u2"}});
  EXPECT_EQ(u["status"], "todo");
  EXPECT_TRUE(u["assignee_id"].is_null());
  EXPECT_TRUE(u["description"].is_null());
  EXPECT_EQ(u["list_id"], "L");
  EXPECT_EQ(u["sort_order"], 7);
  EXPECT_EQ(u["completed_at"], "x");
  const std::string later = u["updated_at"];
  // The operation carries what the update changed, with the keys it is routed by.
  EXPECT_EQ(ops("op_type = 'UPDATE'"),
            (std::vector<std::string>{"task|" + id +
                                      "|UPDATE|[\"title\",\"description\",\"assignee_id\"]|{\"assignee_id\":null,"
                                      "\"description\":null,\"id\":\"" +
                                      id + "\",\"title\":\"Call back\",\"updated_at\":\"" + later +
                                      "\",\"workspace_id\":\"default\"}"}));
  // The index keeps one row for the task, now with an empty body, since the update cleared the
  // description.
  EXPECT_EQ(rows("SELECT title, body FROM search_index"), (std::vector<std::string>{"Call back|"}));
  EXPECT_EQ(count("activities", "action = 'updated' AND user_id = 'u2' AND entity_name = 'Call back'"), "1");

  // Nothing is written for an id that names no task, nor for a failed insert.
  const std::string before = side_counts();
  Answer missing = call("update_task", {{"id", "nope"}, {"data", {{"title", "x"}}}, {"userId", "u1"}});
  EXPECT_EQ(missing.text, "Query returned no rows");
  // The unknown user breaks a foreign key, and the task must vanish together with its side
  // records.
  Answer fk = call("create_task", {{"data", {{"title", "x"}}}, {"userId", "nobody"}});
  EXPECT_EQ(fk.text, "FOREIGN KEY constraint failed");
  EXPECT_EQ(side_counts(), before);
  EXPECT_EQ(count("tasks"), "1");

  Answer no_user = call("update_task", {{"id", id}, {"data", {{"title", "x"}}}});
  EXPECT_EQ(no_user.text,
            "invalid args `userId` for command `update_task`: command update_task missing required key userId");
  EXPECT_EQ(call("get_task", {{"id", "nope"}}).text, "Query returned no rows");
}

TEST_F(TasksTest, BoardMovesSetTheWordOfTheStatusGroup) {
  // The last status has its group written with a capital letter, to show that group names are
  // compared exactly.
  exec(
      "INSERT INTO task_statuses (id, workspace_id, name, group_name, sort_order) VALUES "
      "('s-backlog', 'w', 'B', 'backlog', 0), ('s-unstarted', 'w', 'U', 'unstarted', 1), "
      "('s-started', 'w', 'S', 'started', 2), ('s-completed', 'w', 'D', 'completed', 3), "
      "('s-cancelled', 'w', 'C', 'cancelled', 4), ('s-Completed', 'w', 'D2', 'Completed', 5)");
  const std::string id = make({{"title", "card"}}, {{"workspaceId", "w"}});
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"s-backlog", "backlog"},     {"s-unstarted", "todo"}, {"s-started", "in_progress"}, {"s-completed", "done"},
      {"s-cancelled", "cancelled"}, {"s-Completed", "todo"}, {"no-such-status", "todo"},
  };
  for (const auto& [status_id, word] : cases) {
    ASSERT_TRUE(ok("reorder_task", {{"id", id}, {"sortOrder", -1}, {"statusId", status_id}}).is_null());
    Json t = ok("get_task", {{"id", id}});
    EXPECT_EQ(t["status"], word) << status_id;
    EXPECT_EQ(t["status_id"], status_id);
    EXPECT_EQ(t["sort_order"], -1);
    EXPECT_TRUE(t["completed_at"].is_null()) << "a move never completes";
    EXPECT_EQ(ops("op_type = 'UPDATE'").back(),
              "task|" + id + "|UPDATE|[\"sort_order\",\"status_id\",\"status\"]|{\"id\":\"" + id +
                  "\",\"sort_order\":-1,\"status\":\"" + word + "\",\"status_id\":\"" + status_id +
                  "\",\"updated_at\":\"" + t["updated_at"].get<std::string>() + "\",\"workspace_id\":\"w\"}");
  }
  // A move within its column changes only the order, and other devices hear of it.
  ASSERT_TRUE(ok("reorder_task", {{"id", id}, {"sortOrder", 4}}).is_null());
  Json t = ok("get_task", {{"id", id}});
  EXPECT_EQ(t["sort_order"], 4);
  EXPECT_EQ(t["status_id"], "no-such-status");
  EXPECT_EQ(ops().back(), "task|" + id + "|UPDATE|[\"sort_order\"]|{\"id\":\"" + id +
                              "\",\"sort_order\":4,\"updated_at\":\"" + t["updated_at"].get<std::string>() +
                              "\",\"workspace_id\":\"w\"}");
  // Moves are logged for other devices but leave no entry among the activities.
  EXPECT_EQ(count("activities", "action <> 'created'"), "0");

  const std::string before = side_counts();
  EXPECT_TRUE(ok("reorder_task", {{"id", "nope"}, {"sortOrder", 1}, {"statusId", "s-started"}}).is_null());
  EXPECT_TRUE(ok("reorder_task", {{"id", "nope"}, {"sortOrder", 1}}).is_null());
  EXPECT_EQ(side_counts(), before);

  // The order must be a whole number within 32 bits; null, a fraction, 2147483648 and text are
  // each refused by name.
  for (const Json& sort : {Json(nullptr), Json(2.5), Json(2147483648LL), Json("1")}) {
    Answer bad = call("reorder_task", {{"id", id}, {"sortOrder", sort}});
    EXPECT_EQ(bad.text.rfind("invalid args `sortOrder` for command `reorder_task`", 0), 0u) << bad.text;
  }
  // The id is checked first, so it is the one reported although the order is absent as well.
  EXPECT_EQ(call("reorder_task", {{"id", 5}}).text.rfind("invalid args `id`", 0), 0u);
  EXPECT_EQ(ok("get_task", {{"id", id}})["sort_order"], 4);
}

TEST_F(TasksTest, CompletionPrefersTheTasksOwnList) {
  // List A's Done sorts before list B's; the workspace also has a list-less completed status.
  exec(
      "INSERT INTO task_statuses (id, workspace_id, name, color, group_name, sort_order, list_id) VALUES "
      "('a-done', 'w', 'Done A', '#1', 'completed', 1, 'A'), ('b-done', 'w', 'Done B', '#2', 'completed', 7, 'B'), "
      "('b-todo', 'w', 'Todo B', '#3', 'unstarted', 0, 'B'), ('c-todo', 'w', 'Todo C', '#4', 'unstarted', 0, 'C'), "
      "('x-done', 'x', 'Done X', '#5', 'completed', 0, 'X')");
  const std::string in_b = make({{"title", "in B"}, {"list_id", "B"}}, {{"workspaceId", "w"}});
  const std::string in_c = make({{"title", "in C"}, {"list_id", "C"}}, {{"workspaceId", "w"}});
  const std::string loose = make({{"title", "loose"}}, {{"workspaceId", "w"}});
  const std::string alone = make({{"title", "alone"}}, {{"workspaceId", "nowhere"}});

  // The task's own list wins over sort order: B's Done stands at 7 and A's at 1, yet B's is taken.
  EXPECT_EQ(ok("complete_task", {{"id", in_b}, {"userId", "u2"}})["status_name"], "Done B");
  // Without statuses of its own list, the workspace's first completed status by sort order.
  EXPECT_EQ(ok("complete_task", {{"id", in_c}, {"userId", "u1"}})["status_id"], "a-done");
  // A completed status that belongs to no list is preferred to one of a foreign list, so this one
  // is chosen despite its order of 9 against A's 1.
  exec(
      "INSERT INTO task_statuses (id, workspace_id, name, group_name, sort_order) "
      "VALUES ('w-done', 'w', 'Done W', 'completed', 9)");
  EXPECT_EQ(ok("complete_task", {{"id", in_c}, {"userId", "u1"}})["status_id"], "w-done");
  EXPECT_EQ(ok("complete_task", {{"id", loose}, {"userId", "u1"}})["status_id"], "w-done");

  set(alone, "status_id = 'stale'");
  // Nothing in this workspace is a completed status. The task is still done, and its stale status
  // id is cleared so that the board does not contradict the word.
  Json done = ok("complete_task", {{"id", alone}, {"userId", "u1"}});
  EXPECT_EQ(done["status"], "done");
  EXPECT_TRUE(done["status_id"].is_null());
  EXPECT_TRUE(done["status_name"].is_null());
  // Both times come from the same moment, which the operation below also relies on.
  EXPECT_EQ(done["completed_at"], done["updated_at"]);
  const std::string at = done["completed_at"];
  EXPECT_EQ(ops("entity_id = '" + alone + "' AND op_type = 'UPDATE'"),
            (std::vector<std::string>{"task|" + alone +
                                      "|UPDATE|[\"status\",\"completed_at\",\"status_id\"]|"
                                      "{\"completed_at\":\"" +
                                      at + "\",\"id\":\"" + alone +
                                      "\",\"status\":\"done\",\"status_id\":null,"
                                      "\"updated_at\":\"" +
                                      at + "\",\"workspace_id\":\"nowhere\"}"}));
  // The task in C was completed twice and has two entries: completing a finished task again is
  // recorded again.
  EXPECT_EQ(rows("SELECT entity_name, user_id FROM activities WHERE action = 'completed' ORDER BY rowid"),
            (std::vector<std::string>{"in B|u2", "in C|u1", "in C|u1", "loose|u1", "alone|u1"}));

  const std::string before = side_counts();
  EXPECT_EQ(call("complete_task", {{"id", "nope"}, {"userId", "u1"}}).text, "Query returned no rows");
  EXPECT_EQ(side_counts(), before);
}

TEST_F(TasksTest, DeleteTakesTheWholeSubtree) {
  const std::string root = make({{"title", "root"}});
  const std::string child1 = make({{"title", "child1"}, {"parent_id", root}});
  const std::string child2 = make({{"title", "child2"}, {"parent_id", root}});
  const std::string grandchild = make({{"title", "grandchild"}, {"parent_id", child1}});
  const std::string other = make({{"title", "other"}});
  // The label is written by SQL, so it adds no entry of its own to the log.
  exec("INSERT INTO task_labels (id, workspace_id, name) VALUES ('l1', 'default', 'red')");
  // Labelling both the root and the deepest task shows that assignments are removed at each end of
  // the subtree.
  ASSERT_TRUE(ok("set_task_labels", {{"taskId", grandchild}, {"labelIds", {"l1"}}}).is_null());
  ASSERT_TRUE(ok("set_task_labels", {{"taskId", root}, {"labelIds", {"l1"}}}).is_null());
  const std::string ops_before = count("sync_oplog");

  ASSERT_TRUE(ok("delete_task", {{"id", root}, {"userId", "u2"}}).is_null());
  EXPECT_EQ(rows("SELECT id FROM tasks"), (std::vector<std::string>{other}));
  EXPECT_EQ(count("task_label_assignments"), "0");
  EXPECT_EQ(rows("SELECT title FROM search_index"), (std::vector<std::string>{"other"}));
  auto deletes = rows("SELECT entity_id FROM sync_oplog WHERE op_type = 'DELETE' ORDER BY sequence_id");
  ASSERT_EQ(deletes.size(), 4u);
  EXPECT_EQ(deletes.back(), root) << "the task's own operation comes last";
  // The order among the subtasks is left open, so they are compared as a set; only the root's
  // place at the end is fixed.
  EXPECT_EQ(std::set<std::string>(deletes.begin(), deletes.end() - 1),
            (std::set<std::string>{child1, child2, grandchild}));
  EXPECT_EQ(count("sync_oplog", "op_type = 'DELETE' AND field_values = '{\"workspace_id\":\"default\"}'"), "4");
  EXPECT_EQ(count("sync_tombstones", "entity_type = 'task'"), "4");
  // The activities mention only the task the user deleted, not the three that went with it.
  EXPECT_EQ(rows("SELECT entity_id, entity_name, user_id FROM activities WHERE action = 'deleted'"),
            (std::vector<std::string>{root + "|root|u2"}));
  // The log grows by exactly the four task deletes, so removing the label assignments adds nothing
  // to it.
  EXPECT_EQ(std::to_string(std::stoi(ops_before) + 4), count("sync_oplog"));

  // Parents that loop back on each other (as pulled operations can leave them) still end the walk.
  const std::string x = make({{"title", "x"}});
  // A loop cannot be made through the commands, so y is placed under x here and x is put under y
  // by SQL.
  const std::string y = make({{"title", "y"}, {"parent_id", x}});
  set(x, "parent_id = '" + y + "'");
  ASSERT_TRUE(ok("delete_task", {{"id", x}, {"userId", "u1"}}).is_null());
  EXPECT_EQ(rows("SELECT id FROM tasks"), (std::vector<std::string>{other}));

  const std::string before = side_counts();
  // Deleting an unknown task succeeds and, unlike updating one, is not an error.
  EXPECT_TRUE(ok("delete_task", {{"id", "nope"}, {"userId", "u1"}}).is_null());
  EXPECT_EQ(side_counts(), before);
}

TEST_F(TasksTest, AParentThatWouldMakeALoopIsRefused) {
  const std::string root = make({{"title", "root"}});
  const std::string child = make({{"title", "child"}, {"parent_id", root}});
  const std::string grandchild = make({{"title", "grandchild"}, {"parent_id", child}});
  const std::string other = make({{"title", "other"}});
  // The cases run in order on the same tasks, and accepted moves stay in force: child goes under
  // other and then back under root, which is where the case after that expects it.
  const struct {
    const char* what;
    std::string id;
    Json parent;
    std::string error;  // empty: accepted
  } cases[] = {
      {"itself", root, root, "A task cannot be its own parent"},
      {"its child", root, child, "A task cannot be placed under one of its own subtasks"},
      {"its grandchild", root, grandchild, "A task cannot be placed under one of its own subtasks"},
      {"a subtask under itself", child, child, "A task cannot be its own parent"},
      {"a sibling tree", child, other, ""},
      {"back under its old parent", child, root, ""},
      {"its own parent again", grandchild, child, ""},
      {"no parent", other, nullptr, ""},
  };
  for (const auto& c : cases) {
    const std::string before = side_counts();
    // The snapshot includes titles, because a refused call must not apply the new title sent with
    // the bad parent either.
    const auto tree = rows("SELECT id, parent_id, title FROM tasks ORDER BY id");
    Json data = {{"title", "moved"}, {"parent_id", c.parent}};
    Answer answer = call("update_task", {{"id", c.id}, {"data", data}, {"userId", "u1"}});
    if (c.error.empty()) {
      EXPECT_TRUE(answer.ok) << c.what << ": " << answer.text;
    } else {
      EXPECT_FALSE(answer.ok) << c.what;
      EXPECT_EQ(answer.text, c.error) << c.what;
      EXPECT_EQ(side_counts(), before) << c.what << ": a refused move writes nothing";
      EXPECT_EQ(rows("SELECT id, parent_id, title FROM tasks ORDER BY id"), tree) << c.what;
    }
  }
  // No task is lost from the lists: every one is reachable from a top-level task.
  EXPECT_EQ(ids(ok("list_tasks", {{"parentId", "all"}})).size(), 4u);
  EXPECT_EQ(one("SELECT COUNT(*) FROM tasks WHERE parent_id = id"), "0");
}

TEST_F(TasksTest, TasksOfALoopOfParentsAreListedAtTheTopAndNoOthers) {
  // Rows as pulled operations can leave them: loops of one, two and three tasks, a task hanging
  // below a loop, a chain three deep whose middle task has a parent and a child without being in
  // a loop, and a subtask whose parent is gone.
  exec(
      "INSERT INTO tasks (id, title, status, priority, workspace_id, parent_id, sort_order, created_by, created_at, "
      "updated_at) VALUES "
      "('self', 'self', 'todo', 'medium', 'w1', 'self', 3, 'u1', '2024-01-01 00:00:00', '2024-01-01 00:00:00'),"
      "('pair-a', 'pair-a', 'todo', 'medium', 'w1', 'pair-b', 1, 'u1', '2024-01-01 00:00:00', '2024-01-01 00:00:00'),"
      "('pair-b', 'pair-b', 'done', 'medium', 'w2', 'pair-a', 2, 'u1', '2024-01-01 00:00:00', '2024-01-01 00:00:00'),"
      "('ring-1', 'ring-1', 'todo', 'medium', 'w1', 'ring-3', 4, 'u1', '2024-01-01 00:00:00', '2024-01-01 00:00:00'),"
      "('ring-2', 'ring-2', 'todo', 'medium', 'w1', 'ring-1', 5, 'u1', '2024-01-01 00:00:00', '2024-01-01 00:00:00'),"
      "('ring-3', 'ring-3', 'todo', 'medium', 'w1', 'ring-2', 6, 'u1', '2024-01-01 00:00:00', '2024-01-01 00:00:00'),"
      "('tail', 'tail', 'todo', 'medium', 'w1', 'ring-2', 0, 'u1', '2024-01-01 00:00:00', '2024-01-01 00:00:00'),"
      "('root', 'root', 'todo', 'medium', 'w1', NULL, 7, 'u1', '2024-01-01 00:00:00', '2024-01-01 00:00:00'),"
      "('middle', 'middle', 'todo', 'medium', 'w1', 'root', 0, 'u1', '2024-01-01 00:00:00', '2024-01-01 00:00:00'),"
      "('leaf', 'leaf', 'todo', 'medium', 'w1', 'middle', 0, 'u1', '2024-01-01 00:00:00', '2024-01-01 00:00:00'),"
      "('orphan', 'orphan', 'todo', 'medium', 'w1', 'gone', 0, 'u1', '2024-01-01 00:00:00', '2024-01-01 00:00:00')");
  // The rows were written by SQL and have no notes yet, so the migration has to find the loops
  // before the list can show their tasks.
  start_this_build_on_them();
  struct Case {
    const char* what;
    Json args;
    std::vector<std::string> expected;
  };
  // Filters apply to each task of a loop by itself: pair-b is listed for "w2" although its partner
  // is in "w1", and it is missing among the open tasks because it is done. The page skips pair-a,
  // pair-b and self, then takes two.
  const Case cases[] = {
      {"the top level: every task of a loop, in board order",
       Json::object(),
       {"pair-a", "pair-b", "self", "ring-1", "ring-2", "ring-3", "root"}},
      {"a workspace: its own tasks of a loop", {{"workspaceId", "w2"}}, {"pair-b"}},
      {"a status", {{"status", "todo"}}, {"pair-a", "self", "ring-1", "ring-2", "ring-3", "root"}},
      {"a page of them", {{"limit", 2}, {"offset", 3}}, {"ring-1", "ring-2"}},
      {"below a task of a loop: its children as for any task", {{"parentId", "ring-2"}}, {"tail", "ring-3"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ids(ok("list_tasks", c.args)), c.expected) << c.what;
    // The count ignores pages, and the case with a parent asks about another level, so only the
    // remaining cases must agree with it.
    if (!c.args.contains("limit") && !c.args.contains("parentId")) {
      EXPECT_EQ(ok("count_tasks", c.args).get<int64_t>(), static_cast<int64_t>(c.expected.size())) << c.what;
    }
  }
  // Breaking a loop takes its tasks back out of the top level, even when it is broken behind the
  // commands' back: the list walks up from each noted task before it trusts the note.
  set("ring-1", "parent_id = NULL");
  // Ring-1 stays at the top, now as a plain task without a parent, while ring-2 and ring-3 hang
  // below it again and disappear.
  EXPECT_EQ(ids(ok("list_tasks", Json::object())),
            (std::vector<std::string>{"pair-a", "pair-b", "self", "ring-1", "root"}));
  // A change of parent here drops the notes of loops that are gone, so a device whose loops are
  // all broken reads its pages without them again.
  ok("update_task", {{"id", "pair-a"}, {"data", {{"title", "pair-a"}}}, {"userId", "u1"}});
  // The update sent no parent and so cleared pair-a's, which breaks the pair. The notes of the
  // ring, broken earlier by SQL, go in the same sweep, and only self is still a loop.
  EXPECT_EQ(rows("SELECT task_id FROM task_parent_loops"), (std::vector<std::string>{"self"}));
  // Pair-b is an ordinary child of pair-a from here on, so only pair-a is left at the top.
  EXPECT_EQ(ids(ok("list_tasks", Json::object())), (std::vector<std::string>{"pair-a", "self", "ring-1", "root"}));
  // Deleting the last task of a loop must also remove its note.
  ok("delete_task", {{"id", "self"}, {"userId", "u1"}});
  EXPECT_EQ(count("task_parent_loops"), "0");
}

TEST_F(TasksTest, CountTasksCountsWhatTheListWouldHoldBeyondItsPage) {
  // 501 open top-level tasks in w1: one more than a list page holds.
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 501) "
      "INSERT INTO tasks (id, title, status, priority, workspace_id, created_by, created_at, updated_at) "
      "SELECT 'bulk' || i, 't', 'todo', 'medium', 'w1', 'u1', '2024-01-01 00:00:00', '2024-01-01 00:00:00' FROM n");
  std::string parent = make({{"title", "parent"}, {"status", "todo"}}, {{"workspaceId", "w1"}});
  make({{"title", "sub"}, {"status", "todo"}, {"parent_id", parent}}, {{"workspaceId", "w1"}});
  make({{"title", "done"}, {"status", "done"}}, {{"workspaceId", "w1"}});
  make({{"title", "elsewhere"}, {"status", "todo"}}, {{"workspaceId", "w2"}});
  struct Case {
    const char* what;
    Json args;
    int64_t expected;
  };
  // Open in "w1" are 501 + 1 = 502, since the subtask is not at the top level. The done task makes
  // it 503 for every status, and the open one in "w2" makes it 503 across the workspaces.
  const std::vector<Case> cases = {
      {"open in w1: the bulk and the parent, not its subtask", {{"status", "todo"}, {"workspaceId", "w1"}}, 502},
      {"every status in w1", {{"workspaceId", "w1"}}, 503},
      {"open everywhere", {{"status", "todo"}}, 503},
      {"a status nobody has", {{"status", "blocked"}, {"workspaceId", "w1"}}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ok("count_tasks", c.args).get<int64_t>(), c.expected) << c.what;
  // No limit is sent, so the list stops at its own page size of 500 while the count goes on to
  // 502.
  EXPECT_EQ(ids(ok("list_tasks", {{"status", "todo"}, {"workspaceId", "w1"}})).size(), 500u);

  // The unusual rows: two tasks each under the other (two devices moved them at once), which the
  // list shows at the top and the count counts, and a row the list cannot read and leaves out,
  // which the count, taking the rows its filter picks, still counts.
  make({{"title", "plain"}, {"status", "todo"}}, {{"workspaceId", "w3"}});
  // The blob in the title column is what makes the third row unreadable to the list.
  exec(
      "INSERT INTO tasks (id, title, status, priority, workspace_id, parent_id, created_by, created_at, updated_at) "
      "VALUES ('loop-a', 'a', 'todo', 'medium', 'w3', 'loop-b', 'u1', '2024-01-01 00:00:00', '2024-01-01 00:00:00'),"
      " ('loop-b', 'b', 'todo', 'medium', 'w3', 'loop-a', 'u1', '2024-01-01 00:00:00', '2024-01-01 00:00:00'),"
      " ('unreadable', CAST('x' AS BLOB), 'todo', 'medium', 'w3', NULL, 'u1', '2024-01-01 00:00:00',"
      " '2024-01-01 00:00:00')");
  // The loop was written by SQL, and without its notes the two tasks would be missing from the top
  // level.
  start_this_build_on_them();
  for (const Json& args : {Json{{"workspaceId", "w3"}}, Json{{"status", "todo"}, {"workspaceId", "w3"}}}) {
    const auto listed = ids(ok("list_tasks", args));
    EXPECT_EQ(listed.size(), 3u) << args;
    // Listed are plain, loop-a and loop-b; the count adds the unreadable row and gives 4.
    EXPECT_EQ(ok("count_tasks", args).get<int64_t>(), static_cast<int64_t>(listed.size()) + 1) << args;
  }
}

}  // namespace
}  // namespace dorvane
