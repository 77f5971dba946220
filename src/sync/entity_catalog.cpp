/*
 * Ties the word for a record kind to its SQL table, synchronised columns, parent links and search
 * texts, and builds SQL from those entries. The look-ups scan one constant list and hand out
 * pointers, references and views into it, not copies. The workspace helpers give a join and a
 * column expression that only work together. The two search functions read rows that are already
 * stored, so they run after the write: one takes a single record, the other a batch of new ones in
 * one statement. The table names and search expressions they paste into SQL come from the list,
 * since an unknown word ends the call before any SQL is built.
 */
#include "sync/entity_catalog.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>

#include "db/side_records.h"
#include "db/statement.h"

namespace dorvane {

namespace {

// The column is the child's own, the table is the parent's: a contact_phones row points through
// contact_id at contacts.id.
const ParentLink kContact{"contact_id", "contacts"};
const ParentLink kCompany{"company_id", "companies"};
const ParentLink kInvoice{"invoice_id", "invoices"};
const ParentLink kTask{"task_id", "tasks"};

// What a user would type to find the record: its name and one more text, never NULL.
const SearchSource kContactSearch{"COALESCE(first_name, '') || ' ' || COALESCE(last_name, '')", "COALESCE(email, '')"};
const SearchSource kCompanySearch{"COALESCE(name, '')", "COALESCE(domain, '')"};
const SearchSource kDealSearch{"COALESCE(name, '')", "COALESCE(description, '')"};
const SearchSource kTaskSearch{"COALESCE(title, '')", "COALESCE(description, '')"};
// COALESCE replaces NULL only, so a note whose title is NULL is found as "Untitled note", while
// one with an empty title keeps the empty text.
const SearchSource kNoteSearch{"COALESCE(title, 'Untitled note')", "COALESCE(body, '')"};

// Built on the first call and never changed afterwards, so addresses into it hold until the
// program ends. The order of a kind's columns matters: log_new_record_texts takes stored values by
// position, so the third text of a note is its body. Moving a column here without changing such
// callers would log values under the wrong names.
const std::vector<EntityKind>& catalogue() {
  static const std::vector<EntityKind> kinds = {
      {.word = "contact",
       .table = "contacts",
       .columns = {"id", "first_name", "last_name", "email", "phone", "job_title", "city", "created_by", "created_at",
                   "updated_at", "workspace_id"},
       .search = kContactSearch},
      {.word = "company",
       .table = "companies",
       .columns = {"id", "name", "domain", "industry", "size", "address", "city", "created_by", "created_at",
                   "updated_at", "manager_contact_id", "website", "description", "workspace_id"},
       .search = kCompanySearch},
      {.word = "deal",
       .table = "deals",
       .columns =
           {"id",           "name",          "stage",       "amount",          "currency",          "close_date",
            "company_id",   "contact_id",    "description", "probability",     "created_by",        "created_at",
            "updated_at",   "pipeline_type", "sub_status",  "source",          "owner_id",          "loss_reason",
            "qualified_at", "converted_at",  "closed_at",   "deal_manager_id", "onboarding_status", "workspace_id"},
       .search = kDealSearch},
      {.word = "task",
       .table = "tasks",
       .columns = {"id", "title", "description", "status", "priority", "due_date", "completed_at", "entity_type",
                   "entity_id", "assignee_id", "created_by", "created_at", "updated_at", "workspace_id", "parent_id",
                   "sort_order", "status_id", "estimate", "list_id"},
       .search = kTaskSearch},
      {.word = "note",
       .table = "notes",
       .columns = {"id", "title", "body", "entity_type", "entity_id", "created_by", "created_at", "updated_at",
                   "workspace_id"},
       .search = kNoteSearch},
      {.word = "calendar_event",
       .table = "calendar_events",
       .columns = {"id", "title", "description", "start_time", "end_time", "all_day", "location", "entity_type",
                   "entity_id", "created_by", "created_at", "updated_at", "workspace_id"}},
      {.word = "contact_phone",
       .table = "contact_phones",
       .columns = {"id", "contact_id", "phone_number", "country_code", "phone_type", "is_primary", "created_at",
                   "updated_at"},
       .parents = {kContact}},
      {.word = "contact_email",
       .table = "contact_emails",
       .columns = {"id", "contact_id", "email", "email_type", "is_primary", "created_at", "updated_at"},
       .parents = {kContact}},
      {.word = "contact_social",
       .table = "contact_socials",
       .columns = {"id", "contact_id", "platform", "url", "created_at", "updated_at"},
       .parents = {kContact}},
      {.word = "contact_address",
       .table = "contact_addresses",
       .columns = {"id", "contact_id", "address_type", "street", "city", "state", "postal_code", "country",
                   "is_primary", "created_at", "updated_at"},
       .parents = {kContact}},
      {.word = "company_phone",
       .table = "company_phones",
       .columns = {"id", "company_id", "phone_number", "country_code", "phone_type", "is_primary", "created_at",
                   "updated_at"},
       .parents = {kCompany}},
      {.word = "company_email",
       .table = "company_emails",
       .columns = {"id", "company_id", "email", "email_type", "is_primary", "created_at", "updated_at"},
       .parents = {kCompany}},
      {.word = "company_social",
       .table = "company_socials",
       .columns = {"id", "company_id", "platform", "url", "created_at", "updated_at"},
       .parents = {kCompany}},
      {.word = "company_address",
       .table = "company_addresses",
       .columns = {"id", "company_id", "address_type", "street", "city", "state", "postal_code", "country",
                   "is_primary", "created_at", "updated_at"},
       .parents = {kCompany}},
      // Apply-only: the link commands keep links on this device and log nothing, but a link that
      // arrives is taken. It has no id, so it can be inserted, not addressed by an update or a delete.
      {.word = "contact_company",
       .table = "contact_company",
       .columns = {"contact_id", "company_id", "role", "is_primary"},
       .parents = {kContact, kCompany},
       .has_id = false,
       .pushed = false,
       .backfilled = false},
      {.word = "team_member",
       .table = "team_members",
       .columns = {"id", "user_id", "workspace_id", "role", "display_name", "email", "is_active", "created_at",
                   "updated_at", "role_id"}},
      {.word = "invoice",
       .table = "invoices",
       .columns = {"id", "invoice_number", "deal_id", "company_id", "contact_id", "status", "subtotal", "tax_rate",
                   "tax_amount", "total", "currency", "issue_date", "due_date", "paid_date", "notes", "created_by",
                   "created_at", "updated_at", "workspace_id"}},
      {.word = "invoice_item",
       .table = "invoice_items",
       .columns = {"id", "invoice_id", "description", "quantity", "unit_price", "amount", "sort_order", "created_at"},
       .parents = {kInvoice}},
      {.word = "task_list",
       .table = "task_lists",
       .columns = {"id", "workspace_id", "name", "description", "color", "sort_order", "created_by", "created_at"}},
      {.word = "task_status",
       .table = "task_statuses",
       .columns = {"id", "workspace_id", "name", "color", "group_name", "sort_order", "is_default", "created_at",
                   "list_id"}},
      {.word = "task_label", .table = "task_labels", .columns = {"id", "workspace_id", "name", "color", "created_at"}},
      // Push-only: an assignment operation found in the log goes out with its task's workspace, but
      // a pulled one is refused as an unknown kind, so it has no columns to write.
      {.word = "task_label_assignment",
       .table = "task_label_assignments",
       .parents = {kTask},
       .applied = false,
       .backfilled = false},
      {.word = "product",
       .table = "products",
       .columns = {"id", "workspace_id", "name", "description", "price", "currency", "product_type", "is_active",
                   "created_at"}},
  };
  return kinds;
}

}  // namespace

// Kinds come in catalogue order, in which a kind stands after the kinds its parent links name, as
// invoice_item does after invoice.
std::span<const EntityKind> entity_kinds() { return catalogue(); }

// Matches the word exactly, case included, and answers null for an unknown one, which callers must
// test before use.
const EntityKind* find_entity_kind(std::string_view word) {
  for (const auto& kind : catalogue())
    if (kind.word == word) return &kind;
  return nullptr;
}

// For words the program itself supplies: an unknown one ends the process. A word that came from
// outside goes through find_entity_kind or table_for_entity_type, which report it instead.
const EntityKind& known_entity_kind(std::string_view word) {
  const EntityKind* kind = find_entity_kind(word);
  if (kind == nullptr) std::abort();
  return *kind;
}

// The comparison is case-sensitive, unlike SQLite's own column names. It is false for any column
// of a kind that lists none, such as task_label_assignment.
bool has_column(const EntityKind& kind, std::string_view column) {
  return std::find(kind.columns.begin(), kind.columns.end(), column) != kind.columns.end();
}

Result<std::string_view> table_for_entity_type(std::string_view word) {
  if (const EntityKind* kind = find_entity_kind(word)) return kind->table;
  return fail("Unknown entity type: " + std::string(word));
}

// Takes the table's name, not the kind's word: "contacts" finds columns, "contact" does not. An
// empty answer therefore means either an unknown table or a kind with no columns to write.
const std::vector<std::string_view>& writable_columns(std::string_view table) {
  // Static because the function returns a reference, which must outlive the call when no table
  // matches.
  static const std::vector<std::string_view> none;
  for (const auto& kind : catalogue())
    if (kind.table == table) return kind.columns;
  return none;
}

// Gives the record the alias r and its first parent the alias p, for example "contact_phones r
// LEFT JOIN contacts p ON p.id = r.contact_id". The LEFT JOIN keeps a child row whose parent is
// gone, with a NULL workspace; an inner join would lose the row.
std::string workspace_from(const EntityKind& kind) {
  std::string from = std::string(kind.table) + " r";
  if (!kind.parents.empty()) {
    // Only the first link counts, so a contact_company row takes its contact's workspace, not its
    // company's.
    const ParentLink& p = kind.parents.front();
    from += " LEFT JOIN " + std::string(p.table) + " p ON p.id = r." + std::string(p.column);
  }
  return from;
}

// Valid only in a query built on workspace_from, which defines r and p. A kind without parents
// must have a workspace_id column of its own, or the query fails.
std::string_view workspace_column(const EntityKind& kind) {
  return kind.parents.empty() ? "r.workspace_id" : "p.workspace_id";
}

Status refresh_search_row(Connection& conn, std::string_view entity_type, std::string_view entity_id, bool is_new) {
  const EntityKind* kind = find_entity_kind(entity_type);
  // A kind without search texts is a success with nothing to do, and so is an unknown word.
  if (kind == nullptr || !kind->search) return {};
  const std::string sql = "SELECT " + std::string(kind->search->title) + ", " + std::string(kind->search->body) +
                          " FROM " + std::string(kind->table) + " WHERE id = ?1";
  auto row = query_optional<std::tuple<std::string, std::string>>(conn, sql, entity_id);
  if (!row) return row.take_error();
  // No such row is not an error, and nothing in the search index is touched, so a deleted record's
  // entry is not removed here.
  if (!*row) return {};
  const auto& [title, body] = **row;
  if (is_new) return add_to_search(conn, kind->word, entity_id, title, body);
  return index_for_search(conn, kind->word, entity_id, title, body);
}

// For records not yet in the index: it inserts without looking for an earlier entry, and a row id
// given twice is indexed twice. One bound JSON array carries all the ids, so their number does not
// run into SQLite's limit on parameters.
Status add_new_search_rows(Connection& conn, std::string_view entity_type, std::span<const int64_t> rowids) {
  const EntityKind* kind = find_entity_kind(entity_type);
  if (kind == nullptr || !kind->search || rowids.empty()) return {};
  // By row id, each record is found with one look-up in the table itself, in the order it was
  // written, instead of through the index of its id.
  std::string list = "[";
  // Room for seven digits and a comma per id, plus the brackets; longer ids only make the string
  // grow.
  list.reserve(rowids.size() * 8 + 2);
  for (int64_t rowid : rowids) {
    // Anything beyond the opening bracket means an id is already there, so ids 7 and 12 become
    // [7,12].
    if (list.size() > 1) list.push_back(',');
    list += std::to_string(rowid);
  }
  list.push_back(']');
  // For [7,12] json_each yields keys 0 and 1 with values 7 and 12, and ordering by key keeps the
  // caller's order. An id with no row drops out of the join silently. The search expressions name
  // columns without an alias, so they must not use a name json_each also has, such as id, key,
  // value or type; that is why the record's id is written r.id.
  auto added = execute(conn,
                       "INSERT INTO search_index (entity_type, entity_id, title, body) SELECT ?1, r.id, " +
                           std::string(kind->search->title) + ", " + std::string(kind->search->body) +
                           " FROM json_each(?2) j JOIN " + std::string(kind->table) +
                           " r ON r.rowid = j.value ORDER BY j.key",
                       kind->word, list);
  if (!added) return added.take_error();
  return {};
}

}  // namespace dorvane
