// Contacts: the page and by-id queries, the full list view, create, update, delete, and the links
// between contacts and companies (kept on this device only: no side records).
#include "commands/child_entities.h"
#include "commands/contact_common.h"
#include "commands/dispatcher.h"
#include "commands/record_write.h"
#include "db/list_query.h"
#include "db/statement.h"
#include "records/contact_records.h"

namespace dorvane {

namespace {

// Every read here selects the same column list, so a contact has one shape whether it comes from a
// page, a lookup by id or the answer to a write. The two list commands build their statement with
// one helper and differ only in what they do with the rows. Create and update hand write_record
// two callbacks: one changes the row and names the activity entry, the other reads the contact
// back. Links run under locked_write alone and name no activity. The registration at the end ties
// each function to its command name and argument keys.
constexpr const char* kEntity = "contact";

// The stored columns of a contact, then its first phone number (primary ones first, then as
// stored) with that number's country code, its first e-mail address, its number of social profiles
// and the name of one linked company.
constexpr const char* kContactColumns =
    "c.id, c.first_name, c.last_name, c.email, c.phone, c.job_title, c.city, c.created_by, c.created_at, "
    "c.updated_at, "
    "(SELECT cp.phone_number FROM contact_phones cp WHERE cp.contact_id = c.id ORDER BY cp.is_primary DESC, "
    "cp.rowid LIMIT 1) as primary_phone, "
    "(SELECT cp.country_code FROM contact_phones cp WHERE cp.contact_id = c.id ORDER BY cp.is_primary DESC, "
    "cp.rowid LIMIT 1) as primary_phone_code, "
    "(SELECT ce.email FROM contact_emails ce WHERE ce.contact_id = c.id ORDER BY ce.is_primary DESC, ce.rowid "
    "LIMIT 1) as primary_email, "
    "(SELECT COUNT(*) FROM contact_socials cs WHERE cs.contact_id = c.id) as social_count, "
    "(SELECT co.name FROM contact_company cc JOIN companies co ON cc.company_id = co.id WHERE cc.contact_id = "
    "c.id LIMIT 1) as company_name";

// Sort names a request may use, each with its column; the columns need the alias c that
// contact_page gives the table. Last name has no entry because contact_page passes c.last_name to
// order_by_clause separately.
constexpr SortColumn kContactSorts[] = {
    {"first_name", "c.first_name"}, {"email", "c.email"}, {"city", "c.city"}, {"created_at", "c.created_at"}};

// Only the fixed column list is spliced into the text; the id is bound as ?1. Create and update
// read back through this too, so their answers include the computed columns, such as company_name,
// that the input lacks.
Result<Contact> select_contact_by_id(Connection& conn, const std::string& id) {
  return query_one<Contact>(conn, fill("SELECT {} FROM contacts c WHERE c.id = ?1", {kContactColumns}), id);
}

// The statement of one page of contacts: the given workspace only, and those whose first or last
// name, own e-mail or own phone contains the search text, when these are given.
struct ContactPage {
  std::string sql;
  // Values for the ? marks in sql, in the order the marks appear; a changed condition has to
  // change both together.
  std::vector<BoundValue> values;
};

ContactPage contact_page(const std::optional<std::string>& search, const std::optional<std::string>& sort_by,
                         const std::optional<std::string>& sort_dir, const std::optional<int64_t>& limit,
                         const std::optional<int64_t>& offset, const std::optional<std::string>& workspace_id) {
  ListStatement list;
  // The outer parentheses matter once a workspace condition joins this one: AND binds tighter than
  // OR, so without them a first-name match from another workspace would get through. A contact
  // whose e-mail is NULL can still match by name, since NULL OR true is true. Numbers and
  // addresses held only in the child tables are not searched.
  if (auto pattern = contains_pattern(search))
    list.condition("(c.first_name LIKE ? OR c.last_name LIKE ? OR c.email LIKE ? OR c.phone LIKE ?)", *pattern);
  list.equals("c.workspace_id", workspace_id);
  // SQL fixes the order of the pieces: WHERE, then ORDER BY, then the page window. The id goes to
  // the sort as well because pages cut by offset need an order without ties; otherwise two
  // contacts with the same last name could swap places between requests, and one be shown twice or
  // missed.
  std::string sql = fill("SELECT {} FROM contacts c{}{}",
                         {kContactColumns, list.where(),
                          order_by_clause(sort_by, sort_dir, kContactSorts, "c.last_name", "c.id")}) +
                    list.page(page_window(limit, offset, 100));
  return {std::move(sql), list.values()};
}

// The plain list writes its rows straight into the answer, as the company list does: the records
// it built only to write them made a page cost up to a third more than its statement.
Result<JsonRows<Contact>> list_contacts(DbState db, std::optional<std::string> search,
                                        std::optional<std::string> sort_by, std::optional<std::string> sort_dir,
                                        std::optional<int64_t> limit, std::optional<int64_t> offset,
                                        std::optional<std::string> workspace_id) {
  return locked_read(db, [&](Connection& conn) {
    const ContactPage page = contact_page(search, sort_by, sort_dir, limit, offset, workspace_id);
    return query_list_json<Contact>(conn, page.sql, page.values);
  });
}

Result<std::vector<ContactFull>> list_contacts_full(DbState db, std::optional<std::string> search,
                                                    std::optional<std::string> sort_by,
                                                    std::optional<std::string> sort_dir, std::optional<int64_t> limit,
                                                    std::optional<int64_t> offset,
                                                    std::optional<std::string> workspace_id) {
  // The return type is written out because the body returns an error on one path and the finished
  // list on the other.
  return locked_read(db, [&](Connection& conn) -> Result<std::vector<ContactFull>> {
    const ContactPage statement = contact_page(search, sort_by, sort_dir, limit, offset, workspace_id);
    // This runs the same statement as the plain list, so equal arguments select the same contacts.
    // The child lists are then read inside the same locked_read call.
    auto page = query_list<Contact>(conn, statement.sql, statement.values);
    if (!page) return page.take_error();
    return with_child_lists(conn, std::move(*page));
  });
}

Result<Contact> get_contact(DbState db, std::string id) {
  return locked_read(db, [&](Connection& conn) { return select_contact_by_id(conn, id); });
}

Result<Contact> create_contact(DbState db, ContactInput data, std::string user_id,
                               std::optional<std::string> workspace_id) {
  // The id is made before anything is written, so the insert, write_record and the read-back all
  // use the same one.
  const RecordWrite write{kEntity, new_uuid(), WriteOp::create};
  const std::string& id = write.id;
  const std::string now = now_timestamp();
  // Only a missing workspace becomes "default"; an empty string that was passed is stored as it
  // is.
  const std::string workspace = workspace_id.value_or("default");
  return write_record(
      db, write,
      [&](Connection& conn) -> Result<RowWrite> {
        // Eleven columns take ten values: ?10 fills both created_at and updated_at, so a new
        // contact starts with the two equal.
        auto inserted = execute(conn,
                                "INSERT INTO contacts (id, first_name, last_name, email, phone, job_title, city, "
                                "created_by, workspace_id, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
                                "?7, ?8, ?9, ?10, ?10)",
                                id, data.first_name, data.last_name, data.email, data.phone, data.job_title, data.city,
                                user_id, workspace, now);
        if (!inserted) return inserted.take_error();
        // The entry's name is built from the input: "Ada" and "Lovelace" give "Ada Lovelace",
        // while an empty last name leaves "Ada" with a blank after it.
        return RowWrite{
            .activity = ActivityEntry{"created", contact_entity_name(data.first_name, data.last_name), user_id}};
      },
      [&](Connection& conn) { return select_contact_by_id(conn, id); });
}

Result<Contact> update_contact(DbState db, std::string id, ContactInput data, std::string user_id) {
  const std::string now = now_timestamp();
  return write_record(
      db, {kEntity, id, WriteOp::update},
      [&](Connection& conn) -> Result<RowWrite> {
        // Every column the user enters is overwritten, so the caller has to send the whole
        // contact, not just the changed fields. The creator, creation time and workspace stay as
        // they were.
        auto changed = execute(conn,
                               "UPDATE contacts SET first_name=?1, last_name=?2, email=?3, phone=?4, job_title=?5, "
                               "city=?6, updated_at=?7 WHERE id=?8",
                               data.first_name, data.last_name, data.email, data.phone, data.job_title, data.city, now,
                               id);
        if (!changed) return changed.take_error();
        // SQLite counts a matched row as changed even when the new values equal the old, so zero
        // means that no contact has this id, not that the edit made no difference.
        if (*changed == 0) return fail(kNoRows);  // nothing changed, so nothing to log or sync
        // A renamed contact is logged under its new name.
        return RowWrite{
            .activity = ActivityEntry{"updated", contact_entity_name(data.first_name, data.last_name), user_id}};
      },
      [&](Connection& conn) { return select_contact_by_id(conn, id); });
}

// With its child rows and links (see delete_owner); an id that names no contact answers null.
Status delete_contact(DbState db, std::string id, std::string user_id) {
  return delete_owner(db, OwnerKind::kContact, id, user_id);
}

Status link_contact_company(DbState db, std::string contact_id, std::string company_id,
                            std::optional<std::string> role) {
  return locked_write(db, [&](Connection& conn) -> Status {
    // REPLACE deletes a row that clashes on a unique key before it inserts, so nothing of the old
    // link carries over: repeating a link without a role does not keep the earlier role.
    auto linked = execute(conn,
                          "INSERT OR REPLACE INTO contact_company (contact_id, company_id, role) VALUES (?1, ?2, ?3)",
                          contact_id, company_id, role);
    if (!linked) return linked.take_error();
    return {};
  });
}

Status unlink_contact_company(DbState db, std::string contact_id, std::string company_id) {
  return locked_write(db, [&](Connection& conn) -> Status {
    // The count of deleted rows is not looked at, so removing a link that does not exist succeeds,
    // unlike an update of an unknown contact. Both ids are matched, which leaves the contact's
    // links to other companies in place.
    auto unlinked = execute(conn, "DELETE FROM contact_company WHERE contact_id = ?1 AND company_id = ?2", contact_id,
                            company_id);
    if (!unlinked) return unlinked.take_error();
    return {};
  });
}

}  // namespace

void register_contact_commands(CommandTable& table) {
  // The keys stand in the order of the parameters of both list functions, "sortBy" third like
  // sort_by, so a new parameter needs its key at the same position. The same holds for the key
  // lists below.
  static constexpr const char* kListKeys[] = {"db", "search", "sortBy", "sortDir", "limit", "offset", "workspaceId"};
  table.add(make_command<&list_contacts>("list_contacts", Mode::Inline, kListKeys));
  table.add(make_command<&list_contacts_full>("list_contacts_full", Mode::Inline, kListKeys));
  table.add(make_command<&get_contact>("get_contact", Mode::Inline, {"db", "id"}));
  table.add(make_command<&create_contact>("create_contact", Mode::Inline, {"db", "data", "userId", "workspaceId"}));
  table.add(make_command<&update_contact>("update_contact", Mode::Inline, {"db", "id", "data", "userId"}));
  table.add(make_command<&delete_contact>("delete_contact", Mode::Inline, {"db", "id", "userId"}));
  table.add(make_command<&link_contact_company>("link_contact_company", Mode::Inline,
                                                {"db", "contactId", "companyId", "role"}));
  table.add(
      make_command<&unlink_contact_company>("unlink_contact_company", Mode::Inline, {"db", "contactId", "companyId"}));
}

}  // namespace dorvane
