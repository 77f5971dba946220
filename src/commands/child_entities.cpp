// The one engine behind the sixteen child-record commands: a child list and a child-set save,
// described per kind by its table, owner column, entity type word, order and defaults. The value
// columns are the fields of the kind's result record after `id`, and the input record carries the
// same fields under the same names. The owners' full list views and deletes are the engine's
// too: they are where an owner meets its children.
#include "commands/child_entities.h"

#include <span>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "commands/dispatcher.h"
#include "commands/record_write.h"
#include "db/statement.h"
#include "sync/change_tracker.h"

namespace dorvane {

namespace {

// One fallback text for one column of a kind. The column name has to equal the field key of the
// input record, because default_for compares the two as text; a name that matches no field is
// never looked up, and the column it was meant for then stores NULL.
struct TextDefault {
  std::string_view column;
  std::string_view value;
};

// Describes one child table, with the record types it takes in and gives back. The texts are
// pasted into SQL by fill rather than bound, so they have to stay compile-time constants and never
// carry caller input. The two aliases let list_command and save_command derive their signatures
// from the constant alone.
template <class Input, class Output>
struct ChildKind {
  using input_type = Input;
  using output_type = Output;
  std::string_view table;
  std::string_view owner_column;
  // The helpers stored_record, delete_logged_row and log_stored_row receive this word and a row
  // id, not the table name, so it has to belong to the same table as the field above it.
  std::string_view entity_type;
  // Used by both list_sql and load_kind, which is what keeps the list command and the full view of
  // an owner in the same order.
  std::string_view order;
  // A view over one of the static arrays below. With an empty span, each optional text left out is
  // stored as NULL.
  std::span<const TextDefault> defaults;
};

// DESC puts flag 1 before flag 0, and rowid settles ties by age of the row. Rows written as A(0),
// B(1), C(0) are listed as B, A, C.
constexpr std::string_view kPrimaryFirst = "is_primary DESC, rowid";
constexpr std::string_view kAsStored = "rowid";

constexpr TextDefault kContactPhoneDefaults[] = {{"country_code", "+1"}, {"phone_type", "mobile"}};
constexpr TextDefault kCompanyPhoneDefaults[] = {{"country_code", "+1"}, {"phone_type", "work"}};
constexpr TextDefault kEmailDefaults[] = {{"email_type", "work"}};
constexpr TextDefault kAddressDefaults[] = {{"address_type", "work"}};

constexpr ChildKind<PhoneInput, Phone> kContactPhones{"contact_phones", "contact_id", "contact_phone", kPrimaryFirst,
                                                      kContactPhoneDefaults};
constexpr ChildKind<PhoneInput, Phone> kCompanyPhones{"company_phones", "company_id", "company_phone", kPrimaryFirst,
                                                      kCompanyPhoneDefaults};
constexpr ChildKind<EmailInput, Email> kContactEmails{"contact_emails", "contact_id", "contact_email", kPrimaryFirst,
                                                      kEmailDefaults};
constexpr ChildKind<EmailInput, Email> kCompanyEmails{"company_emails", "company_id", "company_email", kPrimaryFirst,
                                                      kEmailDefaults};
constexpr ChildKind<SocialInput, Social> kContactSocials{
    "contact_socials", "contact_id", "contact_social", kAsStored, {}};
constexpr ChildKind<SocialInput, Social> kCompanySocials{
    "company_socials", "company_id", "company_social", kAsStored, {}};
constexpr ChildKind<AddressInput, Address> kContactAddresses{"contact_addresses", "contact_id", "contact_address",
                                                             kPrimaryFirst, kAddressDefaults};
constexpr ChildKind<AddressInput, Address> kCompanyAddresses{"company_addresses", "company_id", "company_address",
                                                             kPrimaryFirst, kAddressDefaults};

// --- value columns -----------------------------------------------------------------------------

template <class T>
std::vector<std::string_view> keys_after_id() {
  // Keeps the field order of the record and drops `id` by its name, not by its position, since the
  // statements place the id themselves.
  std::vector<std::string_view> keys;
  for_each_field<T>([&](const auto& desc) {
    if (std::string_view(desc.key) != "id") keys.push_back(desc.key);
    return true;
  });
  return keys;
}

// The value columns of a kind, checked once against its input record.
template <class Input, class Output>
const std::vector<std::string_view>& value_columns() {
  // A function-local static is built once per Input/Output pair, even with concurrent first calls,
  // so the contact and company variants of a kind share one list. If the check throws, the static
  // stays unset and the next call runs the check again.
  static const std::vector<std::string_view> columns = [] {
    // The comparison covers order as well as names. A save names its columns in Output order but
    // binds the cells in Input order, so two records with the same fields in a different order
    // would put values into the wrong columns.
    auto out = keys_after_id<Output>();
    if (out != keys_after_id<Input>())
      throw std::logic_error(std::string(RecordTraits<Input>::name) + " does not match " + RecordTraits<Output>::name);
    return out;
  }();
  return columns;
}

// The argument only lets the compiler deduce the record types. With value columns a and b the
// result is `id, a, b`; the id comes first wherever the record declares it.
template <class Input, class Output>
std::string column_list(const ChildKind<Input, Output>&) {
  std::string list = "id";
  for (auto column : value_columns<Input, Output>()) list.append(", ").append(column);
  return list;
}

// For contact phones this yields `SELECT id, ... FROM contact_phones WHERE contact_id = ?1 ORDER
// BY is_primary DESC, rowid`; only the owner id is bound.
template <class Input, class Output>
std::string list_sql(const ChildKind<Input, Output>& kind) {
  return fill("SELECT {} FROM {} WHERE {} = ?1 ORDER BY {}",
              {column_list(kind), kind.table, kind.owner_column, kind.order});
}

// No match is an ordinary answer, which item_cells turns into NULL.
std::optional<std::string_view> default_for(std::span<const TextDefault> defaults, std::string_view column) {
  for (const auto& d : defaults)
    if (d.column == column) return d.value;
  return std::nullopt;
}

// The stored values of one item, in column order: a field left out (or null) takes the kind's
// default, else NULL; a flag left out is 0.
template <class Input, class Output>
std::vector<BoundValue> item_cells(const ChildKind<Input, Output>& kind, const Input& item) {
  // Cell i has to belong to value column i, because save_children binds it by position. That holds
  // since this walk and keys_after_id visit the fields in the same order and both skip `id`.
  std::vector<BoundValue> cells;
  for_each_field<Input>([&](const auto& desc) {
    std::string_view key = desc.key;
    if (key == "id") return true;
    const auto& value = item.*(desc.member);
    using M = std::decay_t<decltype(value)>;
    // The field type picks the branch at compile time. A plain string has no absent state, so it
    // is stored as given and never takes a default.
    if constexpr (std::is_same_v<M, std::string>) {
      cells.emplace_back(value);
    } else if constexpr (std::is_same_v<M, std::optional<bool>>) {
      // Missing and false both become the integer 0, so a flag column never receives NULL from
      // here and the primary-first order has only 0 and 1 to compare.
      cells.emplace_back(int64_t{value.value_or(false) ? 1 : 0});
    } else {
      // A field of another type stops the build here instead of being bound in some unintended
      // form.
      static_assert(std::is_same_v<M, std::optional<std::string>>, "child fields are texts and flags");
      // Only an absent value falls back. A contact phone without country_code is stored with "+1",
      // while a text that is present is kept, even when it is empty.
      if (value)
        cells.emplace_back(*value);
      else if (auto d = default_for(kind.defaults, key))
        cells.emplace_back(std::string(*d));
      else
        cells.emplace_back(nullptr);
    }
    return true;
  });
  return cells;
}

// Reads rows of `id, value columns..., owner id` into lists by owner.
template <class Output>
Status read_grouped(Connection& conn, const std::string& sql, const std::string& ids_json,
                    std::unordered_map<std::string, ChildLists>& out, std::vector<Output> ChildLists::*list) {
  Statement stmt(conn, sql);
  if (!stmt.prepared()) return fail(stmt.prepare_error());
  if (auto s = stmt.bind(1, ids_json); !s) return s;
  // Result columns count from 0 and the record takes the first field_count of them, so the owner
  // id sits right behind: with 6 fields, id included, they fill 0 to 5 and the owner is column 6.
  const int owner_index = static_cast<int>(field_count<Output>());
  // Rows are appended in the order the statement yields them, so each owner's list keeps the
  // kind's order even when rows of several owners alternate. An owner's entry comes into being
  // with its first readable row, so an owner with none stays out of the map.
  for (;;) {
    auto more = stmt.step();
    if (!more) return more.take_error();
    if (!*more) return {};
    Output row{};
    std::string owner;
    // A row holding a value its field cannot take is left out, as every list does.
    if (read_row_values(stmt.get(), row) || read_column(stmt.get(), owner_index, owner)) continue;
    (out[owner].*list).push_back(std::move(row));
  }
}

// Loads one kind for many owners with a single statement. json_each turns the bound array into one
// row per id, and the owner column is selected last because read_grouped looks for it there. ORDER
// BY runs across all owners together, so the primary rows of every owner may come before the other
// rows of the first; the grouping afterwards restores one ordered list per owner.
template <class Input, class Output>
Status load_kind(Connection& conn, const ChildKind<Input, Output>& kind, const std::string& ids_json,
                 std::unordered_map<std::string, ChildLists>& out, std::vector<Output> ChildLists::*list) {
  std::string sql = fill("SELECT {}, {} FROM {} WHERE {} IN (SELECT value FROM json_each(?1)) ORDER BY {}",
                         {column_list(kind), kind.owner_column, kind.table, kind.owner_column, kind.order});
  return read_grouped(conn, sql, ids_json, out, list);
}

// One child row: its change-log entity type word and id, and the row as stored before its owner's
// delete took it (read by child_rows_of).
struct ChildRow {
  // Views the constant text of the kind, so it stays valid however long the row is kept.
  std::string_view entity_type;
  std::string id;
  std::optional<StoredRecord> before = std::nullopt;
};

// Appends to `out` without clearing it, so child_rows_of can gather four kinds in one vector. It
// has to run before the owner is deleted, since afterwards there would be no child rows left to
// read. The first error ends the walk and is returned.
template <class Input, class Output>
Status collect_rows(Connection& conn, const ChildKind<Input, Output>& kind, std::string_view owner_id,
                    std::vector<ChildRow>& out) {
  auto ids = query_all<std::string>(conn, fill("SELECT id FROM {} WHERE {} = ?1", {kind.table, kind.owner_column}),
                                    owner_id);
  if (!ids) return ids.take_error();
  for (auto& id : *ids) {
    auto before = stored_record(conn, kind.entity_type, id);
    if (!before) return before.take_error();
    // The id is moved only here, after stored_record has used it.
    out.push_back({kind.entity_type, std::move(id), std::move(*before)});
  }
  return {};
}

// --- the child list and the child-set save -------------------------------------------------------

template <class Input, class Output>
Result<std::vector<Output>> list_children(Connection& conn, const ChildKind<Input, Output>& kind,
                                          std::string_view owner_id) {
  // Takes no lock of its own. list_command calls it under the read lock, and save_children calls
  // it inside its transaction, so a save answers with the rows as stored: defaults filled in and
  // in the kind's order, not in the order of the input.
  return query_readable<Output>(conn, list_sql(kind), owner_id);
}

// Makes the items the owner's whole set, under the lock in one transaction, so a failure leaves the old set:
// the owner's rows whose ids the items leave out are deleted (a DELETE operation each); every item
// is written under its id, or a new one, with one INSERT or UPDATE operation. Only the owner's own
// rows are replaced: an item carrying the id of another owner's row becomes a new row. A row that
// stays keeps its created_at. Each write is a new row, so the list follows the order of the items.
template <class Input, class Output>
Result<std::vector<Output>> save_children(const DbState& db, const ChildKind<Input, Output>& kind,
                                          const std::string& owner_id, const std::vector<Input>& items) {
  // Taken once, so all rows of one save carry the same updated_at, and a new row has equal
  // created_at and updated_at.
  const std::string now = now_timestamp();
  // Fetched before the lock, so a mismatch of the two records throws before the write has begun.
  const auto& columns = value_columns<Input, Output>();
  return locked_write(db, [&](Connection& conn) -> Result<std::vector<Output>> {
    using Existing = std::tuple<std::string, std::string>;  // id, created_at
    // The vector is kept beside the map built from it: the map answers lookups by id, while the
    // vector lets the deletes run in stored order.
    auto existing_rows = query_all<Existing>(
        conn, fill("SELECT id, created_at FROM {} WHERE {} = ?1 ORDER BY rowid", {kind.table, kind.owner_column}),
        owner_id);
    if (!existing_rows) return existing_rows.take_error();
    std::unordered_map<std::string, std::string> existing;  // id → created_at
    // The id is copied, not moved, because the delete loop below walks the same vector again.
    for (auto& [id, created_at] : *existing_rows) existing.emplace(id, created_at);

    // Items without an id are not entered. Ids that are not this owner's do no harm here, as the
    // set is only asked about the owner's rows.
    std::unordered_set<std::string> incoming;
    for (const auto& item : items)
      if (item.id) incoming.insert(*item.id);

    // With a, b and c stored and the items b and one without an id, a and c are deleted here, then
    // b is updated and one row is created below. An empty item list deletes the whole set.
    for (const auto& [id, created_at] : *existing_rows) {
      if (incoming.count(id)) continue;
      if (auto s = delete_logged_row(conn, kind.entity_type, id); !s) return s.take_error();
    }

    // The statement text is the same for each item, so it is built once. The numbering is ?1 id,
    // ?2 owner, the value columns from ?3, then created_at and updated_at.
    std::string write_sql = fill("INSERT OR REPLACE INTO {} ({}, {}", {kind.table, "id", kind.owner_column});
    std::string placeholders = "?1, ?2";
    int index = 3;
    for (auto column : columns) {
      write_sql.append(", ").append(column);
      placeholders.append(", ?").append(std::to_string(index++));
    }
    // The loop leaves `index` at the next free number. With 4 value columns they take ?3 to ?6,
    // created_at is ?7 and updated_at ?8.
    const int created_index = index, updated_index = index + 1;
    write_sql += ", created_at, updated_at) VALUES (" + placeholders + ", ?" + std::to_string(created_index) + ", ?" +
                 std::to_string(updated_index) + ")";
    // Finds a row that has the item's id but hangs on a different owner.
    const std::string foreign_sql = fill("SELECT 1 FROM {} WHERE id = ?1 AND {} <> ?2",
                                         {kind.table, kind.owner_column});

    for (const auto& item : items) {
      std::string id;
      std::string created_at = now;
      WriteOp op = WriteOp::create;
      // Only an id read from this owner's rows at the start counts as an update; other items stay
      // a create.
      if (item.id && existing.count(*item.id)) {
        id = *item.id;
        created_at = existing.at(id);
        op = WriteOp::update;
      } else if (item.id) {
        // INSERT OR REPLACE on an id held by another owner would remove that owner's row, so such
        // an item gets a fresh id. An id that no row has is kept, which lets a caller choose the
        // id of a new row.
        auto taken = query_optional<int64_t>(conn, foreign_sql, *item.id, owner_id);
        if (!taken) return taken.take_error();
        id = taken->has_value() ? new_uuid() : *item.id;
      } else {
        id = new_uuid();
      }
      auto cells = item_cells(kind, item);
      std::optional<StoredRecord> before;
      // The old values have to be read now, because the write below replaces the row. For a create
      // `before` stays empty.
      if (op == WriteOp::update) {
        auto stored = stored_record(conn, kind.entity_type, id);
        if (!stored) return stored.take_error();
        before = std::move(*stored);
      }

      Statement stmt(conn, write_sql);
      if (!stmt.prepared()) return fail(stmt.prepare_error());
      Status bound = stmt.bind_all(id, owner_id);
      // Cell 0 goes to ?3, behind the id and the owner. The loop stops at the first failed bind,
      // and the later binds are skipped too, so the first error is the one returned.
      for (std::size_t i = 0; bound && i < cells.size(); ++i)
        bound = bind_value(stmt, static_cast<int>(i) + 3, cells[i]);
      // An update binds the created_at read from the old row. INSERT OR REPLACE writes a whole new
      // row, so without this the original creation time would be lost.
      if (bound) bound = stmt.bind(created_index, created_at);
      if (bound) bound = stmt.bind(updated_index, now);
      if (!bound) return bound.take_error();
      // An INSERT without RETURNING yields no rows, so a single step runs it to the end.
      if (auto done = stmt.step(); !done) return done.take_error();
      // Follows the step because the log call gets only the entity word and id, not the new
      // values; the row has to be in place by then.
      if (auto s = log_stored_row(conn, kind.entity_type, id, op, before); !s) return s.take_error();
    }
    return list_children(conn, kind, owner_id);
  });
}

// --- commands ------------------------------------------------------------------------------------

template <const auto& Kind>
Result<std::vector<typename std::decay_t<decltype(Kind)>::output_type>> list_command(DbState db, std::string owner_id) {
  // The kind is a template argument, so each kind yields a separate function with a concrete
  // signature that make_command can take.
  return locked_read(db, [&](Connection& conn) { return list_children(conn, Kind, owner_id); });
}

// Takes no lock here, since save_children enters locked_write itself.
template <const auto& Kind>
Result<std::vector<typename std::decay_t<decltype(Kind)>::output_type>> save_command(
    DbState db, std::string owner_id, std::vector<typename std::decay_t<decltype(Kind)>::input_type> items) {
  return save_children(db, Kind, owner_id, items);
}

// --- owners --------------------------------------------------------------------------------------

// An owner's table, its change-log word and the name its activity rows give it.
struct OwnerTable {
  std::string_view table;
  std::string_view entity_type;
  // Pasted into a SELECT list, so it may be a bare column or a computed text: a contact Ann Lee
  // gives "Ann Lee".
  std::string_view activity_name;  // an SQL expression over the owner's columns
};

constexpr OwnerTable kContactOwner{"contacts", "contact", "first_name || ' ' || last_name"};
constexpr OwnerTable kCompanyOwner{"companies", "company", "name"};

// The four child lists of every owner among owner_ids, keyed by owner id; owners without
// children have no entry.
Result<std::unordered_map<std::string, ChildLists>> load_child_lists(Connection& conn, OwnerKind owner,
                                                                     const std::vector<std::string>& owner_ids) {
  std::unordered_map<std::string, ChildLists> lists;
  // Without owners there is nothing to look up, so no statement is run.
  if (owner_ids.empty()) return lists;
  const std::string ids_json = to_json_text(owner_ids);
  const bool contact = owner == OwnerKind::kContact;
  // Both arms of the conditional need the same type, which is why contact and company variants of
  // a kind share their record types. The member pointer names the list to fill. After a failure
  // the remaining kinds are skipped and the lists gathered so far are dropped.
  Status s = load_kind(conn, contact ? kContactPhones : kCompanyPhones, ids_json, lists, &ChildLists::phones);
  if (s) s = load_kind(conn, contact ? kContactEmails : kCompanyEmails, ids_json, lists, &ChildLists::emails);
  if (s) s = load_kind(conn, contact ? kContactSocials : kCompanySocials, ids_json, lists, &ChildLists::socials);
  if (s) s = load_kind(conn, contact ? kContactAddresses : kCompanyAddresses, ids_json, lists, &ChildLists::addresses);
  if (!s) return s.take_error();
  return lists;
}

// Every child row of one owner: its change-log word and id.
Result<std::vector<ChildRow>> child_rows_of(Connection& conn, OwnerKind owner, std::string_view owner_id) {
  // The order of the four calls is also the order in which delete_owner logs the children.
  std::vector<ChildRow> rows;
  const bool contact = owner == OwnerKind::kContact;
  Status s = collect_rows(conn, contact ? kContactPhones : kCompanyPhones, owner_id, rows);
  if (s) s = collect_rows(conn, contact ? kContactEmails : kCompanyEmails, owner_id, rows);
  if (s) s = collect_rows(conn, contact ? kContactSocials : kCompanySocials, owner_id, rows);
  if (s) s = collect_rows(conn, contact ? kContactAddresses : kCompanyAddresses, owner_id, rows);
  if (!s) return s.take_error();
  return rows;
}

// Full has to derive from both Owner and ChildLists, as each half is assigned through its base.
// The result keeps the order and length of the page.
template <class Full, class Owner>
Result<std::vector<Full>> attach_child_lists(Connection& conn, OwnerKind owner, std::vector<Owner> page) {
  std::vector<std::string> ids;
  ids.reserve(page.size());
  // Ids are copied because the records are still needed whole below.
  for (const auto& record : page) ids.push_back(record.id);
  auto children = load_child_lists(conn, owner, ids);
  if (!children) return children.take_error();
  std::vector<Full> full;
  full.reserve(page.size());
  // The lookup by record.id comes before the record is moved into the entry. An owner missing from
  // the map keeps the empty lists of the fresh entry.
  for (auto& record : page) {
    Full entry{};
    if (auto it = children->find(record.id); it != children->end())
      static_cast<ChildLists&>(entry) = std::move(it->second);
    static_cast<Owner&>(entry) = std::move(record);
    full.push_back(std::move(entry));
  }
  return full;
}

}  // namespace

// Runs on the caller's connection and takes no lock, so a caller that wants page and children to
// agree calls it inside the same locked read as the page query.
Result<std::vector<ContactFull>> with_child_lists(Connection& conn, std::vector<Contact> page) {
  return attach_child_lists<ContactFull>(conn, OwnerKind::kContact, std::move(page));
}

Result<std::vector<CompanyFull>> with_child_lists(Connection& conn, std::vector<Company> page) {
  return attach_child_lists<CompanyFull>(conn, OwnerKind::kCompany, std::move(page));
}

Status delete_owner(const DbState& db, OwnerKind owner, const std::string& id, const std::string& user_id) {
  const OwnerTable& owner_table = owner == OwnerKind::kContact ? kContactOwner : kCompanyOwner;
  return write_record(
      db, {owner_table.entity_type, id, WriteOp::remove},
      [&](Connection& conn) -> Result<RowWrite> {
        // The name is read first because the activity row needs it and the row is gone after the
        // delete.
        auto row = query_optional<std::string>(
            conn, fill("SELECT {} FROM {} WHERE id = ?1", {owner_table.activity_name, owner_table.table}), id);
        if (!row) return row.take_error();
        if (!*row) return RowWrite{.written = false};
        // Has to precede the DELETE, whose cascade takes the child rows along.
        auto children = child_rows_of(conn, owner, id);
        if (!children) return children.take_error();
        auto deleted = execute(conn, fill("DELETE FROM {} WHERE id = ?1", {owner_table.table}), id);
        if (!deleted) return deleted.take_error();
        if (*deleted == 0) return RowWrite{.written = false};
        const std::string& name = **row;
        // The children's operations follow the owner's, each under the owner's workspace (read
        // with the child before the owner's delete took it).
        auto child_deletes = [rows = std::move(*children)](Connection& c) -> Status {
          // The closure owns the rows by move, since it is called after this lambda has returned
          // and its locals are gone. The first failed log entry is returned and ends the loop.
          for (const auto& child : rows) {
            if (auto s = log_stored_row(c, child.entity_type, child.id, WriteOp::remove, child.before); !s) return s;
          }
          return {};
        };
        return RowWrite{.activity = ActivityEntry{"deleted", name, user_id}, .children = std::move(child_deletes)};
      },
      [](Connection&) -> Status { return {}; });
}

void register_child_entity_commands(CommandTable& table) {
  // The keys stand in the order of the function's parameters: "db" for the handle, then the owner
  // id under the name its kind of owner uses.
  table.add(make_command<&list_command<kContactPhones>>("list_contact_phones", Mode::Inline, {"db", "contactId"}));
  table.add(make_command<&list_command<kCompanyPhones>>("list_company_phones", Mode::Inline, {"db", "companyId"}));
  table.add(make_command<&list_command<kContactEmails>>("list_contact_emails", Mode::Inline, {"db", "contactId"}));
  table.add(make_command<&list_command<kCompanyEmails>>("list_company_emails", Mode::Inline, {"db", "companyId"}));
  table.add(make_command<&list_command<kContactSocials>>("list_contact_socials", Mode::Inline, {"db", "contactId"}));
  table.add(make_command<&list_command<kCompanySocials>>("list_company_socials", Mode::Inline, {"db", "companyId"}));
  table.add(
      make_command<&list_command<kContactAddresses>>("list_contact_addresses", Mode::Inline, {"db", "contactId"}));
  table.add(
      make_command<&list_command<kCompanyAddresses>>("list_company_addresses", Mode::Inline, {"db", "companyId"}));
  // The third key names the item list, so it differs from kind to kind, though all save commands
  // share one template.
  table.add(
      make_command<&save_command<kContactPhones>>("save_contact_phones", Mode::Inline, {"db", "contactId", "phones"}));
  table.add(
      make_command<&save_command<kCompanyPhones>>("save_company_phones", Mode::Inline, {"db", "companyId", "phones"}));
  table.add(
      make_command<&save_command<kContactEmails>>("save_contact_emails", Mode::Inline, {"db", "contactId", "emails"}));
  table.add(
      make_command<&save_command<kCompanyEmails>>("save_company_emails", Mode::Inline, {"db", "companyId", "emails"}));
  table.add(make_command<&save_command<kContactSocials>>("save_contact_socials", Mode::Inline,
                                                         {"db", "contactId", "socials"}));
  table.add(make_command<&save_command<kCompanySocials>>("save_company_socials", Mode::Inline,
                                                         {"db", "companyId", "socials"}));
  table.add(make_command<&save_command<kContactAddresses>>("save_contact_addresses", Mode::Inline,
                                                           {"db", "contactId", "addresses"}));
  table.add(make_command<&save_command<kCompanyAddresses>>("save_company_addresses", Mode::Inline,
                                                           {"db", "companyId", "addresses"}));
}

}  // namespace dorvane
