// Every list command at 100,000 rows of its table, for each sort key it accepts, at offsets 0 and
// 50,000, with and without a workspace and a search, each through the command table beside its
// page statement in its plain documented form (the command's own statement without the id
// tie-break it adds for stable paging) with the same values bound, in the same run.
//
// The database is built once per run from the schema and migrations (so it carries exactly the
// indexes a device has) and is not analysed, as on a device.
#include <chrono>
#include <cstdlib>
#include <iostream>

#include "bench_support.h"
#include "db/migrations.h"
#include "db/schema.h"

namespace dorvane {
namespace {

using namespace dorvane::bench;
using Clock = std::chrono::steady_clock;

fs::path g_data;

// Nine of ten rows in workspace w1, so a workspace page at offset 50,000 still has rows.
void create_database(const fs::path& file) {
  Connection conn = open_main(file);
  check(run_main_schema(conn), "schema");
  migrate_main_database(conn);
  check(exec_batch(conn, R"SQL(
BEGIN;
INSERT INTO users (id, username, password_hash, display_name) VALUES ('u1', 'bench', 'x', 'Bench');
CREATE TEMP TABLE n (i INTEGER PRIMARY KEY);
WITH RECURSIVE r(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM r WHERE i < 99999) INSERT INTO temp.n SELECT i FROM r;
INSERT INTO contacts (id, first_name, last_name, email, phone, job_title, city, created_by, workspace_id, created_at,
                      updated_at)
  SELECT printf('%08x-0000-4000-8000-%012d', (i * 7919) % 100000, i), 'First' || (i % 997), 'Last' || (i % 977),
         CASE WHEN i % 9 = 0 THEN NULL ELSE 'p' || i || '@example.com' END, '555-' || i, 'Engineer',
         CASE WHEN i % 7 = 0 THEN NULL ELSE 'City ' || (i % 100) END, 'u1', CASE WHEN i % 10 = 0 THEN 'w2' ELSE 'w1' END,
         printf('2024-%02d-%02d 10:00:00', 1 + i % 12, 1 + i % 28), '2024-01-01 00:00:00' FROM temp.n;
INSERT INTO companies (id, name, domain, industry, city, created_by, workspace_id, created_at, updated_at)
  SELECT printf('c%07d-0000-4000-8000-%012d', (i * 7919) % 100000, i), 'Company ' || (i % 991), 'co' || i || '.com',
         CASE WHEN i % 8 = 0 THEN NULL ELSE 'Industry ' || (i % 20) END, 'City ' || (i % 100), 'u1',
         CASE WHEN i % 10 = 0 THEN 'w2' ELSE 'w1' END, printf('2024-%02d-01 00:00:00', 1 + i % 12), '2024-01-01 00:00:00'
  FROM temp.n;
INSERT INTO deals (id, name, stage, amount, close_date, pipeline_type, created_by, workspace_id, created_at, updated_at)
  SELECT printf('d%07d-0000-4000-8000-%012d', (i * 7919) % 100000, i), 'Deal ' || (i % 983),
         CASE i % 4 WHEN 0 THEN 'new_lead' WHEN 1 THEN 'discovery' WHEN 2 THEN 'proposal' ELSE 'closed_won' END,
         (i % 500) * 100.0, CASE WHEN i % 5 = 0 THEN NULL ELSE printf('2025-%02d-%02d', 1 + i % 12, 1 + i % 28) END,
         CASE i % 4 WHEN 0 THEN 'lead' WHEN 3 THEN 'deal' ELSE 'opportunity' END, 'u1',
         CASE WHEN i % 10 = 0 THEN 'w2' ELSE 'w1' END, printf('2024-%02d-01 00:00:00', 1 + i % 12), '2024-01-01 00:00:00'
  FROM temp.n;
INSERT INTO tasks (id, title, status, priority, due_date, sort_order, created_by, workspace_id, created_at, updated_at)
  SELECT printf('t%07d-0000-4000-8000-%012d', (i * 7919) % 100000, i), 'Task ' || i, 'todo', 'medium',
         CASE WHEN i % 3 = 0 THEN NULL ELSE printf('2025-%02d-%02d', 1 + i % 12, 1 + i % 28) END, i % 5, 'u1',
         CASE WHEN i % 10 = 0 THEN 'w2' ELSE 'w1' END, printf('2024-%02d-01 %02d:00:00', 1 + i % 12, i % 24),
         '2024-01-01 00:00:00' FROM temp.n;
INSERT INTO invoices (id, invoice_number, status, created_by, workspace_id, created_at, updated_at)
  SELECT printf('i%07d-0000-4000-8000-%012d', (i * 7919) % 100000, i), 'INV-' || i,
         CASE i % 3 WHEN 0 THEN 'draft' WHEN 1 THEN 'sent' ELSE 'paid' END, 'u1',
         CASE WHEN i % 10 = 0 THEN 'w2' ELSE 'w1' END, printf('2024-%02d-01 00:00:00', 1 + i % 12), '2024-01-01 00:00:00'
  FROM temp.n;
INSERT INTO products (id, workspace_id, name, price, created_at)
  SELECT printf('r%07d-0000-4000-8000-%012d', (i * 7919) % 100000, i), CASE WHEN i % 10 = 0 THEN 'w2' ELSE 'w1' END,
         'Product ' || (i % 971), i % 300, '2024-01-01 00:00:00' FROM temp.n;
INSERT INTO notes (id, title, body, entity_type, entity_id, created_by, workspace_id, created_at, updated_at)
  SELECT printf('n%07d-0000-4000-8000-%012d', (i * 7919) % 100000, i), 'Note ' || i, 'Body of note ' || i, 'contact',
         'x' || (i % 1000), 'u1', CASE WHEN i % 10 = 0 THEN 'w2' ELSE 'w1' END,
         printf('2024-%02d-%02d %02d:00:00', 1 + i % 12, 1 + i % 28, i % 24), '2024-01-01 00:00:00' FROM temp.n;
INSERT INTO calendar_events (id, title, start_time, end_time, created_by, workspace_id, created_at, updated_at)
  SELECT printf('e%07d-0000-4000-8000-%012d', (i * 7919) % 100000, i), 'Event ' || i,
         printf('2025-%02d-%02d %02d:00:00', 1 + i % 12, 1 + i % 28, i % 24),
         printf('2025-%02d-%02d %02d:30:00', 1 + i % 12, 1 + i % 28, i % 24), 'u1',
         CASE WHEN i % 10 = 0 THEN 'w2' ELSE 'w1' END, '2024-01-01 00:00:00', '2024-01-01 00:00:00' FROM temp.n;
INSERT INTO activities (id, action, entity_type, entity_id, entity_name, user_id, created_at)
  SELECT printf('a%07d-0000-4000-8000-%012d', (i * 7919) % 100000, i), 'created', 'contact', 'x' || (i % 1000),
         'Name ' || i, 'u1', printf('2024-%02d-%02d %02d:00:00', 1 + i % 12, 1 + i % 28, i % 24) FROM temp.n;
COMMIT;
)SQL"),
        "rows");
}

// One list call beside the plain statement, values bound in the command's own numbering. Both
// must answer the same number of rows.
void list_pair(const std::string& name, const char* command, Json args, std::vector<Raw::Value> values) {
  benchmark::RegisterBenchmark((name + "/dorvane").c_str(),
                               [command, args](benchmark::State& state) {
                                 Commands commands(g_data);
                                 for (auto _ : state) benchmark::DoNotOptimize(commands.call(command, args));
                               })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->MinTime(0.2);
  benchmark::RegisterBenchmark((name + "/sqlite").c_str(),
                               [name, command, args, values](benchmark::State& state) {
                                 Commands commands(g_data);
                                 const std::string sql = without_tie_break(commands.statements_of(command, args).at(0));
                                 const std::size_t answered = Json::parse(commands.call(command, args)).size();
                                 Raw raw(g_data);
                                 std::vector<std::string> ids;
                                 raw.run(sql, values, &ids);
                                 if (ids.size() != answered)
                                   throw std::runtime_error(name + ": the statement read " +
                                                            std::to_string(ids.size()) + " rows, the command " +
                                                            std::to_string(answered));
                                 for (auto _ : state) benchmark::DoNotOptimize(raw.run(sql, values));
                               })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->MinTime(0.2);
}

// A paged list at offsets 0 and 50,000 for each sort key (ascending, and the default key also
// descending), then with the workspace and with a search. Values: the search pattern, then the
// workspace, then limit and offset, in the command's order.
void paged_lists(const std::string& prefix, const char* command, std::vector<const char*> sort_keys,
                 const char* search) {
  std::vector<std::pair<Json, std::string>> sorts;
  for (const char* key : sort_keys) sorts.push_back({{{"sortBy", key}}, key});
  sorts.push_back({{{"sortBy", sort_keys.front()}, {"sortDir", "desc"}}, std::string(sort_keys.front()) + "_desc"});
  for (int64_t offset : {int64_t{0}, int64_t{50000}}) {
    const std::string at = "@" + std::to_string(offset);
    for (const auto& [sort, label] : sorts) {
      Json args = sort;
      args["offset"] = offset;
      list_pair(prefix + "/" + label + at, command, args, {int64_t{100}, offset});
    }
    Json ws = sorts.front().first;
    ws["workspaceId"] = "w1";
    ws["offset"] = offset;
    list_pair(prefix + "/ws" + at, command, ws, {"w1", int64_t{100}, offset});
    if (search != nullptr) {
      Json found = {{"search", search}, {"workspaceId", "w1"}, {"offset", offset / 10}};
      list_pair(prefix + "/search_ws@" + std::to_string(offset / 10), command, found,
                {"%" + std::string(search) + "%", "w1", int64_t{100}, offset / 10});
    }
  }
}

void register_all() {
  paged_lists("contacts", "list_contacts", {"last_name", "first_name", "email", "city", "created_at"}, "ple.c");
  paged_lists("companies", "list_companies", {"name", "city", "industry", "created_at"}, "Industry 1");
  paged_lists("deals", "list_deals", {"name", "stage", "amount", "close_date", "created_at"}, nullptr);
  for (int64_t offset : {int64_t{0}, int64_t{50000}}) {
    const std::string at = "@" + std::to_string(offset);
    list_pair("deals/stage_ws" + at, "list_deals",
              {{"stage", "discovery"}, {"workspaceId", "w1"}, {"offset", offset / 2}},
              {"discovery", "w1", int64_t{100}, offset / 2});
    list_pair("tasks/default" + at, "list_tasks", {{"limit", 100}, {"offset", offset}}, {int64_t{100}, offset});
    list_pair("tasks/ws" + at, "list_tasks", {{"limit", 100}, {"offset", offset}, {"workspaceId", "w1"}},
              {"w1", int64_t{100}, offset});
    list_pair("notes/default" + at, "list_notes", {{"offset", offset}}, {int64_t{100}, offset});
    list_pair("notes/ws" + at, "list_notes", {{"offset", offset}, {"workspaceId", "w1"}}, {int64_t{100}, offset, "w1"});
    list_pair("activities/default" + at, "list_activities", {{"offset", offset}}, {int64_t{50}, offset});
  }
  list_pair("notes/entity@0", "list_notes", {{"entityType", "contact"}, {"entityId", "x7"}},
            {"contact", "x7", int64_t{100}, int64_t{0}});
  list_pair("activities/entity@0", "list_activities", {{"entityType", "contact"}, {"entityId", "x7"}},
            {"contact", "x7", int64_t{50}, int64_t{0}});
  list_pair("events/first100", "list_events", Json::object(), {});
  list_pair("events/ws_first100", "list_events", {{"workspaceId", "w1"}}, {"w1"});
  list_pair("events/month", "list_events", {{"start", "2025-03-01 00:00:00"}, {"end", "2025-03-31 23:59:59"}},
            {"2025-03-01 00:00:00", "2025-03-31 23:59:59"});
  // Unpaged: every matching row.
  list_pair("invoices/all", "list_invoices", Json::object(), {});
  list_pair("invoices/ws_status", "list_invoices", {{"status", "sent"}, {"workspaceId", "w1"}}, {"sent", "w1"});
  list_pair("products/ws", "list_products", {{"workspaceId", "w1"}}, {"w1"});
}

}  // namespace
}  // namespace dorvane

int main(int argc, char** argv) {
  using namespace dorvane;
  char folder[] = "/tmp/dorvane-lists-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  const fs::path dir = folder;
  g_data = dir / "lists.db";
  int code = 0;
  try {
    auto started = Clock::now();
    create_database(g_data);
    std::chrono::duration<double> took = Clock::now() - started;
    std::cerr << "dataset: 100000 rows in each listed table in " << took.count() << " s\n";
    register_all();
    run_with_ratios(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "lists_bench: " << e.what() << "\n";
    code = 1;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return code;
}
