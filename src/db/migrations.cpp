#include "db/migrations.h"

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "db/default_statuses.h"
#include "db/statement.h"
#include "db/task_loops.h"
#include "platform/util.h"

namespace dorvane {

namespace {

struct AddedColumn {
  const char* table;
  const char* declaration;
};

// Columns that came after their table first shipped. A database that already has one fails its
// ALTER with "duplicate column name", which is how a later start skips it.
constexpr AddedColumn kCompanyColumns[] = {
    {"companies", "manager_contact_id TEXT"},
    {"companies", "website TEXT"},
    {"companies", "description TEXT"},
};

constexpr AddedColumn kDealColumns[] = {
    {"deals", "pipeline_type TEXT DEFAULT 'lead'"},
    {"deals", "sub_status TEXT"},
    {"deals", "source TEXT"},
    {"deals", "owner_id TEXT"},
    {"deals", "loss_reason TEXT"},
    {"deals", "qualified_at TEXT"},
    {"deals", "converted_at TEXT"},
    {"deals", "closed_at TEXT"},
    {"deals", "deal_manager_id TEXT"},
    {"deals", "onboarding_status TEXT"},
};

constexpr AddedColumn kAccountColumns[] = {
    {"team_members", "role_id TEXT"},
    {"users", "email TEXT"},
};

// Records made before workspaces existed belong to the workspace "default".
constexpr const char* kWorkspaceScopedTables[] = {
    "contacts", "companies", "deals", "tasks", "notes", "calendar_events", "invoices", "activities",
};

constexpr AddedColumn kTaskColumns[] = {
    {"tasks", "parent_id TEXT"}, {"tasks", "sort_order INTEGER DEFAULT 0"},
    {"tasks", "status_id TEXT"}, {"tasks", "estimate TEXT"},
    {"tasks", "list_id TEXT"},   {"task_statuses", "list_id TEXT"},
};

// Indexes on added task columns: the subtask counts of every task read, the task counts of the
// list overview and the workspace filter of the task list would otherwise each scan all tasks.
constexpr const char* kTaskIndexes =
    "CREATE INDEX IF NOT EXISTS idx_tasks_parent ON tasks(parent_id);"
    "CREATE INDEX IF NOT EXISTS idx_tasks_list ON tasks(list_id);"
    "CREATE INDEX IF NOT EXISTS idx_tasks_workspace ON tasks(workspace_id);";

// Indexes that serve the list pages in their order: each sort column followed by the id that breaks
// its ties, alone and after the workspace filter, so a page at any offset walks an index instead of
// sorting the table. The task ones repeat the task page's order terms, expression for expression.
// They name columns that older databases only gain above, so they are made after those.
constexpr ListIndex kListIndexes[] = {
    // The first list orders, made before the pages had an id after their sort column.
    {"idx_contacts_name", "contacts", "last_name, first_name", true},
    {"idx_contacts_email", "contacts", "email", true},
    {"idx_companies_name", "companies", "name", true},
    {"idx_contacts_list_last", "contacts", "last_name, id", true},
    {"idx_contacts_list_first", "contacts", "first_name, id", true},
    {"idx_contacts_list_email", "contacts", "email, id", true},
    {"idx_contacts_list_city", "contacts", "city, id", true},
    {"idx_contacts_list_created", "contacts", "created_at, id", true},
    {"idx_contacts_ws_last", "contacts", "workspace_id, last_name, id", true},
    {"idx_contacts_ws_first", "contacts", "workspace_id, first_name, id", true},
    {"idx_contacts_ws_email", "contacts", "workspace_id, email, id", true},
    {"idx_contacts_ws_city", "contacts", "workspace_id, city, id", true},
    {"idx_contacts_ws_created", "contacts", "workspace_id, created_at, id", true},
    {"idx_companies_list_name", "companies", "name, id", true},
    {"idx_companies_list_city", "companies", "city, id", true},
    {"idx_companies_list_industry", "companies", "industry, id", true},
    {"idx_companies_list_created", "companies", "created_at, id", true},
    {"idx_companies_ws_name", "companies", "workspace_id, name, id", true},
    {"idx_companies_ws_city", "companies", "workspace_id, city, id", true},
    {"idx_companies_ws_industry", "companies", "workspace_id, industry, id", true},
    {"idx_companies_ws_created", "companies", "workspace_id, created_at, id", true},
    {"idx_deals_list_name", "deals", "name, id", true},
    {"idx_deals_list_stage", "deals", "stage, id", true},
    {"idx_deals_list_amount", "deals", "amount, id", true},
    {"idx_deals_list_close", "deals", "close_date, id", true},
    {"idx_deals_list_created", "deals", "created_at, id", true},
    {"idx_deals_ws_name", "deals", "workspace_id, name, id", true},
    {"idx_deals_ws_stage", "deals", "workspace_id, stage, id", true},
    {"idx_deals_ws_amount", "deals", "workspace_id, amount, id", true},
    {"idx_deals_ws_close", "deals", "workspace_id, close_date, id", true},
    {"idx_deals_ws_created", "deals", "workspace_id, created_at, id", true},
    {"idx_tasks_list_order", "tasks",
     "parent_id, sort_order, (CASE WHEN due_date IS NULL THEN 1 ELSE 0 END), due_date, created_at DESC", true},
    {"idx_tasks_ws_order", "tasks",
     "workspace_id, parent_id, sort_order, (CASE WHEN due_date IS NULL THEN 1 ELSE 0 END), due_date, created_at DESC",
     true},
    // Tasks of every level, as the task screen lists them: without the parent in front.
    {"idx_tasks_all_order", "tasks",
     "sort_order, (CASE WHEN due_date IS NULL THEN 1 ELSE 0 END), due_date, created_at DESC", true},
    {"idx_tasks_ws_all_order", "tasks",
     "workspace_id, sort_order, (CASE WHEN due_date IS NULL THEN 1 ELSE 0 END), due_date, created_at DESC", true},
    {"idx_invoices_list", "invoices", "created_at, id", true},
    {"idx_invoices_ws_list", "invoices", "workspace_id, created_at, id", true},
    {"idx_products_ws_list", "products", "workspace_id, name, id", true},
    {"idx_notes_list", "notes", "created_at", true},
    {"idx_notes_ws_list", "notes", "workspace_id, created_at", true},
    {"idx_calendar_ws_start", "calendar_events", "workspace_id, start_time", true},
    // The feed's order, newest first and the last written first within a second, is these indexes
    // walked backwards (the row id closes every index); the schema's index on created_at DESC
    // holds a second's rows the other way round, so a page sorted the whole feed.
    {"idx_activities_feed", "activities", "created_at", true},
    {"idx_activities_record", "activities", "entity_type, entity_id, created_at", false},
};

constexpr const char* kCreateWorkspaceKeys = R"SQL(
CREATE TABLE IF NOT EXISTS workspace_keys (
  workspace_id TEXT PRIMARY KEY,
  key_b64 TEXT NOT NULL
);
)SQL";

constexpr const char* kCreateWorkspaceSyncState = R"SQL(
CREATE TABLE IF NOT EXISTS workspace_sync_state (
  workspace_id TEXT PRIMARY KEY,
  last_sequence INTEGER DEFAULT 0
);
)SQL";

// The single deal board of old became three pipelines; old stage words map onto the new ones.
constexpr const char* kDealPipelineBatch =
    "UPDATE deals SET pipeline_type = 'lead', stage = 'new_lead' WHERE stage = 'lead';"
    "UPDATE deals SET pipeline_type = 'lead', stage = 'qualification' WHERE stage = 'qualified';"
    "UPDATE deals SET pipeline_type = 'opportunity', stage = 'discovery' WHERE stage = 'meeting';"
    "UPDATE deals SET pipeline_type = 'opportunity', stage = 'proposal' WHERE stage = 'proposal';"
    "UPDATE deals SET pipeline_type = 'deal', stage = 'closed_won' WHERE stage = 'won';"
    "UPDATE deals SET pipeline_type = 'opportunity', stage = 'closed_lost' WHERE stage = 'lost';";

struct RolePermission {
  const char* name;
  bool member_granted;  // Admin is granted every permission
};

constexpr RolePermission kRolePermissions[] = {
    {"objects.see", true},           {"objects.edit", true},         {"objects.delete", false},
    {"objects.destroy", false},      {"settings.all", false},        {"settings.users", false},
    {"settings.roles", false},       {"settings.data_model", false}, {"settings.billing", false},
    {"settings.integrations", true}, {"actions.all", false},
};

// Namespace of the ids derived for seeded records.
constexpr const char* kSeedIdNamespace = "d692782c-75aa-46ec-8298-7daf13ff6529";

void add_column(Connection& conn, std::string_view table, std::string_view declaration) {
  (void)exec_batch(conn, "ALTER TABLE " + std::string(table) + " ADD COLUMN " + std::string(declaration));
}

template <std::size_t N>
void add_columns(Connection& conn, const AddedColumn (&columns)[N]) {
  for (const auto& column : columns) add_column(conn, column.table, column.declaration);
}

// A flag from a one-value guard query; nothing when the query fails.
std::optional<bool> guard_flag(Connection& conn, std::string_view sql) {
  auto flag = query_one<bool>(conn, sql);
  if (!flag) return std::nullopt;
  return *flag;
}

void migrate_deal_pipelines(Connection& conn) {
  auto version = query_one<int64_t>(conn, "PRAGMA user_version");
  if (!version || *version >= kDealPipelinesMigratedVersion) return;
  // A database whose deals already sit in several pipelines was moved before it carried the marker.
  auto all_in_lead_pipeline = guard_flag(
      conn, "SELECT COUNT(*) = 0 FROM deals WHERE pipeline_type != 'lead' OR pipeline_type IS NULL");
  if (!all_in_lead_pipeline) return;  // tried again at the next start
  if (*all_in_lead_pipeline && !exec_batch(conn, kDealPipelineBatch)) return;
  // Each update is harmless to repeat, so a start that stops before this line redoes the batch.
  (void)exec_batch(conn, "PRAGMA user_version = " + std::to_string(kDealPipelinesMigratedVersion));
}

// The task table of older databases names users(id) as the assignee's reference. Users are rows of
// their own device only, so a task assigned to another member (a team member id) could be saved
// nowhere. SQLite cannot drop a column's reference in place: the table is made again under the same
// definition without it, with every row, index and trigger, and every other reference kept. The
// whole rebuild is one transaction with the references off, so a stop halfway leaves the old table,
// and a table that no longer has the reference is left alone.
void drop_task_assignee_reference(Connection& conn) {
  auto has_reference = guard_flag(
      conn, "SELECT COUNT(*) > 0 FROM pragma_foreign_key_list('tasks') WHERE \"from\" = 'assignee_id'");
  if (!has_reference || !*has_reference) return;
  auto definition = query_one<std::string>(conn,
                                           "SELECT sql FROM sqlite_schema WHERE type = 'table' AND name = 'tasks'");
  if (!definition) return;
  static constexpr std::string_view kReferenced = "assignee_id TEXT REFERENCES users(id)";
  const auto at = definition->find(kReferenced);
  if (at == std::string::npos) return;  // a definition this build did not write: left as it is
  std::string rebuilt = *definition;
  rebuilt.replace(at, kReferenced.size(), "assignee_id TEXT");
  const auto name_at = rebuilt.find("tasks");
  if (name_at == std::string::npos) return;
  rebuilt.replace(name_at, 5, "tasks_rebuilt");
  auto dependents = query_all<std::string>(
      conn,
      "SELECT sql FROM sqlite_schema WHERE tbl_name = 'tasks' AND type IN ('index', 'trigger') AND sql IS NOT NULL");
  if (!dependents) return;

  // The references go off for the rebuild: dropping the old table would otherwise run the
  // cascades of the tables that refer to tasks. The rename keeps their references by name.
  auto references_on = guard_flag(conn, "PRAGMA foreign_keys");
  if (!references_on) return;
  if (!exec_batch(conn, "PRAGMA foreign_keys = OFF; PRAGMA legacy_alter_table = ON;")) return;
  {
    Transaction tx(conn);
    Status done = tx.begun();
    if (done) done = exec_batch(conn, "DROP TABLE IF EXISTS tasks_rebuilt");
    if (done) done = exec_batch(conn, rebuilt);
    if (done) done = exec_batch(conn, "INSERT INTO tasks_rebuilt SELECT * FROM tasks");
    if (done) done = exec_batch(conn, "DROP TABLE tasks");
    if (done) done = exec_batch(conn, "ALTER TABLE tasks_rebuilt RENAME TO tasks");
    for (const auto& sql : *dependents)
      if (done) done = exec_batch(conn, sql);
    if (done) done = tx.commit();
  }
  (void)exec_batch(
      conn, std::string("PRAGMA legacy_alter_table = OFF; PRAGMA foreign_keys = ") + (*references_on ? "ON" : "OFF"));
}

// Workspace ids answered as text; a row with any other value is skipped, a failing query yields none.
std::vector<std::string> workspace_ids(Connection& conn, std::string_view sql) {
  std::vector<std::string> ids;
  Statement stmt(conn, sql);
  if (!stmt.prepared()) return ids;
  for (;;) {
    auto row = stmt.step();
    if (!row) return {};
    if (!*row) break;
    std::string id;
    if (!read_column(stmt.get(), 0, id)) ids.push_back(std::move(id));
  }
  return ids;
}

// Members added by name once stored the id of the one who added them, so one person's id stood
// on several rows of a workspace. Only that person's own row keeps it: the owner's row, or else the
// oldest (the adder was a member before adding anyone), the lower id breaking a tie. Every device
// holds the same rows, so every device mends them alike; the mend changes nothing a second time.
constexpr const char* kMendMemberUsers =
    "UPDATE team_members SET user_id = NULL WHERE user_id IS NOT NULL AND EXISTS (SELECT 1 FROM team_members o "
    "WHERE o.workspace_id = team_members.workspace_id AND o.user_id = team_members.user_id AND o.id <> "
    "team_members.id AND ((o.role = 'owner') > (team_members.role = 'owner') OR ((o.role = 'owner') = "
    "(team_members.role = 'owner') AND (o.created_at < team_members.created_at OR (o.created_at = "
    "team_members.created_at AND o.id < team_members.id)))))";

}  // namespace

std::span<const ListIndex> list_indexes() { return kListIndexes; }

std::string create_index_sql(const ListIndex& index) {
  return std::string("CREATE INDEX IF NOT EXISTS ") + index.name + " ON " + index.table + "(" + index.columns + ")";
}

std::string default_task_list_id(std::string_view workspace_id) {
  return name_based_uuid(kSeedIdNamespace, std::string(workspace_id) + "/task_list/General");
}

std::string default_task_status_id(std::string_view workspace_id, std::string_view group_name) {
  return name_based_uuid(kSeedIdNamespace, std::string(workspace_id) + "/task_status/" + std::string(group_name));
}

void migrate_main_database(Connection& conn) {
  add_columns(conn, kCompanyColumns);
  add_columns(conn, kDealColumns);
  migrate_deal_pipelines(conn);
  seed_default_roles(conn);
  add_columns(conn, kAccountColumns);
  for (const char* table : kWorkspaceScopedTables) {
    add_column(conn, table, "workspace_id TEXT DEFAULT 'default'");
  }
  (void)exec_batch(conn, kCreateWorkspaceKeys);
  (void)exec_batch(conn, kCreateWorkspaceSyncState);
  add_columns(conn, kTaskColumns);
  drop_task_assignee_reference(conn);
  (void)exec_batch(conn, kTaskIndexes);
  for (const ListIndex& index : kListIndexes) (void)exec_batch(conn, create_index_sql(index));
  ensure_task_parent_loops(conn);
  seed_default_task_lists(conn);
  (void)exec_batch(conn, kMendMemberUsers);
}

void seed_default_roles(Connection& conn) {
  // A failing guard seeds: better two attempts at the roles than a device without any.
  if (guard_flag(conn, "SELECT COUNT(*) > 0 FROM roles").value_or(false)) return;

  const std::string admin_id = new_uuid();
  (void)execute(conn,
                "INSERT INTO roles (id, name, description, is_default) "
                "VALUES (?1, 'Admin', 'Full access to all features', 0)",
                admin_id);
  for (const auto& permission : kRolePermissions) {
    (void)execute(conn, "INSERT INTO role_permissions (id, role_id, permission, granted) VALUES (?1, ?2, ?3, 1)",
                  new_uuid(), admin_id, permission.name);
  }

  const std::string member_id = new_uuid();
  (void)execute(conn,
                "INSERT INTO roles (id, name, description, is_default) "
                "VALUES (?1, 'Member', 'Standard team member access', 1)",
                member_id);
  for (const auto& permission : kRolePermissions) {
    (void)execute(conn, "INSERT INTO role_permissions (id, role_id, permission, granted) VALUES (?1, ?2, ?3, ?4)",
                  new_uuid(), member_id, permission.name, permission.member_granted ? 1 : 0);
  }
}

void seed_default_task_lists(Connection& conn) {
  for (const auto& workspace_id : workspace_ids(conn, "SELECT id FROM workspaces"))
    (void)seed_default_task_list(conn, workspace_id);
}

Status seed_default_task_list(Connection& conn, std::string_view workspace_id) {
  const std::string ws(workspace_id);
  const std::string list_id = default_task_list_id(ws);
  // The tombstone is read here in the statement itself: the change log's own reader of it sits in
  // the sync layer, above this one.
  auto wanted = query_one<bool>(
      conn,
      "SELECT NOT EXISTS (SELECT 1 FROM task_lists WHERE id = ?1) AND NOT EXISTS (SELECT 1 FROM sync_tombstones "
      "WHERE entity_type = 'task_list' AND entity_id = ?1) AND (NOT EXISTS (SELECT 1 FROM task_lists WHERE "
      "workspace_id = ?2) OR EXISTS (SELECT 1 FROM tasks WHERE list_id = ?1))",
      list_id, ws);
  if (!wanted) return wanted.take_error();
  if (!*wanted) return {};
  auto inserted = execute(conn,
                          "INSERT INTO task_lists (id, workspace_id, name, description, color, sort_order) "
                          "VALUES (?1, ?2, 'General', 'Default task list', '#6b7280', 0)",
                          list_id, ws);
  // Statuses without their list would point at nothing.
  if (!inserted) return inserted.take_error();
  for (const auto& status : kDefaultTaskStatuses) {
    // A status left from an earlier General stays as it is.
    (void)execute(conn,
                  "INSERT INTO task_statuses (id, workspace_id, name, color, group_name, sort_order, is_default, "
                  "list_id) SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8 WHERE NOT EXISTS (SELECT 1 FROM sync_tombstones "
                  "WHERE entity_type = 'task_status' AND entity_id = ?1) ON CONFLICT DO NOTHING",
                  default_task_status_id(ws, status.group_name), ws, status.name, status.color, status.group_name,
                  status.sort_order, is_default_status(status) ? 1 : 0, list_id);
  }
  return {};
}

}  // namespace dorvane
