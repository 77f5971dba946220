// Every list command at 100,000 rows of its table (--size=N), for each sort key it accepts, at
// offset 0 and half the rows (50,000), with and without a workspace and a search, each through the
// command table beside its page statement with the same values bound, in the same run: the one of
// the statements the command runs whose rows are the command's answer, run as the command ran it,
// whatever else the command runs. The baseline checks that it reads the rows the command answers,
// in the same order. The task counter stands beside COUNT(*) of the same rows.
//
// The rows have the shapes of a device in use: a fifth of the tasks are subtasks and some of those
// have subtasks of their own, tasks are open, started and done, deals sit in every stage of the
// three pipelines. The database is built once per run by the program's set-up step (so it carries
// exactly the tables and indexes a device has) and is not analysed, as on a device.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "bench_support.h"

namespace dorvane {
namespace {

using namespace dorvane::bench;
using Clock = std::chrono::steady_clock;

fs::path g_data;
int64_t g_rows = 100000;

// Nine of ten rows in workspace w1, so a workspace page at offset half the rows still has rows.
void create_database(const fs::path& file) {
  Connection conn = create_main(file);
  std::string rows = R"SQL(
BEGIN;
INSERT INTO users (id, username, password_hash, display_name) VALUES ('u1', 'bench', 'x', 'Bench');
CREATE TEMP TABLE n (i INTEGER PRIMARY KEY);
WITH RECURSIVE r(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM r WHERE i < @last) INSERT INTO temp.n SELECT i FROM r;
INSERT INTO contacts (id, first_name, last_name, email, phone, job_title, city, created_by, workspace_id, created_at,
                      updated_at)
  SELECT printf('%08x-0000-4000-8000-%012d', (i * 7919) % @rows, i), 'First' || (i % 997), 'Last' || (i % 977),
         CASE WHEN i % 9 = 0 THEN NULL ELSE 'p' || i || '@example.com' END, '555-' || i, 'Engineer',
         CASE WHEN i % 7 = 0 THEN NULL ELSE 'City ' || (i % 100) END, 'u1', CASE WHEN i % 10 = 0 THEN 'w2' ELSE 'w1' END,
         printf('2024-%02d-%02d 10:00:00', 1 + i % 12, 1 + i % 28), '2024-01-01 00:00:00' FROM temp.n;
INSERT INTO companies (id, name, domain, industry, city, created_by, workspace_id, created_at, updated_at)
  SELECT printf('c%07d-0000-4000-8000-%012d', (i * 7919) % @rows, i), 'Company ' || (i % 991), 'co' || i || '.com',
         CASE WHEN i % 8 = 0 THEN NULL ELSE 'Industry ' || (i % 20) END, 'City ' || (i % 100), 'u1',
         CASE WHEN i % 10 = 0 THEN 'w2' ELSE 'w1' END, printf('2024-%02d-01 00:00:00', 1 + i % 12), '2024-01-01 00:00:00'
  FROM temp.n;
INSERT INTO deals (id, name, stage, amount, close_date, pipeline_type, created_by, workspace_id, created_at, updated_at)
  SELECT printf('d%07d-0000-4000-8000-%012d', (i * 7919) % @rows, i), 'Deal ' || (i % 983),
         CASE i % 11 WHEN 0 THEN 'new_lead' WHEN 1 THEN 'qualification' WHEN 2 THEN 'lead_conversion'
           WHEN 3 THEN 'opportunity_open' WHEN 4 THEN 'discovery' WHEN 5 THEN 'evaluation' WHEN 6 THEN 'proposal'
           WHEN 7 THEN 'negotiation' WHEN 8 THEN 'closed_won' WHEN 9 THEN 'closed_lost' ELSE 'onboarding' END,
         (i % 500) * 100.0, CASE WHEN i % 5 = 0 THEN NULL ELSE printf('2025-%02d-%02d', 1 + i % 12, 1 + i % 28) END,
         CASE WHEN i % 11 < 3 THEN 'lead' WHEN i % 11 IN (8, 10) THEN 'deal' ELSE 'opportunity' END, 'u1',
         CASE WHEN i % 10 = 0 THEN 'w2' ELSE 'w1' END, printf('2024-%02d-01 00:00:00', 1 + i % 12), '2024-01-01 00:00:00'
  FROM temp.n;
INSERT INTO task_statuses (id, workspace_id, name, color, group_name, sort_order)
  VALUES ('s-todo', 'w1', 'To do', '#6b7280', 'unstarted', 0), ('s-doing', 'w1', 'Doing', '#3b82f6', 'started', 1),
         ('s-done', 'w1', 'Done', '#22c55e', 'completed', 2);
-- A fifth of the tasks are subtasks of the top-level task just before them, in its workspace; one
-- subtask in twenty sits under another subtask. Half the tasks are open, a third done.
INSERT INTO tasks (id, title, status, priority, due_date, sort_order, parent_id, status_id, assignee_id, created_by,
                   workspace_id, created_at, updated_at)
  SELECT printf('t%07d-0000-4000-8000-%012d', (i * 7919) % @rows, i), 'Task ' || i,
         CASE i % 6 WHEN 0 THEN 'in_progress' WHEN 1 THEN 'done' WHEN 2 THEN 'done' ELSE 'todo' END, 'medium',
         CASE WHEN i % 3 = 0 THEN NULL ELSE printf('2025-%02d-%02d', 1 + i % 12, 1 + i % 28) END, i % 5,
         CASE WHEN i % 5 <> 4 THEN NULL
              WHEN i % 100 = 99 THEN printf('t%07d-0000-4000-8000-%012d', ((i - 5) * 7919) % @rows, i - 5)
              ELSE printf('t%07d-0000-4000-8000-%012d', ((i - 4) * 7919) % @rows, i - 4) END,
         CASE i % 6 WHEN 0 THEN 's-doing' WHEN 1 THEN 's-done' WHEN 2 THEN 's-done' ELSE 's-todo' END, 'u1', 'u1',
         CASE WHEN (CASE WHEN i % 5 <> 4 THEN i WHEN i % 100 = 99 THEN i - 9 ELSE i - 4 END) % 10 = 0 THEN 'w2'
              ELSE 'w1' END,
         printf('2024-%02d-01 %02d:00:00', 1 + i % 12, i % 24), '2024-01-01 00:00:00' FROM temp.n;
INSERT INTO invoices (id, invoice_number, status, created_by, workspace_id, created_at, updated_at)
  SELECT printf('i%07d-0000-4000-8000-%012d', (i * 7919) % @rows, i), 'INV-' || i,
         CASE i % 3 WHEN 0 THEN 'draft' WHEN 1 THEN 'sent' ELSE 'paid' END, 'u1',
         CASE WHEN i % 10 = 0 THEN 'w2' ELSE 'w1' END, printf('2024-%02d-01 00:00:00', 1 + i % 12), '2024-01-01 00:00:00'
  FROM temp.n;
INSERT INTO products (id, workspace_id, name, price, created_at)
  SELECT printf('r%07d-0000-4000-8000-%012d', (i * 7919) % @rows, i), CASE WHEN i % 10 = 0 THEN 'w2' ELSE 'w1' END,
         'Product ' || (i % 971), i % 300, '2024-01-01 00:00:00' FROM temp.n;
INSERT INTO notes (id, title, body, entity_type, entity_id, created_by, workspace_id, created_at, updated_at)
  SELECT printf('n%07d-0000-4000-8000-%012d', (i * 7919) % @rows, i), 'Note ' || i, 'Body of note ' || i, 'contact',
         'x' || (i % 1000), 'u1', CASE WHEN i % 10 = 0 THEN 'w2' ELSE 'w1' END,
         printf('2024-%02d-%02d %02d:00:00', 1 + i % 12, 1 + i % 28, i % 24), '2024-01-01 00:00:00' FROM temp.n;
INSERT INTO calendar_events (id, title, start_time, end_time, created_by, workspace_id, created_at, updated_at)
  SELECT printf('e%07d-0000-4000-8000-%012d', (i * 7919) % @rows, i), 'Event ' || i,
         printf('2025-%02d-%02d %02d:00:00', 1 + i % 12, 1 + i % 28, i % 24),
         printf('2025-%02d-%02d %02d:30:00', 1 + i % 12, 1 + i % 28, i % 24), 'u1',
         CASE WHEN i % 10 = 0 THEN 'w2' ELSE 'w1' END, '2024-01-01 00:00:00', '2024-01-01 00:00:00' FROM temp.n;
INSERT INTO activities (id, action, entity_type, entity_id, entity_name, user_id, created_at)
  SELECT printf('a%07d-0000-4000-8000-%012d', (i * 7919) % @rows, i), 'created', 'contact', 'x' || (i % 1000),
         'Name ' || i, 'u1', printf('2024-%02d-%02d %02d:00:00', 1 + i % 12, 1 + i % 28, i % 24) FROM temp.n;
COMMIT;
)SQL";
  auto put = [&](const std::string& name, int64_t value) {
    for (auto at = rows.find(name); at != std::string::npos; at = rows.find(name))
      rows.replace(at, name.size(), std::to_string(value));
  };
  put("@last", g_rows - 1);
  put("@rows", g_rows);
  check(exec_batch(conn, rows), "rows");
}

// The id of the task made from row i of the numbers, as create_database writes it.
std::string task_id(int64_t i) {
  char id[64];
  std::snprintf(id, sizeof id, "t%07lld-0000-4000-8000-%012lld", static_cast<long long>((i * 7919) % g_rows),
                static_cast<long long>(i));
  return id;
}

// The statement of a call whose rows are the call's answer, in order, as the call ran it.
Traced page_statement(Commands& commands, const std::string& name, const char* command, const Json& args) {
  std::vector<std::string> answered;
  for (const auto& row : Json::parse(commands.call(command, args))) answered.push_back(row.at("id"));
  if (answered.empty()) throw std::runtime_error(name + ": the command answered no rows");
  Raw raw(g_data);
  for (auto& statement : commands.statements_of(command, args)) {
    std::vector<std::string> ids;
    try {
      raw.run(statement.sql, statement.values, &ids);
    } catch (const std::exception&) {
      continue;
    }
    if (ids == answered) return std::move(statement);
  }
  throw std::runtime_error(name + ": no statement of " + command + " reads the rows it answers");
}

// The command's side of a pair. One call comes first, as each baseline runs its statement once
// before it is timed: the program's connection stays open from call to call, and a fresh one
// would time reading the tables into its page cache.
void command_side(const std::string& name, const char* command, const Json& args) {
  paced(benchmark::RegisterBenchmark((name + "/dorvane").c_str(),
                                     [command, args](benchmark::State& state) {
                                       Commands commands(g_data);
                                       benchmark::DoNotOptimize(commands.call(command, args));
                                       for (auto _ : state) benchmark::DoNotOptimize(commands.call(command, args));
                                     }),
        0.2);
}

// One list call beside its page statement with the values the call bound: the same text, so the
// same rows in the same order with the same columns, which the baseline checks before it is timed.
void list_pair(const std::string& name, const char* command, Json args) {
  command_side(name, command, args);
  paced(benchmark::RegisterBenchmark((name + "/sqlite").c_str(),
                                     [name, command, args](benchmark::State& state) {
                                       Commands commands(g_data);
                                       const Traced page = page_statement(commands, name, command, args);
                                       std::vector<std::string> answered;
                                       for (const auto& row : Json::parse(commands.call(command, args)))
                                         answered.push_back(row.at("id"));
                                       Raw raw(g_data);
                                       std::vector<std::string> ids;
                                       raw.run(page.sql, page.values, &ids);
                                       if (ids != answered)
                                         throw std::runtime_error(name +
                                                                  ": the statement read other rows than the "
                                                                  "command answered");
                                       for (auto _ : state) benchmark::DoNotOptimize(raw.run(page.sql, page.values));
                                     }),
        0.2);
}

// A counter beside COUNT(*) of the rows its list would answer, with the same filters bound.
void count_pair(const std::string& name, const char* command, Json args, std::string sql, std::vector<Value> values) {
  command_side(name, command, args);
  paced(benchmark::RegisterBenchmark((name + "/sqlite").c_str(),
                                     [name, command, args, sql, values](benchmark::State& state) {
                                       Commands commands(g_data);
                                       const int64_t counted = Json::parse(commands.call(command, args)).get<int64_t>();
                                       Raw raw(g_data);
                                       if (counted == 0 || raw.run(sql, values) != counted)
                                         throw std::runtime_error(name + ": the count differs from COUNT(*)");
                                       for (auto _ : state) benchmark::DoNotOptimize(raw.run(sql, values));
                                     }),
        0.2);
}

// A paged list at offset 0 and half the rows for each sort key (ascending, and the default key
// also descending), then with the workspace and with a search.
void paged_lists(const std::string& prefix, const char* command, std::vector<const char*> sort_keys,
                 const char* search) {
  std::vector<std::pair<Json, std::string>> sorts;
  for (const char* key : sort_keys) sorts.push_back({{{"sortBy", key}}, key});
  sorts.push_back({{{"sortBy", sort_keys.front()}, {"sortDir", "desc"}}, std::string(sort_keys.front()) + "_desc"});
  for (int64_t offset : {int64_t{0}, g_rows / 2}) {
    const std::string at = "@" + std::to_string(offset);
    for (const auto& [sort, label] : sorts) {
      Json args = sort;
      args["offset"] = offset;
      list_pair(prefix + "/" + label + at, command, args);
    }
    Json ws = sorts.front().first;
    ws["workspaceId"] = "w1";
    ws["offset"] = offset;
    list_pair(prefix + "/ws" + at, command, ws);
    if (search != nullptr)
      list_pair(prefix + "/search_ws@" + std::to_string(offset / 10), command,
                {{"search", search}, {"workspaceId", "w1"}, {"offset", offset / 10}});
  }
}

void register_all() {
  paged_lists("contacts", "list_contacts", {"last_name", "first_name", "email", "city", "created_at"}, "ple.c");
  paged_lists("companies", "list_companies", {"name", "city", "industry", "created_at"}, "Industry 1");
  paged_lists("deals", "list_deals", {"name", "stage", "amount", "close_date", "created_at"}, nullptr);
  for (int64_t offset : {int64_t{0}, g_rows / 2}) {
    const std::string at = "@" + std::to_string(offset);
    // An eleventh of the deals are at that stage, nine tenths of those in w1: the offset is half of
    // them.
    list_pair("deals/stage_ws@" + std::to_string(offset / 22), "list_deals",
              {{"stage", "discovery"}, {"workspaceId", "w1"}, {"offset", offset / 22}});
    // Top-level tasks (four fifths of the rows), every level, and the open ones of a workspace as
    // the dashboard asks for them.
    list_pair("tasks/default" + at, "list_tasks", {{"limit", 100}, {"offset", offset}});
    list_pair("tasks/ws" + at, "list_tasks", {{"limit", 100}, {"offset", offset}, {"workspaceId", "w1"}});
    list_pair("tasks/all" + at, "list_tasks", {{"parentId", "all"}, {"limit", 100}, {"offset", offset}});
    list_pair("tasks/all_ws" + at, "list_tasks",
              {{"parentId", "all"}, {"workspaceId", "w1"}, {"limit", 100}, {"offset", offset}});
    list_pair("tasks/open_ws@" + std::to_string(offset / 4), "list_tasks",
              {{"status", "todo"}, {"workspaceId", "w1"}, {"limit", 100}, {"offset", offset / 4}});
    list_pair("notes/default" + at, "list_notes", {{"offset", offset}});
    list_pair("notes/ws" + at, "list_notes", {{"offset", offset}, {"workspaceId", "w1"}});
    list_pair("activities/default" + at, "list_activities", {{"offset", offset}});
  }
  list_pair("notes/entity@0", "list_notes", {{"entityType", "contact"}, {"entityId", "x7"}});
  list_pair("activities/entity@0", "list_activities", {{"entityType", "contact"}, {"entityId", "x7"}});
  // The subtasks of a subtask (row 94, whose child 99 is the nested one) and of a top-level task.
  list_pair("tasks/subtasks", "list_subtasks", {{"parentId", task_id(94)}});
  list_pair("tasks/of_parent", "list_tasks", {{"parentId", task_id(90)}});
  count_pair("tasks/count_open_ws", "count_tasks", {{"status", "todo"}, {"workspaceId", "w1"}},
             "SELECT COUNT(*) FROM tasks WHERE parent_id IS NULL AND status = ?1 AND workspace_id = ?2",
             {std::string("todo"), std::string("w1")});
  count_pair("tasks/count_ws", "count_tasks", {{"workspaceId", "w1"}},
             "SELECT COUNT(*) FROM tasks WHERE parent_id IS NULL AND workspace_id = ?1", {std::string("w1")});
  list_pair("events/first100", "list_events", Json::object());
  list_pair("events/ws_first100", "list_events", {{"workspaceId", "w1"}});
  list_pair("events/month", "list_events", {{"start", "2025-03-01 00:00:00"}, {"end", "2025-03-31 23:59:59"}});
  // Unpaged: every matching row.
  list_pair("invoices/all", "list_invoices", Json::object());
  list_pair("invoices/ws_status", "list_invoices", {{"status", "sent"}, {"workspaceId", "w1"}});
  list_pair("products/ws", "list_products", {{"workspaceId", "w1"}});
}

}  // namespace
}  // namespace dorvane

int main(int argc, char** argv) {
  using namespace dorvane;
  using namespace dorvane::bench;
  return run_main("lists_bench", [&] {
    g_rows = take_options(argc, argv, 100000).size;
    TempFolder folder("dorvane-lists");
    g_data = folder.path() / "lists.db";
    auto started = Clock::now();
    create_database(g_data);
    std::chrono::duration<double> took = Clock::now() - started;
    std::cerr << "dataset: " << g_rows << " rows in each listed table in " << took.count() << " s\n";
    register_all();
    run_with_ratios(argc, argv);
  });
}
