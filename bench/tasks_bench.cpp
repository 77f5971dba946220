// The task board, the list overview and the activity feed on a full database: each command as the
// web application calls it (decoding, body, JSON answer) beside the same SQL stepped raw through
// SQLite in the same process. The ratios at the end are command time / raw time. 10,000 tasks
// (--size=N), a fifth of them subtasks (one subtask in twenty under another subtask), a third of
// them done, and twenty activities for each task.
//
//   cmake --preset bench && cmake --build --preset bench && build/bench/bench/tasks_bench
//   DORVANE_BENCH_WITHOUT_TASK_INDEXES=1 ... drops the tasks indexes by parent, list and workspace.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include "bench_support.h"
#include "commands/dispatcher.h"
#include "commands/tasks.h"
#include "db/migrations.h"
#include "db/schema.h"
#include "db/statement.h"
#include "platform/util.h"

namespace dorvane {
namespace {

// List l belongs to workspace l % 4, so twenty lists give each workspace five. The ws1 that the
// benchmarks ask for holds lists 1, 5, 9, 13 and 17, and with them about a quarter of the tasks.
constexpr int kWorkspaces = 4;
constexpr int kLists = 20;
// These sizes match --size=10000. main overwrites them, and they must have their final values
// before the fixture is built, because fill reads them once.
int g_top_level_tasks = 8000;
int g_subtasks = 2000;
int g_activities = 200000;
std::filesystem::path g_dir;  // the run's folder

// The raw twin of list_tasks with parentId "all": no filter, so subtasks count too. SQLite sorts
// NULL first in ascending order, so the CASE term puts undated tasks behind dated ones of the same
// sort_order. The text has to ask for the same rows in the same order as the command, or the ratio
// compares different work.
const std::string kListTasksSql =
    std::string(kTaskQuery) +
    " ORDER BY t.sort_order ASC, CASE WHEN t.due_date IS NULL THEN 1 ELSE 0 END, t.due_date ASC, t.created_at DESC "
    "LIMIT ?1 OFFSET ?2";
// The workspace takes ?1 here, which moves the limit to ?2 and the offset to ?3. The other two
// task lists bind them as ?1 and ?2.
const std::string kListTasksOfWorkspaceSql =
    std::string(kTaskQuery) +
    " WHERE t.parent_id IS NULL AND t.workspace_id = ?1 ORDER BY t.sort_order ASC, CASE WHEN t.due_date IS NULL THEN 1 "
    "ELSE 0 END, t.due_date ASC, t.created_at DESC LIMIT ?2 OFFSET ?3";
// The inner count runs once for each list of the workspace, five times for ws1, and includes
// subtasks and done tasks. Without an index by list each count has to look through far more of the
// tasks.
const char* kListTaskListsSql =
    "SELECT tl.id, tl.workspace_id, tl.name, tl.description, tl.color, tl.sort_order, "
    "(SELECT COUNT(*) FROM tasks t WHERE t.list_id = tl.id) as task_count, tl.created_at "
    "FROM task_lists tl WHERE tl.workspace_id = ?1 ORDER BY tl.sort_order ASC";
const std::string kListTopLevelTasksSql =
    std::string(kTaskQuery) +
    " WHERE t.parent_id IS NULL ORDER BY t.sort_order ASC, CASE WHEN t.due_date IS NULL THEN 1 ELSE 0 END, "
    "t.due_date ASC, t.created_at DESC LIMIT ?1 OFFSET ?2";
const char* kCountOpenTasksSql =
    "SELECT COUNT(*) FROM tasks WHERE parent_id IS NULL AND status = ?1 AND workspace_id = ?2";
// Newest first, and the last written first within one second, as the feed orders.
const char* kListActivitiesSql =
    "SELECT id, action, entity_type, entity_id, entity_name, details, user_id, created_at "
    "FROM activities ORDER BY created_at DESC, rowid DESC LIMIT ?1 OFFSET ?2";

// Turns a failed step into an exception that names it, so a half-made database stops the run
// instead of being measured.
void check(const Status& s, const char* what) {
  if (!s) throw std::runtime_error(std::string(what) + ": " + s.error());
}

std::string workspace_of(int i) { return "ws" + std::to_string(i % kWorkspaces); }

// One database file for the whole run, filled once.
struct Fixture {
  // The raw SQL reaches the database through db and the commands through registry. Both lead to
  // the same Database, so the two sides of a ratio read the same rows.
  DbState db;
  StateRegistry registry;

  Fixture() {
    Connection conn = bench::create_main(g_dir / "dorvane.db");
    // Only the variable's presence counts: set to 0 or to nothing, it still drops the indexes.
    // They go before the fill, so the ANALYZE at its end gathers statistics for the remaining
    // indexes alone.
    if (std::getenv("DORVANE_BENCH_WITHOUT_TASK_INDEXES"))
      check(exec_batch(conn,
                       "DROP INDEX IF EXISTS idx_tasks_parent; DROP INDEX IF EXISTS idx_tasks_list; "
                       "DROP INDEX IF EXISTS idx_tasks_workspace;"),
            "drop indexes");
    fill(conn);
    // The connection is moved into the shared Database here, so everything that needs conn
    // directly, the fill included, has to come before this line.
    db = DbState{std::make_shared<Database>(std::move(conn))};
    registry.manage(db);
  }

  static void fill(Connection& conn) {
    // The fixed seed repeats the same draws from run to run for a given size, which keeps lists,
    // parents and due dates comparable. The ids come from new_uuid and do not follow the seed.
    std::mt19937 rng(7);
    // One transaction around all the inserts, since a commit for each of the 210,000 task and
    // activity rows would dominate the set-up.
    check(exec_batch(conn, "BEGIN"), "begin");
    check(exec_batch(conn,
                     "INSERT INTO users (id, username, password_hash, display_name) VALUES ('u1', 'ada', 'x', 'Ada')"),
          "user");
    std::vector<std::string> lists, statuses;
    for (int l = 0; l < kLists; ++l) {
      const std::string list = "list-" + std::to_string(l);
      lists.push_back(list);
      (void)execute(conn, "INSERT INTO task_lists (id, workspace_id, name, sort_order) VALUES (?1, ?2, ?3, ?4)", list,
                    workspace_of(l), "List " + std::to_string(l), l);
      // Five statuses are appended for each list in list order, so those of list l sit at l * 5 to
      // l * 5 + 4 (list 3: 15 to 19). The task insert below picks a status by that arithmetic, and
      // another count here must change it too.
      for (int s = 0; s < 5; ++s) {
        statuses.push_back(list + "-s" + std::to_string(s));
        (void)execute(conn,
                      "INSERT INTO task_statuses (id, workspace_id, name, color, group_name, sort_order, list_id) "
                      "VALUES (?1, ?2, ?3, '#6b7280', 'unstarted', ?4, ?5)",
                      statuses.back(), workspace_of(l), "S" + std::to_string(s), s, list);
      }
    }
    std::vector<std::pair<std::string, int>> top;   // id and list index of the top-level tasks
    std::vector<std::pair<std::string, int>> subs;  // and of the subtasks so far
    for (int i = 0; i < g_top_level_tasks + g_subtasks; ++i) {
      // The top-level tasks all come first, so top is complete before the first subtask draws a
      // parent from it.
      const bool sub = i >= g_top_level_tasks;
      const std::string id = new_uuid();
      int l = static_cast<int>(rng() % kLists);
      std::optional<std::string> parent;
      if (sub) {
        // One subtask in twenty sits under another subtask.
        const bool nested = !subs.empty() && rng() % 20 == 0;
        // The empty check guards the remainder by subs.size(). A parent is always a task inserted
        // earlier, so parents exist before their children and no cycle can form. The two names
        // refer into the vector itself: both values must be copied out before emplace_back, which
        // may move the elements and leave the references dangling.
        const auto& [parent_id, parent_list] = nested ? subs[rng() % subs.size()] : top[rng() % top.size()];
        parent = parent_id;
        l = parent_list;  // a subtask stays in its parent's list and workspace
        subs.emplace_back(id, l);
      } else {
        top.emplace_back(id, l);
      }
      std::optional<std::string> due;
      // Two tasks in three get a due date. Months run from 10 to 12 and days from 10 to 27, so
      // both have two digits without padding and the text sorts as the date does: draws of 1 and 5
      // give 2024-11-15.
      if (rng() % 3) due = "2024-" + std::to_string(10 + rng() % 3) + "-" + std::to_string(10 + rng() % 18);
      char created[32];
      // Spreads the tasks over 28 days of January, not in insertion order: i = 61 gives 2024-01-06
      // 13:01:01. Days stop at 28, and the padded fields keep text order equal to time order.
      std::snprintf(created, sizeof created, "2024-01-%02d %02d:%02d:%02d", 1 + i % 28, i % 24, i % 60, (i / 60) % 60);
      (void)execute(conn,
                    "INSERT INTO tasks (id, title, description, status, priority, due_date, assignee_id, parent_id, "
                    "sort_order, status_id, list_id, created_by, workspace_id, created_at, updated_at) "
                    "VALUES (?1, ?2, ?3, ?11, 'medium', ?4, 'u1', ?5, ?6, ?7, ?8, 'u1', ?9, ?10, ?10)",
                    id, "Task " + std::to_string(i), "Something to do", due, parent, static_cast<int64_t>(rng() % 100),
                    statuses[l * 5 + rng() % 5], lists[l], workspace_of(l), created,
                    std::string(i % 3 == 0 ? "done" : "todo"));
    }
    for (int i = 0; i < g_activities; ++i) {
      char created[32];
      // The month moves on every 20,000 rows and the day every 700: i = 20000 gives 2024-02-01
      // 21:20:20. Days wrap within a month, and months wrap after 240,000 rows, so the newest
      // activity is not simply the last one inserted.
      std::snprintf(created, sizeof created, "2024-%02d-%02d %02d:%02d:%02d", 1 + (i / 20000) % 12, 1 + (i / 700) % 28,
                    (i / 60) % 24, i % 60, (i * 7) % 60);
      (void)execute(conn,
                    "INSERT INTO activities (id, action, entity_type, entity_id, entity_name, user_id, created_at) "
                    "VALUES (?1, 'updated', 'task', ?2, 'Task', 'u1', ?3)",
                    new_uuid(), "t" + std::to_string(i % 5000), created);
    }
    // ANALYZE gives SQLite's planner statistics on the filled tables, so it chooses its plans for
    // this data.
    check(exec_batch(conn, "COMMIT; ANALYZE;"), "commit");
  }

  // Runs one command and returns the length of its answer, which gives the benchmark a value to
  // keep alive. The name must be one that command_table() holds.
  std::size_t call(const std::string& name, const Json& args) {
    std::string answer;
    bool ok = false;
    // The callback writes into the locals above by reference, and they are read as soon as run
    // returns, so the command has to reply before then. Without a reply ok stays false and the
    // call throws.
    command_table().find(name)->run(CommandCall{name, args}, registry, ReplyHandle([&](bool good, std::string text) {
                                      ok = good;
                                      answer = std::move(text);
                                    }));
    if (!ok) throw std::runtime_error(name + ": " + answer);
    return answer.size();
  }
};

// Made before the clock starts, closed before the run's folder is removed.
std::unique_ptr<Fixture> g_fixture;

Fixture& fixture() {
  // The first call builds and fills the database, so g_dir and the task counts must be set before
  // it.
  if (!g_fixture) g_fixture = std::make_unique<Fixture>();
  return *g_fixture;
}

// Steps the statement to its end reading every column, as a hand-written reader would. Each text
// is prepared once, as the command's statement cache does for the command.
template <class Bind>
std::size_t run_raw(const std::string& sql, Bind&& bind) {
  static std::map<std::string, sqlite3_stmt*> prepared;
  auto guard = lock_db(fixture().db);
  sqlite3* handle = guard->conn().handle();
  // A reference to the map's slot: a new text starts as a null pointer, and sqlite3_prepare_v2
  // writes the statement straight into the map for the calls that follow.
  sqlite3_stmt*& stmt = prepared[sql];
  if (stmt == nullptr && sqlite3_prepare_v2(handle, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
    throw std::runtime_error(sqlite3_errmsg(handle));
  bind(stmt);
  std::size_t bytes = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
      // The sum is only a sink that makes every column's value needed: integers add their value,
      // not their size. Other columns add their length, plus one when there is a text pointer, so
      // NULL adds nothing.
      if (sqlite3_column_type(stmt, c) == SQLITE_INTEGER)
        bytes += static_cast<std::size_t>(sqlite3_column_int64(stmt, c));
      else
        bytes += static_cast<std::size_t>(sqlite3_column_bytes(stmt, c)) + (sqlite3_column_text(stmt, c) ? 1 : 0);
    }
  }
  // SQLite refuses new bindings on a statement that was stepped and not reset, so the next call's
  // bind depends on this. It also ends the statement's read.
  sqlite3_reset(stmt);
  return bytes;
}

void BM_list_tasks_all_500(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(fixture().call("list_tasks", {{"parentId", "all"}, {"limit", 500}}));
}
void BM_list_tasks_all_500_raw(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(run_raw(kListTasksSql, [](sqlite3_stmt* s) {
      sqlite3_bind_int64(s, 1, 500);
      sqlite3_bind_int64(s, 2, 0);
    }));
}

void BM_list_tasks_top_level(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(fixture().call("list_tasks", {{"limit", 500}}));
}
// The command above is called without parentId, and its twin filters on parent_id IS NULL to
// match.
void BM_list_tasks_top_level_raw(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(run_raw(kListTopLevelTasksSql, [](sqlite3_stmt* s) {
      sqlite3_bind_int64(s, 1, 500);
      sqlite3_bind_int64(s, 2, 0);
    }));
}

void BM_count_open_tasks(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(fixture().call("count_tasks", {{"status", "todo"}, {"workspaceId", "ws1"}}));
}
void BM_count_open_tasks_raw(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(run_raw(kCountOpenTasksSql, [](sqlite3_stmt* s) {
      // SQLITE_STATIC makes SQLite keep the pointer instead of copying the text, which fits string
      // literals, as they outlive the statement.
      sqlite3_bind_text(s, 1, "todo", -1, SQLITE_STATIC);
      sqlite3_bind_text(s, 2, "ws1", -1, SQLITE_STATIC);
    }));
}

void BM_list_tasks_of_workspace(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(fixture().call("list_tasks", {{"workspaceId", "ws1"}, {"limit", 500}}));
}
void BM_list_tasks_of_workspace_raw(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(run_raw(kListTasksOfWorkspaceSql, [](sqlite3_stmt* s) {
      sqlite3_bind_text(s, 1, "ws1", -1, SQLITE_STATIC);
      sqlite3_bind_int64(s, 2, 500);
      sqlite3_bind_int64(s, 3, 0);
    }));
}

void BM_list_task_lists(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(fixture().call("list_task_lists", {{"workspaceId", "ws1"}}));
}
void BM_list_task_lists_raw(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(
        run_raw(kListTaskListsSql, [](sqlite3_stmt* s) { sqlite3_bind_text(s, 1, "ws1", -1, SQLITE_STATIC); }));
}

// Ten rows cost little to turn into an answer, so work that grows with the size of the whole feed
// shows up clearly here.
void BM_list_activities_10(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(fixture().call("list_activities", {{"limit", 10}}));
}
void BM_list_activities_10_raw(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(run_raw(kListActivitiesSql, [](sqlite3_stmt* s) {
      sqlite3_bind_int64(s, 1, 10);
      sqlite3_bind_int64(s, 2, 0);
    }));
}

void register_all() {
  // The names carry the pairing: a command's twin must have the same name with "_raw" after it, or
  // the closing table leaves the command out.
  const std::pair<const char*, void (*)(benchmark::State&)> benchmarks[] = {
      {"BM_list_tasks_all_500", BM_list_tasks_all_500},
      {"BM_list_tasks_all_500_raw", BM_list_tasks_all_500_raw},
      {"BM_list_tasks_top_level", BM_list_tasks_top_level},
      {"BM_list_tasks_top_level_raw", BM_list_tasks_top_level_raw},
      {"BM_count_open_tasks", BM_count_open_tasks},
      {"BM_count_open_tasks_raw", BM_count_open_tasks_raw},
      {"BM_list_tasks_of_workspace", BM_list_tasks_of_workspace},
      {"BM_list_tasks_of_workspace_raw", BM_list_tasks_of_workspace_raw},
      {"BM_list_task_lists", BM_list_task_lists},
      {"BM_list_task_lists_raw", BM_list_task_lists_raw},
      {"BM_list_activities_10", BM_list_activities_10},
      {"BM_list_activities_10_raw", BM_list_activities_10_raw},
  };
  for (const auto& [name, run] : benchmarks)
    bench::paced(benchmark::RegisterBenchmark(name, run))->Unit(benchmark::kMicrosecond);
}

// The console report, then each command's time over its raw twin's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // With --benchmark_repetitions the median stands for the benchmark, else its single run.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      // Stays true once any run has failed, so a later good run cannot hide it. main reads it
      // after the benchmarks.
      failed = failed || run.error_occurred;
      const std::string name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        medians_[name] = run.GetAdjustedRealTime();
      else if (run.run_type == Run::RT_Iteration)
        times_[name] = run.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // With repetitions times_ holds the last repetition until here, where the median replaces it.
    for (const auto& [name, time] : medians_) times_[name] = time;
    std::printf("\ncommand / raw SQL\n");
    for (const auto& [name, time] : times_) {
      // A raw entry looks for a name ending in "_raw_raw", finds none and is skipped, as is a
      // command whose twin was filtered out. 1200 µs over 300 µs prints 4.00.
      auto raw = times_.find(name + "_raw");
      if (raw == times_.end() || raw->second <= 0) continue;
      std::printf("  %-32s %6.2f\n", name.c_str(), time / raw->second);
    }
  }

  bool failed = false;

 private:
  std::map<std::string, double> times_;
  std::map<std::string, double> medians_;
};

}  // namespace
}  // namespace dorvane

int main(int argc, char** argv) {
  using namespace dorvane;
  return bench::run_main("tasks_bench", [&] {
    // The program's own options are read before the library parses the rest. What neither knows is
    // reported below and ends the run.
    const int tasks = static_cast<int>(bench::take_options(argc, argv, 10000).size);
    // The division rounds down and the remainder goes to the top-level tasks: 10,004 gives 2,000
    // subtasks and 8,004 top-level tasks.
    g_subtasks = tasks / 5;
    g_top_level_tasks = tasks - g_subtasks;
    g_activities = tasks * 20;
    bench::TempFolder folder("dorvane-tasks");
    g_dir = folder.path();
    // Locals are destroyed in reverse order, so close, declared after folder, releases the
    // database before the folder goes, also when an exception leaves this block.
    struct Close {
      ~Close() { g_fixture.reset(); }
    } close;
    register_all();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) throw std::runtime_error("unknown arguments");
    fixture();  // fill the database before the clock starts
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Thrown last, so the report and the ratios are already printed when the run ends as failed.
    if (reporter.failed) throw std::runtime_error("a benchmark reported an error");
  });
}
