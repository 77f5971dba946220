// The shape of a newly set-up main database: tables, columns in order, references, unique
// constraints, indexes and the full-text table.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/main_db.h"

namespace dorvane {
namespace {

using testing::MainDb;

#define NOW "DEFAULT datetime('now')"
// Expands to two list elements, not one, so it fits only inside a braced list, where it stands for
// created_at followed directly by updated_at. The users entry therefore describes seven columns:
// four before it, these two, and email. A table with just one of the two columns has to spell it
// out.
#define STAMPS "created_at TEXT NOT NULL " NOW, "updated_at TEXT NOT NULL " NOW
// For the nullable form of the column only. Tables that declare it NOT NULL write the text out,
// because the comparison is on the whole string. Its place in a list matters as much as its text:
// tasks has five more columns after it.
#define WS "workspace_id TEXT DEFAULT 'default'"

// Each column as "name TYPE[ NOT NULL][ DEFAULT expr][ PK]", in table order.
const std::map<std::string, std::vector<std::string>> kTables = {
    {"users",
     {"id TEXT PK", "username TEXT NOT NULL", "password_hash TEXT NOT NULL", "display_name TEXT NOT NULL", STAMPS,
      "email TEXT"}},
    {"sessions", {"id TEXT PK", "user_id TEXT NOT NULL", "created_at TEXT NOT NULL " NOW, "expires_at TEXT NOT NULL"}},
    {"contacts",
     {"id TEXT PK", "first_name TEXT NOT NULL", "last_name TEXT NOT NULL", "email TEXT", "phone TEXT", "job_title TEXT",
      "city TEXT", "created_by TEXT NOT NULL", STAMPS, WS}},
    {"companies",
     {"id TEXT PK", "name TEXT NOT NULL", "domain TEXT", "industry TEXT", "size TEXT", "address TEXT", "city TEXT",
      "created_by TEXT NOT NULL", STAMPS, "manager_contact_id TEXT", "website TEXT", "description TEXT", WS}},
    {"contact_company",
     {"contact_id TEXT NOT NULL PK", "company_id TEXT NOT NULL PK", "role TEXT",
      "is_primary INTEGER NOT NULL DEFAULT 0"}},
    {"deals",
     {"id TEXT PK",
      "name TEXT NOT NULL",
      "stage TEXT NOT NULL DEFAULT 'lead'",
      "amount REAL",
      "currency TEXT NOT NULL DEFAULT 'USD'",
      "close_date TEXT",
      "company_id TEXT",
      "contact_id TEXT",
      "description TEXT",
      "probability INTEGER",
      "created_by TEXT NOT NULL",
      STAMPS,
      "pipeline_type TEXT DEFAULT 'lead'",
      "sub_status TEXT",
      "source TEXT",
      "owner_id TEXT",
      "loss_reason TEXT",
      "qualified_at TEXT",
      "converted_at TEXT",
      "closed_at TEXT",
      "deal_manager_id TEXT",
      "onboarding_status TEXT",
      WS}},
    {"tasks",
     {"id TEXT PK", "title TEXT NOT NULL", "description TEXT", "status TEXT NOT NULL DEFAULT 'todo'",
      "priority TEXT NOT NULL DEFAULT 'medium'", "due_date TEXT", "completed_at TEXT", "entity_type TEXT",
      "entity_id TEXT", "assignee_id TEXT", "created_by TEXT NOT NULL", STAMPS, WS, "parent_id TEXT",
      "sort_order INTEGER DEFAULT 0", "status_id TEXT", "estimate TEXT", "list_id TEXT"}},
    {"notes",
     {"id TEXT PK", "title TEXT", "body TEXT NOT NULL", "entity_type TEXT", "entity_id TEXT",
      "created_by TEXT NOT NULL", STAMPS, WS}},
    {"activities",
     {"id TEXT PK", "action TEXT NOT NULL", "entity_type TEXT NOT NULL", "entity_id TEXT NOT NULL", "entity_name TEXT",
      "details TEXT", "user_id TEXT NOT NULL", "created_at TEXT NOT NULL " NOW, WS}},
    {"calendar_events",
     {"id TEXT PK", "title TEXT NOT NULL", "description TEXT", "start_time TEXT NOT NULL", "end_time TEXT NOT NULL",
      "all_day INTEGER NOT NULL DEFAULT 0", "location TEXT", "entity_type TEXT", "entity_id TEXT",
      "created_by TEXT NOT NULL", STAMPS, WS}},
    {"favorites",
     {"id TEXT PK", "entity_type TEXT NOT NULL", "entity_id TEXT NOT NULL", "user_id TEXT NOT NULL",
      "position INTEGER NOT NULL DEFAULT 0", "created_at TEXT NOT NULL " NOW}},
    {"search_index", {"entity_type", "entity_id", "title", "body"}},
    {"sync_oplog",
     {"sequence_id INTEGER PK", "entity_type TEXT NOT NULL", "entity_id TEXT NOT NULL", "op_type TEXT NOT NULL",
      "changed_fields TEXT", "field_values TEXT", "timestamp TEXT NOT NULL " NOW, "device_id TEXT",
      "synced INTEGER NOT NULL DEFAULT 0"}},
    {"sync_vector_clock", {"device_id TEXT PK", "sequence_number INTEGER NOT NULL DEFAULT 0"}},
    {"sync_server_state", {"key TEXT PK", "value TEXT NOT NULL"}},
    {"sync_tombstones",
     {"entity_type TEXT NOT NULL PK", "entity_id TEXT NOT NULL PK", "deleted_at TEXT NOT NULL " NOW}},
    {"contact_phones",
     {"id TEXT PK", "contact_id TEXT NOT NULL", "phone_number TEXT NOT NULL", "country_code TEXT NOT NULL DEFAULT '+1'",
      "phone_type TEXT NOT NULL DEFAULT 'mobile'", "is_primary INTEGER NOT NULL DEFAULT 0", STAMPS}},
    {"contact_emails",
     {"id TEXT PK", "contact_id TEXT NOT NULL", "email TEXT NOT NULL", "email_type TEXT NOT NULL DEFAULT 'work'",
      "is_primary INTEGER NOT NULL DEFAULT 0", STAMPS}},
    {"contact_socials",
     {"id TEXT PK", "contact_id TEXT NOT NULL", "platform TEXT NOT NULL", "url TEXT NOT NULL", STAMPS}},
    {"contact_addresses",
     {"id TEXT PK", "contact_id TEXT NOT NULL", "address_type TEXT NOT NULL DEFAULT 'work'", "street TEXT", "city TEXT",
      "state TEXT", "postal_code TEXT", "country TEXT", "is_primary INTEGER NOT NULL DEFAULT 0", STAMPS}},
    {"company_phones",
     {"id TEXT PK", "company_id TEXT NOT NULL", "phone_number TEXT NOT NULL", "country_code TEXT NOT NULL DEFAULT '+1'",
      "phone_type TEXT NOT NULL DEFAULT 'work'", "is_primary INTEGER NOT NULL DEFAULT 0", STAMPS}},
    {"company_emails",
     {"id TEXT PK", "company_id TEXT NOT NULL", "email TEXT NOT NULL", "email_type TEXT NOT NULL DEFAULT 'work'",
      "is_primary INTEGER NOT NULL DEFAULT 0", STAMPS}},
    {"company_socials",
     {"id TEXT PK", "company_id TEXT NOT NULL", "platform TEXT NOT NULL", "url TEXT NOT NULL", STAMPS}},
    {"company_addresses",
     {"id TEXT PK", "company_id TEXT NOT NULL", "address_type TEXT NOT NULL DEFAULT 'work'", "street TEXT", "city TEXT",
      "state TEXT", "postal_code TEXT", "country TEXT", "is_primary INTEGER NOT NULL DEFAULT 0", STAMPS}},
    {"address_cache",
     {"id TEXT PK", "place_id TEXT", "description TEXT NOT NULL", "street TEXT", "city TEXT", "state TEXT",
      "postal_code TEXT", "country TEXT", "used_count INTEGER NOT NULL DEFAULT 1", "created_at TEXT NOT NULL " NOW}},
    {"team_members",
     {"id TEXT PK", "user_id TEXT", "workspace_id TEXT NOT NULL DEFAULT 'default'",
      "role TEXT NOT NULL DEFAULT 'member'", "display_name TEXT NOT NULL", "email TEXT",
      "is_active INTEGER NOT NULL DEFAULT 1", STAMPS, "role_id TEXT"}},
    {"invoices",
     {"id TEXT PK", "invoice_number TEXT NOT NULL", "deal_id TEXT", "company_id TEXT", "contact_id TEXT",
      "status TEXT NOT NULL DEFAULT 'draft'", "subtotal REAL NOT NULL DEFAULT 0", "tax_rate REAL NOT NULL DEFAULT 0",
      "tax_amount REAL NOT NULL DEFAULT 0", "total REAL NOT NULL DEFAULT 0", "currency TEXT NOT NULL DEFAULT 'USD'",
      "issue_date TEXT", "due_date TEXT", "paid_date TEXT", "notes TEXT", "created_by TEXT NOT NULL", STAMPS, WS}},
    {"invoice_items",
     {"id TEXT PK", "invoice_id TEXT NOT NULL", "description TEXT NOT NULL", "quantity REAL NOT NULL DEFAULT 1",
      "unit_price REAL NOT NULL DEFAULT 0", "amount REAL NOT NULL DEFAULT 0", "sort_order INTEGER NOT NULL DEFAULT 0",
      "created_at TEXT NOT NULL " NOW}},
    {"roles",
     {"id TEXT PK", "name TEXT NOT NULL", "description TEXT", "is_default INTEGER NOT NULL DEFAULT 0",
      "created_at TEXT NOT NULL " NOW}},
    {"role_permissions",
     {"id TEXT PK", "role_id TEXT NOT NULL", "permission TEXT NOT NULL", "granted INTEGER NOT NULL DEFAULT 1"}},
    {"workspace_invites",
     {"id TEXT PK", "code TEXT NOT NULL", "workspace_id TEXT NOT NULL DEFAULT 'default'", "role_id TEXT",
      "created_by TEXT NOT NULL", "used_by TEXT", "used_at TEXT", "expires_at TEXT", "created_at TEXT NOT NULL " NOW}},
    {"workspaces", {"id TEXT PK", "name TEXT NOT NULL", "owner_id TEXT NOT NULL", "created_at TEXT NOT NULL " NOW}},
    {"workspace_members",
     {"id TEXT PK", "workspace_id TEXT NOT NULL", "user_id TEXT NOT NULL", "role TEXT NOT NULL DEFAULT 'member'",
      "joined_at TEXT NOT NULL " NOW}},
    {"invoice_settings",
     {"id TEXT PK",
      "workspace_id TEXT NOT NULL",
      "company_name TEXT",
      "company_address TEXT",
      "company_email TEXT",
      "company_phone TEXT",
      "company_website TEXT",
      "logo_data TEXT",
      "tax_id TEXT",
      "default_currency TEXT DEFAULT 'USD'",
      "default_tax_rate REAL DEFAULT 0",
      "payment_instructions TEXT",
      "bank_name TEXT",
      "bank_address TEXT",
      "routing_number TEXT",
      "account_number TEXT",
      "account_type TEXT DEFAULT 'Checking'",
      "swift_bic TEXT",
      "beneficiary_name TEXT",
      "beneficiary_address TEXT",
      "notes_template TEXT",
      "updated_at TEXT " NOW}},
    {"crypto_addresses",
     {"id TEXT PK", "workspace_id TEXT NOT NULL", "network TEXT NOT NULL", "address TEXT NOT NULL", "label TEXT",
      "sort_order INTEGER DEFAULT 0", "created_at TEXT NOT NULL " NOW}},
    {"products",
     {"id TEXT PK", "workspace_id TEXT NOT NULL", "name TEXT NOT NULL", "description TEXT",
      "price REAL NOT NULL DEFAULT 0", "currency TEXT DEFAULT 'USD'", "product_type TEXT DEFAULT 'service'",
      "is_active INTEGER DEFAULT 1", "created_at TEXT NOT NULL " NOW}},
    {"task_lists",
     {"id TEXT PK", "workspace_id TEXT NOT NULL", "name TEXT NOT NULL", "description TEXT",
      "color TEXT DEFAULT '#6b7280'", "sort_order INTEGER DEFAULT 0", "created_by TEXT",
      "created_at TEXT NOT NULL " NOW}},
    {"task_statuses",
     {"id TEXT PK", "workspace_id TEXT NOT NULL", "name TEXT NOT NULL", "color TEXT DEFAULT '#6b7280'",
      "group_name TEXT NOT NULL DEFAULT 'unstarted'", "sort_order INTEGER DEFAULT 0", "is_default INTEGER DEFAULT 0",
      "created_at TEXT NOT NULL " NOW, "list_id TEXT"}},
    {"task_labels",
     {"id TEXT PK", "workspace_id TEXT NOT NULL", "name TEXT NOT NULL", "color TEXT DEFAULT '#6b7280'",
      "created_at TEXT NOT NULL " NOW}},
    {"task_label_assignments", {"id TEXT PK", "task_id TEXT NOT NULL", "label_id TEXT NOT NULL"}},
    {"workspace_keys", {"workspace_id TEXT PK", "key_b64 TEXT NOT NULL"}},
    {"workspace_sync_state", {"workspace_id TEXT PK", "last_sequence INTEGER DEFAULT 0"}},
    {"task_parent_loops", {"task_id TEXT PK"}},
};

// "table.column -> table.column ON DELETE rule"
const std::set<std::string> kReferences = {
    "sessions.user_id -> users.id ON DELETE NO ACTION",
    "contacts.created_by -> users.id ON DELETE NO ACTION",
    "companies.created_by -> users.id ON DELETE NO ACTION",
    "contact_company.contact_id -> contacts.id ON DELETE CASCADE",
    "contact_company.company_id -> companies.id ON DELETE CASCADE",
    "deals.company_id -> companies.id ON DELETE SET NULL",
    "deals.contact_id -> contacts.id ON DELETE SET NULL",
    "deals.created_by -> users.id ON DELETE NO ACTION",
    "tasks.created_by -> users.id ON DELETE NO ACTION",
    "notes.created_by -> users.id ON DELETE NO ACTION",
    "activities.user_id -> users.id ON DELETE NO ACTION",
    "calendar_events.created_by -> users.id ON DELETE NO ACTION",
    "favorites.user_id -> users.id ON DELETE NO ACTION",
    "contact_phones.contact_id -> contacts.id ON DELETE CASCADE",
    "contact_emails.contact_id -> contacts.id ON DELETE CASCADE",
    "contact_socials.contact_id -> contacts.id ON DELETE CASCADE",
    "contact_addresses.contact_id -> contacts.id ON DELETE CASCADE",
    "company_phones.company_id -> companies.id ON DELETE CASCADE",
    "company_emails.company_id -> companies.id ON DELETE CASCADE",
    "company_socials.company_id -> companies.id ON DELETE CASCADE",
    "company_addresses.company_id -> companies.id ON DELETE CASCADE",
    "team_members.user_id -> users.id ON DELETE NO ACTION",
    "invoices.deal_id -> deals.id ON DELETE SET NULL",
    "invoices.company_id -> companies.id ON DELETE SET NULL",
    "invoices.contact_id -> contacts.id ON DELETE SET NULL",
    "invoices.created_by -> users.id ON DELETE NO ACTION",
    "invoice_items.invoice_id -> invoices.id ON DELETE CASCADE",
    "role_permissions.role_id -> roles.id ON DELETE CASCADE",
    "workspace_members.workspace_id -> workspaces.id ON DELETE CASCADE",
    "workspace_members.user_id -> users.id ON DELETE CASCADE",
    "task_label_assignments.task_id -> tasks.id ON DELETE CASCADE",
    "task_label_assignments.label_id -> task_labels.id ON DELETE CASCADE",
};

// Written as "table(column, column)" with the columns in constraint order. The index SQLite builds
// behind each constraint has a generated name, so the name is left out. Primary keys are not
// listed here; they show as PK in kTables. An index made with CREATE UNIQUE INDEX counts as a
// created index and would belong in kIndexes instead.
const std::set<std::string> kUniqueConstraints = {
    "users(username)",
    "favorites(entity_type, entity_id, user_id)",
    "address_cache(place_id)",
    "roles(name)",
    "role_permissions(role_id, permission)",
    "workspace_invites(code)",
    "workspace_members(workspace_id, user_id)",
    "invoice_settings(workspace_id)",
    "task_label_assignments(task_id, label_id)",
};

// Written as "index ON table(key, key)", with DESC after a descending key. NULL stands for a key
// that is an expression rather than a column, since SQLite has no column name to report for it.
// The third key of idx_tasks_list_order is one of these, and its position among the keys is still
// compared.
const std::set<std::string> kIndexes = {
    "idx_contacts_name ON contacts(last_name, first_name)",
    "idx_contacts_email ON contacts(email)",
    "idx_companies_name ON companies(name)",
    "idx_deals_stage ON deals(stage)",
    "idx_deals_company ON deals(company_id)",
    "idx_deals_contact ON deals(contact_id)",
    "idx_tasks_status ON tasks(status)",
    "idx_tasks_due ON tasks(due_date)",
    "idx_tasks_entity ON tasks(entity_type, entity_id)",
    "idx_notes_entity ON notes(entity_type, entity_id)",
    "idx_activities_entity ON activities(entity_type, entity_id)",
    "idx_activities_time ON activities(created_at DESC)",
    "idx_calendar_start ON calendar_events(start_time)",
    "idx_calendar_entity ON calendar_events(entity_type, entity_id)",
    "idx_oplog_unsynced ON sync_oplog(synced, sequence_id)",
    "idx_oplog_entity ON sync_oplog(entity_type, entity_id)",
    "idx_cp_contact ON contact_phones(contact_id)",
    "idx_ce_contact ON contact_emails(contact_id)",
    "idx_cs_contact ON contact_socials(contact_id)",
    "idx_ca_contact ON contact_addresses(contact_id)",
    "idx_cop_company ON company_phones(company_id)",
    "idx_coe_company ON company_emails(company_id)",
    "idx_cos_company ON company_socials(company_id)",
    "idx_coa_company ON company_addresses(company_id)",
    "idx_addr_cache_desc ON address_cache(description)",
    "idx_tm_workspace ON team_members(workspace_id)",
    "idx_tm_user ON team_members(user_id)",
    "idx_inv_status ON invoices(status)",
    "idx_inv_deal ON invoices(deal_id)",
    "idx_inv_company ON invoices(company_id)",
    "idx_inv_items ON invoice_items(invoice_id)",
    "idx_rp_role ON role_permissions(role_id)",
    "idx_invite_code ON workspace_invites(code)",
    "idx_wm_workspace ON workspace_members(workspace_id)",
    "idx_wm_user ON workspace_members(user_id)",
    "idx_crypto_ws ON crypto_addresses(workspace_id)",
    "idx_products_workspace ON products(workspace_id)",
    "idx_tlist_workspace ON task_lists(workspace_id)",
    "idx_ts_workspace ON task_statuses(workspace_id)",
    "idx_tl_workspace ON task_labels(workspace_id)",
    "idx_tasks_parent ON tasks(parent_id)",
    "idx_tasks_list ON tasks(list_id)",
    "idx_tasks_workspace ON tasks(workspace_id)",
    "idx_contacts_list_last ON contacts(last_name, id)",
    "idx_contacts_list_first ON contacts(first_name, id)",
    "idx_contacts_list_email ON contacts(email, id)",
    "idx_contacts_list_city ON contacts(city, id)",
    "idx_contacts_list_created ON contacts(created_at, id)",
    "idx_contacts_ws_last ON contacts(workspace_id, last_name, id)",
    "idx_contacts_ws_first ON contacts(workspace_id, first_name, id)",
    "idx_contacts_ws_email ON contacts(workspace_id, email, id)",
    "idx_contacts_ws_city ON contacts(workspace_id, city, id)",
    "idx_contacts_ws_created ON contacts(workspace_id, created_at, id)",
    "idx_companies_list_name ON companies(name, id)",
    "idx_companies_list_city ON companies(city, id)",
    "idx_companies_list_industry ON companies(industry, id)",
    "idx_companies_list_created ON companies(created_at, id)",
    "idx_companies_ws_name ON companies(workspace_id, name, id)",
    "idx_companies_ws_city ON companies(workspace_id, city, id)",
    "idx_companies_ws_industry ON companies(workspace_id, industry, id)",
    "idx_companies_ws_created ON companies(workspace_id, created_at, id)",
    "idx_deals_list_name ON deals(name, id)",
    "idx_deals_list_stage ON deals(stage, id)",
    "idx_deals_list_amount ON deals(amount, id)",
    "idx_deals_list_close ON deals(close_date, id)",
    "idx_deals_list_created ON deals(created_at, id)",
    "idx_deals_ws_name ON deals(workspace_id, name, id)",
    "idx_deals_ws_stage ON deals(workspace_id, stage, id)",
    "idx_deals_ws_amount ON deals(workspace_id, amount, id)",
    "idx_deals_ws_close ON deals(workspace_id, close_date, id)",
    "idx_deals_ws_created ON deals(workspace_id, created_at, id)",
    "idx_tasks_list_order ON tasks(parent_id, sort_order, NULL, due_date, created_at DESC)",
    "idx_tasks_ws_order ON tasks(workspace_id, parent_id, sort_order, NULL, due_date, created_at DESC)",
    "idx_tasks_all_order ON tasks(sort_order, NULL, due_date, created_at DESC)",
    "idx_tasks_ws_all_order ON tasks(workspace_id, sort_order, NULL, due_date, created_at DESC)",
    "idx_invoices_list ON invoices(created_at, id)",
    "idx_invoices_ws_list ON invoices(workspace_id, created_at, id)",
    "idx_products_ws_list ON products(workspace_id, name, id)",
    "idx_notes_list ON notes(created_at)",
    "idx_notes_ws_list ON notes(workspace_id, created_at)",
    "idx_calendar_ws_start ON calendar_events(workspace_id, start_time)",
    "idx_activities_feed ON activities(created_at)",
    "idx_activities_record ON activities(entity_type, entity_id, created_at)",
};

// Tables and indexes in the order they are created: the script's, then the migration step's.
const std::vector<std::string> kCreationOrder = {
    "users",
    "sessions",
    "contacts",
    "companies",
    "contact_company",
    "deals",
    "idx_deals_stage",
    "idx_deals_company",
    "idx_deals_contact",
    "tasks",
    "idx_tasks_status",
    "idx_tasks_due",
    "idx_tasks_entity",
    "notes",
    "idx_notes_entity",
    "activities",
    "idx_activities_entity",
    "idx_activities_time",
    "calendar_events",
    "idx_calendar_start",
    "idx_calendar_entity",
    "favorites",
    "search_index",
    "sync_oplog",
    "idx_oplog_unsynced",
    "idx_oplog_entity",
    "sync_vector_clock",
    "sync_server_state",
    "sync_tombstones",
    "contact_phones",
    "idx_cp_contact",
    "contact_emails",
    "idx_ce_contact",
    "contact_socials",
    "idx_cs_contact",
    "contact_addresses",
    "idx_ca_contact",
    "company_phones",
    "idx_cop_company",
    "company_emails",
    "idx_coe_company",
    "company_socials",
    "idx_cos_company",
    "company_addresses",
    "idx_coa_company",
    "address_cache",
    "idx_addr_cache_desc",
    "team_members",
    "idx_tm_workspace",
    "idx_tm_user",
    "invoices",
    "idx_inv_status",
    "idx_inv_deal",
    "idx_inv_company",
    "invoice_items",
    "idx_inv_items",
    "roles",
    "role_permissions",
    "idx_rp_role",
    "workspace_invites",
    "idx_invite_code",
    "workspaces",
    "workspace_members",
    "idx_wm_workspace",
    "idx_wm_user",
    "invoice_settings",
    "crypto_addresses",
    "idx_crypto_ws",
    "products",
    "idx_products_workspace",
    "task_lists",
    "idx_tlist_workspace",
    "task_statuses",
    "idx_ts_workspace",
    "task_labels",
    "idx_tl_workspace",
    "task_label_assignments",
    "workspace_keys",
    "workspace_sync_state",
    "idx_tasks_parent",
    "idx_tasks_list",
    "idx_tasks_workspace",
    "idx_contacts_name",
    "idx_contacts_email",
    "idx_companies_name",
    "idx_contacts_list_last",
    "idx_contacts_list_first",
    "idx_contacts_list_email",
    "idx_contacts_list_city",
    "idx_contacts_list_created",
    "idx_contacts_ws_last",
    "idx_contacts_ws_first",
    "idx_contacts_ws_email",
    "idx_contacts_ws_city",
    "idx_contacts_ws_created",
    "idx_companies_list_name",
    "idx_companies_list_city",
    "idx_companies_list_industry",
    "idx_companies_list_created",
    "idx_companies_ws_name",
    "idx_companies_ws_city",
    "idx_companies_ws_industry",
    "idx_companies_ws_created",
    "idx_deals_list_name",
    "idx_deals_list_stage",
    "idx_deals_list_amount",
    "idx_deals_list_close",
    "idx_deals_list_created",
    "idx_deals_ws_name",
    "idx_deals_ws_stage",
    "idx_deals_ws_amount",
    "idx_deals_ws_close",
    "idx_deals_ws_created",
    "idx_tasks_list_order",
    "idx_tasks_ws_order",
    "idx_tasks_all_order",
    "idx_tasks_ws_all_order",
    "idx_invoices_list",
    "idx_invoices_ws_list",
    "idx_products_ws_list",
    "idx_notes_list",
    "idx_notes_ws_list",
    "idx_calendar_ws_start",
    "idx_activities_feed",
    "idx_activities_record",
    "task_parent_loops",
};

// The user's tables: SQLite's own and the full-text module's shadow tables left out.
std::set<std::string> user_tables(MainDb& db) {
  // In LIKE an underscore matches any single character, so it is escaped to mean itself; the
  // doubled backslash in C++ reaches SQLite as one. The second pattern requires an underscore
  // after "index", which drops the shadow tables but keeps search_index itself.
  auto names = db.rows(
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
      "AND name NOT LIKE 'search\\_index\\_%' ESCAPE '\\'");
  // The set throws away the order of the rows, so callers compare membership only. Creation order
  // is checked separately against kCreationOrder.
  return {names.begin(), names.end()};
}

std::vector<std::string> columns_of(MainDb& db, const std::string& table) {
  std::vector<std::string> out;
  // The name notnull is quoted because NOTNULL is an SQL keyword in SQLite. Sorting by cid gives
  // table order, which the comparison with kTables depends on.
  for (const auto& row :
       db.rows("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('" + table + "') ORDER BY cid")) {
    // name|type|notnull|default|pk
    std::vector<std::string> f;
    // Marks where the next field begins; it moves past one separator on each turn of the loop
    // below.
    size_t start = 0;
    // Five selected values are joined by four bars, so four cuts give the first four fields and
    // the remainder is the fifth. The row "stage|TEXT|1|'lead'|0" becomes stage, TEXT, 1, 'lead'
    // and then 0. This relies on no field containing a bar itself, so a default with a bar in it
    // would need another way of splitting.
    for (int i = 0; i < 4; ++i) {
      size_t bar = row.find('|', start);
      // The second argument of substr is a length, not an end position, hence the subtraction.
      f.push_back(row.substr(start, bar - start));
      start = bar + 1;
    }
    // No bar follows the last value, so everything left is the pk field.
    f.push_back(row.substr(start));
    std::string column = f[0];
    // Columns of the full-text table have no declared type. Skipping the empty text keeps them as
    // a bare name, such as "title", without a trailing space that would break the comparison.
    if (!f[1].empty()) column += " " + f[1];
    // Reflects a declared NOT NULL. A TEXT primary key does not imply it in SQLite, which is why
    // most ids read "id TEXT PK" while the keys of contact_company read "TEXT NOT NULL PK".
    if (f[2] == "1") column += " NOT NULL";
    // A missing default comes back as the text NULL; an explicit DEFAULT NULL would look the same.
    // Otherwise the value is the SQL source text, so string defaults keep their quotes: DEFAULT
    // 'lead', but DEFAULT 0.
    if (f[3] != "NULL") column += " DEFAULT " + f[3];
    // The pk value is the column's one-based position within the primary key, and 0 outside it. In
    // a two-column key such as that of contact_company the values are 1 and 2, so testing for 1
    // alone would miss the second column. The position itself is not written out.
    if (f[4] != "0") column += " PK";
    out.push_back(column);
  }
  return out;
}

// GoogleTest builds a new fixture object for each test, so each one works on its own MainDb object
// and the tests do not depend on the order they run in.
class FreshSchema : public ::testing::Test {
 protected:
  // Runs before each test body, so the bodies can query the schema straight away.
  void SetUp() override { db.start(); }
  // Constructed with the fixture, before SetUp, and destroyed with it after the test.
  MainDb db;
};

// A new table needs an entry in kTables, a higher count below and a place in kCreationOrder. A new
// column needs its text at the matching position in the table's list.
TEST_F(FreshSchema, HasEveryTableWithItsColumnsInOrder) {
  std::set<std::string> expected;
  for (const auto& [name, columns] : kTables) expected.insert(name);
  // Set equality works both ways: a table missing from the database fails, and so does one that
  // kTables does not know. That matters to the next test too, which visits only the tables named
  // in kTables.
  EXPECT_EQ(user_tables(db), expected);
  // Guards the expectation itself. A map silently keeps just one of two entries with the same key,
  // so a table pasted in twice under one name would otherwise go unnoticed.
  EXPECT_EQ(expected.size(), 43u);  // 42 tables and the full-text table
  // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports every
  // differing table, each labelled with its name.
  for (const auto& [name, columns] : kTables) EXPECT_EQ(columns_of(db, name), columns) << name;
}

// Collects what SQLite reports for each table in kTables, turns it into the text forms of the
// three expected sets, and compares only at the end. An entry that is missing and one that is
// extra both show up as a difference.
TEST_F(FreshSchema, ReferencesUniqueConstraintsAndIndexes) {
  std::set<std::string> references, uniques, indexes;
  for (const auto& [table, columns] : kTables) {
    for (const auto& fk :
         db.rows("SELECT \"from\", \"table\", \"to\", on_delete FROM pragma_foreign_key_list('" + table + "')")) {
      // Finds the three bars between four values. For "user_id|users|id|NO ACTION" they are at 7,
      // 13 and 16, so the pieces are substr(0, 7), substr(8, 5), substr(14, 2) and substr(17).
      // With the table name sessions that makes "sessions.user_id -> users.id ON DELETE NO
      // ACTION". NO ACTION is also what SQLite reports when no ON DELETE clause was given.
      auto a = fk.find('|'), b = fk.find('|', a + 1), c = fk.find('|', b + 1);
      references.insert(table + "." + fk.substr(0, a) + " -> " + fk.substr(a + 1, b - a - 1) + "." +
                        fk.substr(b + 1, c - b - 1) + " ON DELETE " + fk.substr(c + 1));
    }
    // The origin tells how an index came about: pk for a primary key, u for a UNIQUE constraint, c
    // for a CREATE INDEX statement.
    for (const auto& index : db.rows("SELECT name, origin FROM pragma_index_list('" + table + "')")) {
      auto bar = index.find('|');
      std::string name = index.substr(0, bar), origin = index.substr(bar + 1);
      // SQLite creates these by itself to enforce primary keys, and columns_of already covers
      // those through the PK mark.
      if (origin == "pk") continue;
      std::string keys;
      for (const auto& key :
           db.rows("SELECT name, \"desc\" FROM pragma_index_xinfo('" + name + "') WHERE key = 1 ORDER BY seqno")) {
        // The separator goes before each key but the first, so the text does not end in a comma.
        if (!keys.empty()) keys += ", ";
        // The row is "name|desc": "created_at|1" gives "created_at DESC" and "stage|0" gives
        // "stage". An expression key arrives as "NULL|0" and is kept as NULL.
        keys += key.substr(0, key.find('|')) + (key.ends_with("|1") ? " DESC" : "");
      }
      // Constraint indexes are recorded without their generated names, created ones with the name
      // the schema gave them. With pk skipped above, the else branch holds the indexes of origin
      // c.
      if (origin == "u")
        uniques.insert(table + "(" + keys + ")");
      else
        indexes.insert(name + " ON " + table + "(" + keys + ")");
    }
  }
  // The three checks are independent, so a difference in one does not hide the others.
  EXPECT_EQ(references, kReferences);
  EXPECT_EQ(uniques, kUniqueConstraints);
  EXPECT_EQ(indexes, kIndexes);
}

// Compares a vector, so position counts as well as presence: moving a statement in the script or
// the migration step means moving its name in kCreationOrder.
TEST_F(FreshSchema, CreatesInScriptOrder) {
  // In a newly built database the rows of sqlite_master are added one after another, so rowid
  // order is creation order. Indexes that SQLite makes for constraints have no SQL text and drop
  // out through sql IS NOT NULL. The shadow tables are left out because they belong to the
  // full-text module, not to the script.
  EXPECT_EQ(db.rows("SELECT name FROM sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
                    "AND name NOT LIKE 'search\\_index\\_%' ESCAPE '\\' ORDER BY rowid"),
            kCreationOrder);
}

// Goes through the whole life of an entry: insert, find by stem, find by type word, delete, and no
// longer found.
TEST_F(FreshSchema, SearchIndexStemsAndKeepsItsValues) {
  // Two rows, so that each search has to pick one and leave the other. Both "Running" and "runs"
  // reduce to the stem "run", which only the deal contains. The word "note" is in neither title
  // nor body, so finding n1 by it shows that the entity_type column is searched. "Größe" checks
  // that non-ASCII text comes back unchanged.
  db.exec(
      "INSERT INTO search_index (entity_type, entity_id, title, body) "
      "VALUES ('deal', 'd1', 'Running shoes', 'Größe 42');"
      "INSERT INTO search_index (entity_type, entity_id, title, body) VALUES ('note', 'n1', 'Other', 'text');");
  // The Porter stemmer finds "Running" from "runs"; a match answers the stored values.
  EXPECT_EQ(db.rows("SELECT entity_type, entity_id, title, body FROM search_index WHERE search_index MATCH 'runs'"),
            std::vector<std::string>{"deal|d1|Running shoes|Größe 42"});
  // The entity type words are indexed too.
  EXPECT_EQ(db.rows("SELECT entity_id FROM search_index WHERE search_index MATCH 'note'"),
            std::vector<std::string>{"n1"});
  // Deletes by ordinary column values rather than by MATCH, so the row is identified by type and
  // id together.
  db.exec("DELETE FROM search_index WHERE entity_type = 'deal' AND entity_id = 'd1'");
  // Searching again by the same stem shows that the index terms went with the row, not just the
  // stored values.
  EXPECT_TRUE(db.rows("SELECT entity_id FROM search_index WHERE search_index MATCH 'runs'").empty());
}

// Holds only while sequence_id is declared AUTOINCREMENT. A plain INTEGER PRIMARY KEY takes the
// largest existing id plus one, so an emptied table would begin again at 1 and a new change could
// carry the number of an older one.
TEST_F(FreshSchema, ChangeLogNumbersAreNeverReused) {
  // The entries a and b take the numbers 1 and 2, the table is emptied, and c must then get 3. The
  // inserts leave out synced and timestamp so that their defaults are tested as well.
  db.exec(
      "INSERT INTO sync_oplog (entity_type, entity_id, op_type) VALUES ('contact', 'a', 'INSERT');"
      "INSERT INTO sync_oplog (entity_type, entity_id, op_type) VALUES ('contact', 'b', 'INSERT');"
      "DELETE FROM sync_oplog;"
      "INSERT INTO sync_oplog (entity_type, entity_id, op_type) VALUES ('contact', 'c', 'INSERT');");
  // One row is left: number 3, synced at its default 0, and a timestamp of 19 characters, the
  // length of "YYYY-MM-DD HH:MM:SS" as datetime('now') writes it. The length is compared because
  // the time itself changes from run to run.
  EXPECT_EQ(db.one("SELECT sequence_id, synced, length(timestamp) FROM sync_oplog"), "3|0|19");
}

}  // namespace
}  // namespace dorvane
