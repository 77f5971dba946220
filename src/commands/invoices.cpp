// Invoices, their items and numbers, and the per-workspace invoice settings and payment
// addresses (those two stay on this device: no change-log operations, no activity rows).
#include "commands/invoices.h"

#include <limits>
#include <tuple>

#include "commands/amounts.h"
#include "commands/dispatcher.h"
#include "commands/invoice_numbering.h"
#include "commands/record_write.h"
#include "db/list_query.h"
#include "db/statement.h"
#include "sync/change_tracker.h"

namespace dorvane {

namespace {

// Ends before any WHERE so that fetch_invoice and list_invoices can each append their own clause,
// which has to use the alias i. The LEFT JOINs keep an invoice whose deal, company or contact is
// unset or gone; the joined name is then NULL. contact_name is also NULL when either half of the
// contact's name is NULL, since || yields NULL for a NULL operand.
constexpr std::string_view kInvoiceQuery =
    "SELECT i.id, i.invoice_number, i.deal_id, i.company_id, i.contact_id, i.status, i.subtotal, i.tax_rate, "
    "i.tax_amount, i.total, i.currency, i.issue_date, i.due_date, i.paid_date, i.notes, i.created_by, "
    "i.created_at, i.updated_at, d.name as deal_name, c.name as company_name, "
    "(ct.first_name || ' ' || ct.last_name) as contact_name FROM invoices i "
    "LEFT JOIN deals d ON i.deal_id = d.id LEFT JOIN companies c ON i.company_id = c.id "
    "LEFT JOIN contacts ct ON i.contact_id = ct.id";

constexpr const char* kInvoice = "invoice";
// Items are logged under a type of their own, row by row, apart from the operation that
// write_record is given for the invoice.
constexpr const char* kInvoiceItem = "invoice_item";

// Besides get_invoice, this is the last step of create_invoice and update_invoice, so their answer
// is the row as stored, with the joined names that the input does not carry.
Result<Invoice> fetch_invoice(Connection& conn, std::string_view id) {
  return query_one<Invoice>(conn, std::string(kInvoiceQuery) + " WHERE i.id = ?1", id);
}

// What create and update store besides the texts taken as given. The tax is a percentage of the
// subtotal; nothing is rounded, and the items do not enter the amounts.
struct InvoiceAmounts {
  std::string status;
  double subtotal;
  double tax_rate;
  double tax_amount;
  double total;
  std::string currency;
};

// Turns the optional input into the amounts stored, for create and update alike, so both follow
// one formula. A subtotal of 200 with a tax_rate of 7.5 gives a tax_amount of 15 and a total of
// 215. Fields left out take the fallbacks here on an update too: the stored values are not
// consulted.
InvoiceAmounts invoice_amounts(const InvoiceInput& data) {
  // Filled by position, so the order must stay that of the struct's members; the two zeros hold
  // the places of tax_amount and total until the next lines work them out.
  InvoiceAmounts a{data.status.value_or("draft"), data.subtotal.value_or(0.0), data.tax_rate.value_or(0.0), 0, 0,
                   data.currency.value_or("USD")};
  a.tax_amount = (a.tax_rate / 100.0) * a.subtotal;
  a.total = a.tax_amount + a.subtotal;
  return a;
}

// The derived amounts are checked along with the inputs, because finite inputs can still overflow:
// a subtotal of 1e308 at a tax_rate of 1000 makes a tax_amount of infinity.
Status check_invoice_amounts(const InvoiceAmounts& a) {
  return check_amounts(
      {{"subtotal", a.subtotal}, {"tax_rate", a.tax_rate}, {"tax_amount", a.tax_amount}, {"total", a.total}});
}

// The invoice's number as stored; the empty text when unreadable.
std::string stored_number(Connection& conn, std::string_view id) {
  // The number is wanted only for the activity entry, so a failed query and a missing row both end
  // in the empty text instead of stopping the update or delete that asked.
  auto row = query_optional<std::string>(conn, "SELECT invoice_number FROM invoices WHERE id = ?1", id);
  if (row && *row) return **row;
  return std::string();
}

// Deletes every item of the invoice, each with its DELETE operation and tombstone.
Status delete_invoice_items(Connection& conn, std::string_view invoice_id) {
  // A row whose id is not a text cannot be addressed on another device; it is only removed here.
  auto ids = query_all<std::optional<std::string>>(conn, "SELECT id FROM invoice_items WHERE invoice_id = ?1",
                                                   invoice_id);
  // The ids are collected before anything is deleted, so the loop does not walk a result whose
  // rows are being removed.
  if (!ids) return ids.take_error();
  for (const auto& item_id : *ids) {
    if (item_id) {
      if (auto logged = delete_logged_row(conn, kInvoiceItem, *item_id); !logged) return logged;
    }
  }
  // Matches by invoice and not by item id, so it also takes the rows the loop passed over for
  // having no readable id; those leave no operation behind. An invoice without items deletes
  // nothing here and succeeds.
  auto deleted = execute(conn, "DELETE FROM invoice_items WHERE invoice_id = ?1", invoice_id);
  if (!deleted) return deleted.take_error();
  return {};
}

}  // namespace

// Only adds lines; a caller that replaces them must delete the old ones first, as update_invoice
// does. With fresh_ids false, as on create, an id sent with an item is kept; with true, ids in the
// input are ignored and each line gets a new one. An empty list writes nothing and succeeds.
Status save_invoice_items(Connection& conn, std::string_view invoice_id, const std::vector<InvoiceItemInput>& items,
                          bool fresh_ids) {
  // The item's time travels with it, so every device stores the same row.
  const std::string now = now_timestamp();
  for (std::size_t position = 0; position < items.size(); ++position) {
    const InvoiceItemInput& item = items[position];
    const std::string id = !fresh_ids && item.id && !item.id->empty() ? *item.id : new_uuid();
    // Only a missing value takes the fallback: an item with just a unit_price of 50 counts once
    // and amounts to 50, while an explicit quantity of 0 stays 0 and amounts to 0.
    const double quantity = item.quantity.value_or(1.0);
    const double unit_price = item.unit_price.value_or(0.0);
    const double amount = quantity * unit_price;
    // Checked before the insert, so a refused line is never written. Lines earlier in the list
    // have been inserted and logged by then, so the error has to reach the caller and not be
    // skipped over.
    if (auto finite = check_amounts({{"quantity", quantity}, {"unit_price", unit_price}, {"amount", amount}}); !finite)
      return finite;
    // Without a sort_order the line takes its zero-based place in the list, so the third item gets
    // 2 and the lines read back in the order they were sent.
    const int32_t sort_order = item.sort_order.value_or(static_cast<int32_t>(position));
    auto inserted = execute(conn,
                            "INSERT INTO invoice_items (id, invoice_id, description, quantity, unit_price, amount, "
                            "sort_order, created_at) VALUES (?1,?2,?3,?4,?5,?6,?7,?8)",
                            id, invoice_id, item.description, quantity, unit_price, amount, sort_order, now);
    if (!inserted) return inserted.take_error();
    // Has to follow the insert: the call is given the id but none of the values, so the row must
    // already stand in the table.
    if (auto logged = log_stored_row(conn, kInvoiceItem, id, WriteOp::create); !logged) return logged;
  }
  return {};
}

Result<JsonRows<Invoice>> list_invoices(DbState db, std::optional<std::string> status,
                                        std::optional<std::string> deal_id, std::optional<std::string> workspace_id) {
  return locked_read(db, [&](Connection& conn) {
    ListStatement list;
    // The column names need the i. prefix, as a joined table may have a column of the same name.
    // The filter values are handed over apart from the SQL text, through list.values() below.
    list.equals("i.status", status);
    list.equals("i.deal_id", deal_id);
    list.equals("i.workspace_id", workspace_id);
    // Newest first; the id breaks ties between invoices created at the same timestamp, so their
    // order does not change from one call to the next.
    return query_list_json<Invoice>(
        conn, std::string(kInvoiceQuery) + list.where() + " ORDER BY i.created_at DESC, i.id DESC", list.values());
  });
}

Result<Invoice> get_invoice(DbState db, std::string id) {
  return locked_read(db, [&](Connection& conn) { return fetch_invoice(conn, id); });
}

Result<Invoice> create_invoice(DbState db, InvoiceInput data, std::string user_id,
                               std::optional<std::string> workspace_id) {
  // The id is chosen before the write starts, so the invoice row, its items, its logged operation
  // and the read at the end all use the same one.
  const RecordWrite write{kInvoice, new_uuid(), WriteOp::create};
  const std::string& id = write.id;
  return write_record(
      db, write,
      [&](Connection& conn) -> Result<RowWrite> {
        // The amounts are worked out and checked first, so bad input is refused before a number is
        // looked up or a row written.
        const InvoiceAmounts a = invoice_amounts(data);
        if (auto finite = check_invoice_amounts(a); !finite) return finite.take_error();
        const std::string now = now_timestamp();
        // Looked up inside the write, on the connection that inserts, and not taken from an
        // earlier get_next_invoice_number answer, which may be out of date. With INV-0041 as the
        // highest stored number this gives INV-0042.
        auto number = next_invoice_number(conn);
        if (!number) return number.take_error();
        const std::string workspace = workspace_id.value_or("default");
        // The last two columns share ?18, so a new invoice has equal created_at and updated_at: 19
        // columns, 18 bound values.
        auto inserted = execute(conn,
                                "INSERT INTO invoices (id, invoice_number, deal_id, company_id, contact_id, status, "
                                "subtotal, tax_rate, tax_amount, total, currency, issue_date, due_date, paid_date, "
                                "notes, created_by, workspace_id, created_at, updated_at) "
                                "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?18)",
                                id, *number, data.deal_id, data.company_id, data.contact_id, a.status, a.subtotal,
                                a.tax_rate, a.tax_amount, a.total, a.currency, data.issue_date, data.due_date,
                                data.paid_date, data.notes, user_id, workspace, now);
        if (!inserted) return inserted.take_error();
        RowWrite row{.activity = ActivityEntry{"created", *number, user_id}};
        // This step can only run after the enclosing callback has returned it, so it may refer to
        // id and data, which belong to create_invoice, but not to a, now or number, which are gone
        // by then. Without items in the input no step is set.
        if (data.items) row.children = [&](Connection& c) { return save_invoice_items(c, id, *data.items, false); };
        return row;
      },
      [&](Connection& conn) { return fetch_invoice(conn, id); });
}

Result<Invoice> update_invoice(DbState db, std::string id, InvoiceInput data, std::string user_id) {
  return write_record(
      db, {kInvoice, id, WriteOp::update},
      [&](Connection& conn) -> Result<RowWrite> {
        // An update replaces the whole set of editable fields: a status left out becomes "draft"
        // again, a currency left out "USD", and the tax and total are worked out anew from this
        // input alone.
        const InvoiceAmounts a = invoice_amounts(data);
        if (auto finite = check_invoice_amounts(a); !finite) return finite.take_error();
        const std::string now = now_timestamp();
        // The invoice number, workspace, creator and created_at are not in the SET list, so an
        // edit cannot move or renumber an invoice.
        auto updated = execute(conn,
                               "UPDATE invoices SET deal_id=?1, company_id=?2, contact_id=?3, status=?4, subtotal=?5, "
                               "tax_rate=?6, tax_amount=?7, total=?8, currency=?9, issue_date=?10, due_date=?11, "
                               "paid_date=?12, notes=?13, updated_at=?14 WHERE id=?15",
                               data.deal_id, data.company_id, data.contact_id, a.status, a.subtotal, a.tax_rate,
                               a.tax_amount, a.total, a.currency, data.issue_date, data.due_date, data.paid_date,
                               data.notes, now, id);
        if (!updated) return updated.take_error();
        // No such invoice: nothing to log or send, and no items to replace.
        if (*updated == 0) return fail(kNoRows);
        // The input's values do not include the number stored, so it is read back from the row,
        // which is known to exist at this point.
        RowWrite row{.activity = ActivityEntry{"updated", stored_number(conn, id), user_id}};
        // Items left out of the input leave the stored lines untouched, while an empty list
        // removes them all. A list with entries replaces the old lines as a whole; they are not
        // matched one by one.
        if (data.items) {
          row.children = [&](Connection& c) -> Status {
            // The deletion goes by invoice id, so it must come before the save: the other way
            // round it would take the new lines too.
            if (auto deleted = delete_invoice_items(c, id); !deleted) return deleted;
            // The lines come back under new ids: the old ids now carry tombstones, behind which
            // another device would skip their INSERT operations and lose the lines.
            return save_invoice_items(c, id, *data.items, true);
          };
        }
        return row;
      },
      [&](Connection& conn) { return fetch_invoice(conn, id); });
}

Status delete_invoice(DbState db, std::string id, std::string user_id) {
  return write_record(
      db, {kInvoice, id, WriteOp::remove},
      [&](Connection& conn) -> Result<RowWrite> {
        // Read before the row goes, as the activity entry still has to name the invoice
        // afterwards.
        const std::string number = stored_number(conn, id);
        // Items go first, so none is left pointing at an invoice that no longer exists, and their
        // operations are logged while the invoice is still there.
        if (auto deleted = delete_invoice_items(conn, id); !deleted) return deleted.take_error();
        auto deleted = execute(conn, "DELETE FROM invoices WHERE id = ?1", id);
        if (!deleted) return deleted.take_error();
        // No such invoice (and so no items): nothing was deleted, nothing is logged or sent.
        if (*deleted == 0) return RowWrite{.written = false};
        return RowWrite{.activity = ActivityEntry{"deleted", number, user_id}};
      },
      [](Connection&) -> Status { return {}; });
}

Result<std::vector<InvoiceItem>> list_invoice_items(DbState db, std::string invoice_id) {
  return locked_read(db, [&](Connection& conn) {
    return query_readable<InvoiceItem>(conn,
                                       "SELECT id, invoice_id, description, quantity, unit_price, amount, sort_order "
                                       "FROM invoice_items WHERE invoice_id = ?1 ORDER BY sort_order ASC",
                                       invoice_id);
  });
}

// Only a preview: nothing is reserved, and create_invoice works the number out again, so an
// invoice stored in between shifts the result.
Result<std::string> get_next_invoice_number(DbState db) {
  return locked_read(db, [&](Connection& conn) { return next_invoice_number(conn); });
}

// --- invoice settings -------------------------------------------------------------------------

namespace {

// A settings text: the value when it is a JSON string (also when empty), else NULL.
std::optional<std::string> settings_text(const Json& settings, const char* key) {
  if (!settings.is_object()) return std::nullopt;
  auto it = settings.find(key);
  // Values are not converted: a tax_id sent as the number 42 is stored as NULL, one sent as "42"
  // is kept.
  if (it == settings.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

// A read that may write: the first call for a workspace inserts its row, hence locked_write. Later
// calls find that row and return it with the same id.
Result<InvoiceSettings> get_invoice_settings(DbState db, std::string workspace_id) {
  return locked_write(db, [&](Connection& conn) -> Result<InvoiceSettings> {
    auto stored = query_optional<InvoiceSettings>(
        conn,
        "SELECT id, workspace_id, company_name, company_address, company_email, company_phone, company_website, "
        "logo_data, tax_id, default_currency, default_tax_rate, payment_instructions, bank_name, bank_address, "
        "routing_number, account_number, account_type, swift_bic, beneficiary_name, beneficiary_address, "
        "notes_template FROM invoice_settings WHERE workspace_id = ?1",
        workspace_id);
    // A failed query must not pass for a missing row, or an unreadable one would lead to a second
    // insert for the workspace.
    if (!stored) return stored.take_error();
    if (*stored) return std::move(**stored);

    // The workspace has none yet: a row of column defaults, answered as it now stands.
    InvoiceSettings created;
    // The insert below names only id and workspace_id, so the currency, tax rate and account type
    // set here must equal the column defaults in the table's schema. A default changed there has
    // to be changed here too, or the first answer differs from the later ones.
    created.id = new_uuid();
    created.workspace_id = workspace_id;
    created.default_currency = "USD";
    created.default_tax_rate = 0;
    created.account_type = "Checking";
    auto inserted = execute(conn, "INSERT INTO invoice_settings (id, workspace_id) VALUES (?1, ?2)", created.id,
                            workspace_id);
    if (!inserted) return inserted.take_error();
    return created;
  });
}

// Saves the form as a whole, not as a patch: a text missing from settings is stored as NULL even
// where the row had a value, so callers must send the full set.
Status save_invoice_settings(DbState db, std::string workspace_id, Json settings) {
  return locked_write(db, [&](Connection& conn) -> Status {
    const std::string updated_at = now_timestamp();
    auto t = [&](const char* key) { return settings_text(settings, key); };
    // Only a missing or non-text currency becomes "USD"; an empty text is kept as it is.
    const std::string currency = t("default_currency").value_or("USD");
    double tax_rate = 0;
    if (settings.is_object()) {
      auto it = settings.find("default_tax_rate");
      // A rate sent as text, such as "8.5", is not a number in JSON and leaves the rate at 0.
      if (it != settings.end() && it->is_number()) tax_rate = it->get<double>();
    }
    auto exists = query_one<bool>(conn, "SELECT COUNT(*) > 0 FROM invoice_settings WHERE workspace_id = ?1",
                                  workspace_id);
    Result<int64_t> written = int64_t{0};
    if (exists && *exists) {
      // The row's id and workspace_id stay as they are; the texts are bound in the order of the
      // numbered columns, so a new column means renumbering what follows it, updated_at and the
      // WHERE included.
      written = execute(conn,
                        "UPDATE invoice_settings SET company_name=?1, company_address=?2, company_email=?3, "
                        "company_phone=?4, company_website=?5, logo_data=?6, tax_id=?7, default_currency=?8, "
                        "default_tax_rate=?9, payment_instructions=?10, bank_name=?11, bank_address=?12, "
                        "routing_number=?13, account_number=?14, account_type=?15, swift_bic=?16, "
                        "beneficiary_name=?17, beneficiary_address=?18, notes_template=?19, updated_at=?20 "
                        "WHERE workspace_id=?21",
                        t("company_name"), t("company_address"), t("company_email"), t("company_phone"),
                        t("company_website"), t("logo_data"), t("tax_id"), currency, tax_rate,
                        t("payment_instructions"), t("bank_name"), t("bank_address"), t("routing_number"),
                        t("account_number"), t("account_type"), t("swift_bic"), t("beneficiary_name"),
                        t("beneficiary_address"), t("notes_template"), updated_at, workspace_id);
    } else {
      written = execute(conn,
                        "INSERT INTO invoice_settings (id, workspace_id, company_name, company_address, "
                        "company_email, company_phone, company_website, logo_data, tax_id, default_currency, "
                        "default_tax_rate, payment_instructions, bank_name, bank_address, routing_number, "
                        "account_number, account_type, swift_bic, beneficiary_name, beneficiary_address, "
                        "notes_template, updated_at) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,"
                        "?16,?17,?18,?19,?20,?21,?22)",
                        new_uuid(), workspace_id, t("company_name"), t("company_address"), t("company_email"),
                        t("company_phone"), t("company_website"), t("logo_data"), t("tax_id"), currency, tax_rate,
                        t("payment_instructions"), t("bank_name"), t("bank_address"), t("routing_number"),
                        t("account_number"), t("account_type"), t("swift_bic"), t("beneficiary_name"),
                        t("beneficiary_address"), t("notes_template"), updated_at);
    }
    // Both branches store their outcome in written, so this one check covers the update and the
    // insert.
    if (!written) return written.take_error();
    return {};
  });
}

// --- payment addresses ------------------------------------------------------------------------

Result<std::vector<CryptoAddress>> list_crypto_addresses(DbState db, std::string workspace_id) {
  return locked_read(db, [&](Connection& conn) {
    return query_readable<CryptoAddress>(conn,
                                         "SELECT id, workspace_id, network, address, label, sort_order FROM "
                                         "crypto_addresses WHERE workspace_id = ?1 ORDER BY sort_order ASC",
                                         workspace_id);
  });
}

Result<CryptoAddress> add_crypto_address(DbState db, std::string workspace_id, std::string network, std::string address,
                                         std::optional<std::string> label) {
  return locked_write(db, [&](Connection& conn) -> Result<CryptoAddress> {
    // The position starts at 1 and is raised below if the workspace already has addresses.
    CryptoAddress added{new_uuid(), workspace_id, network, address, label, 1};
    // COALESCE turns the NULL that MAX gives for no rows into 0, so a first address gets 1; after
    // a highest position of 4 the next gets 5. Gaps left by deletions are not filled.
    auto highest = query_one<int32_t>(
        conn, "SELECT COALESCE(MAX(sort_order),0) FROM crypto_addresses WHERE workspace_id = ?1", workspace_id);
    // An unreadable highest position, or one with no successor in 32 bits, starts again at 1.
    if (highest && *highest < std::numeric_limits<int32_t>::max()) added.sort_order = *highest + 1;
    // Bound from added itself, so the record returned holds the same values as the row, without
    // reading it back.
    auto inserted = execute(conn,
                            "INSERT INTO crypto_addresses (id, workspace_id, network, address, label, sort_order) "
                            "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                            added.id, added.workspace_id, added.network, added.address, added.label, added.sort_order);
    if (!inserted) return inserted.take_error();
    return added;
  });
}

Status delete_crypto_address(DbState db, std::string id) {
  return locked_write(db, [&](Connection& conn) -> Status {
    // An id that matches nothing deletes no row and still succeeds, so repeating the call does no
    // harm.
    auto deleted = execute(conn, "DELETE FROM crypto_addresses WHERE id = ?1", id);
    if (!deleted) return deleted.take_error();
    return {};
  });
}

// The names in braces stand for the handler's parameters by position, so reordering or adding a
// parameter means changing its list as well. The commands here work on the local database alone
// and are registered as Mode::Inline.
void register_invoice_commands(CommandTable& table) {
  table.add(make_command<&list_invoices>("list_invoices", Mode::Inline, {"db", "status", "dealId", "workspaceId"}));
  table.add(make_command<&get_invoice>("get_invoice", Mode::Inline, {"db", "id"}));
  table.add(make_command<&create_invoice>("create_invoice", Mode::Inline, {"db", "data", "userId", "workspaceId"}));
  table.add(make_command<&update_invoice>("update_invoice", Mode::Inline, {"db", "id", "data", "userId"}));
  table.add(make_command<&delete_invoice>("delete_invoice", Mode::Inline, {"db", "id", "userId"}));
  table.add(make_command<&list_invoice_items>("list_invoice_items", Mode::Inline, {"db", "invoiceId"}));
  table.add(make_command<&get_next_invoice_number>("get_next_invoice_number", Mode::Inline, {"db"}));
  table.add(make_command<&get_invoice_settings>("get_invoice_settings", Mode::Inline, {"db", "workspaceId"}));
  table.add(
      make_command<&save_invoice_settings>("save_invoice_settings", Mode::Inline, {"db", "workspaceId", "settings"}));
  table.add(make_command<&list_crypto_addresses>("list_crypto_addresses", Mode::Inline, {"db", "workspaceId"}));
  table.add(make_command<&add_crypto_address>("add_crypto_address", Mode::Inline,
                                              {"db", "workspaceId", "network", "address", "label"}));
  table.add(make_command<&delete_crypto_address>("delete_crypto_address", Mode::Inline, {"db", "id"}));
}

}  // namespace dorvane
