// The one road of a synced write: a write whose change-log operation, version rows, search row or
// activity row cannot be written leaves nothing, nor does one whose operation could never be
// pushed, and a write whose amounts are not finite numbers or too large for any sum is refused
// before anything is stored.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string_view>
#include <vector>

#include "commands/deals.h"
#include "commands/invoices.h"
#include "commands/products.h"
#include "commands/sales_fixture.h"
#include "support/main_db.h"

namespace dorvane {
namespace {

using nlohmann::json;
using testing::error_of;
using testing::SalesDb;

// Every synced table a command writes and the side tables beside them, as one text.
std::string everything(SalesDb& s) {
  // Each row becomes one line led by its table's name, so equal rows of two tables cannot be
  // confused. Comparing two such texts shows a row added, removed or changed in any listed table
  // without naming the columns. A table left out of this list would go unwatched.
  std::string out;
  for (const char* table : {"contacts", "companies", "contact_phones", "deals", "tasks", "notes", "calendar_events",
                            "invoices", "invoice_items", "products", "team_members", "task_lists", "task_statuses",
                            "activities", "search_index", "sync_oplog", "sync_field_versions", "sync_tombstones"}) {
    for (const auto& row : s.rows(std::string("SELECT * FROM ") + table)) out += std::string(table) + ":" + row + "\n";
  }
  return out;
}

// Makes every write to one side table fail with `message`, and takes that back again.
struct SideTable {
  char letter;  // how the cases below say that a write writes this table
  const char* name;
  // Both are batches of SQL. The second must undo exactly what the first made, down to the names.
  std::string plant;
  std::string lift;
};

// A trigger in SQLite serves a single event, so the table gets three, named like
// refuse_INSERT_sync_oplog. RAISE(ABORT) undoes the statement and hands the message on as the
// error text, which is what the test compares. The triggers fire for each row, so an UPDATE or
// DELETE that touches no row passes. The message is put between single quotes as it is and must
// contain none.
std::string refusing_triggers(const std::string& table, const std::string& message) {
  std::string sql;
  for (const char* event : {"INSERT", "UPDATE", "DELETE"})
    sql += std::string("CREATE TRIGGER refuse_") + event + "_" + table + " BEFORE " + event + " ON " + table +
           " BEGIN SELECT RAISE(ABORT, '" + message + "'); END;";
  return sql;
}

// Builds the names the same way as refusing_triggers; a change to the pattern has to be made in
// both.
std::string lifted_triggers(const std::string& table) {
  std::string sql;
  for (const char* event : {"INSERT", "UPDATE", "DELETE"})
    sql += std::string("DROP TRIGGER refuse_") + event + "_" + table + ";";
  return sql;
}

// The letters must agree with those in the cases' `writes`, or a case is skipped without notice.
// While the view stands in for the search table, reading search_index still gives the kept rows,
// so everything() works as before. Only INSERT and DELETE raise "refused" there; an UPDATE of the
// view would fail with SQLite's own message.
std::vector<SideTable> side_tables() {
  return {
      {'l', "change log", refusing_triggers("sync_oplog", "refused"), lifted_triggers("sync_oplog")},
      {'v', "version rows", refusing_triggers("sync_field_versions", "refused"),
       lifted_triggers("sync_field_versions")},
      {'a', "activity", refusing_triggers("activities", "refused"), lifted_triggers("activities")},
      // The full-text table takes no trigger: a view stands in its place whose every write fails.
      {'s', "search",
       "ALTER TABLE search_index RENAME TO search_index_kept;"
       "CREATE VIEW search_index AS SELECT * FROM search_index_kept;"
       "CREATE TRIGGER refuse_search_insert INSTEAD OF INSERT ON search_index BEGIN SELECT RAISE(ABORT, 'refused'); "
       "END;"
       "CREATE TRIGGER refuse_search_delete INSTEAD OF DELETE ON search_index BEGIN SELECT RAISE(ABORT, 'refused'); "
       "END;",
       "DROP VIEW search_index; ALTER TABLE search_index_kept RENAME TO search_index;"},
  };
}

// For each side table in turn, one record of every kind is created while all writes still work.
// Then that side table is made to fail, and every command said to write it must answer with the
// planted message and leave the database as it was. This shows that the record and its side rows
// are written in one transaction.
TEST(WriteRoad, AWriteWhoseSideWriteFailsIsRefusedAndLeavesEveryTableAsItWas) {
  struct Case {
    const char* command;
    json args;
    const char* writes;  // the side tables it writes: l(og), v(ersions), s(earch), a(ctivity)
  };
  for (const SideTable& side : side_tables()) {
    SCOPED_TRACE(side.name);
    // Each side table gets a new database, so nothing of one round can affect the next.
    SalesDb s;
    // Serves the create commands that take data, a user and a workspace together and answer with
    // an object holding the id. The others are called directly below, because their arguments or
    // answers have another shape.
    auto make = [&](const char* command, json data) {
      return s.ok(command, {{"data", data}, {"userId", "u1"}, {"workspaceId", "w1"}})["id"].get<std::string>();
    };
    const std::string contact = make("create_contact", {{"first_name", "Ann"}, {"last_name", "Lee"}});
    // The innermost braces are a key and its value, the next pair makes them an object, and the
    // outermost makes a list of that one object. The answer is a list too, so the id is taken from
    // its first entry.
    const std::string phone = s.ok("save_contact_phones",
                                   {{"contactId", contact}, {"phones", {{{"phone_number", "+1 555"}}}}})[0]["id"];
    const std::string company = make("create_company", {{"name", "Acme 2"}});
    const std::string task = make("create_task", {{"title", "Call"}});
    const std::string note = make("create_note", {{"title", "T"}, {"body", "b"}});
    const std::string deal = make("create_deal", {{"name", "Pilot"}});
    const std::string event = make("create_event", {{"title", "Demo"}, {"start_time", "1"}, {"end_time", "2"}});
    const std::string invoice = make("create_invoice", {{"items", {{{"description", "a"}}}}});
    const std::string member = s.ok("create_team_member",
                                    {{"data", {{"display_name", "Cy 2"}}}, {"userId", "u1"}})["id"];
    const std::string product = s.ok("create_product", {{"data", {{"name", "Kit"}}}, {"workspaceId", "w1"}})["id"];
    const std::string list = s.ok("create_task_list",
                                  {{"workspaceId", "w1"}, {"data", {{"name", "Board"}}}, {"userId", "u1"}})["id"];
    const std::string status = s.ok(
        "create_task_status",
        {{"workspaceId", "w1"}, {"name", "Review"}, {"color", "#fff"}, {"groupName", "started"}})["id"];
    // The failure is planted only now, because the setup above writes the side tables itself.
    s.exec(side.plant);
    // Taken after planting, so that the comparisons below differ only by what a command has left
    // behind.
    const std::string before = everything(s);

    // The cases share their records: delete_contact comes before the phone cases for the same
    // contact, which works only because each refused write is fully undone. The phone cases send a
    // row without an id, a row with a stored id and an empty list, so adding, changing and
    // clearing are each tried. A case for a new command needs the exact letters: one too many
    // makes it succeed where "refused" is expected, one too few leaves a table untried.
    const Case cases[] = {
        {"create_contact", {{"data", {{"first_name", "Bo"}, {"last_name", "Li"}}}, {"userId", "u1"}}, "lvsa"},
        {"update_contact",
         {{"id", contact}, {"data", {{"first_name", "Ann"}, {"last_name", "Berg"}}}, {"userId", "u1"}},
         "lvsa"},
        {"delete_contact", {{"id", contact}, {"userId", "u1"}}, "lvsa"},
        {"save_contact_phones", {{"contactId", contact}, {"phones", {{{"phone_number", "+1 556"}}}}}, "lv"},
        {"save_contact_phones",
         {{"contactId", contact}, {"phones", {{{"id", phone}, {"phone_number", "+1 557"}}}}},
         "lv"},
        {"save_contact_phones", {{"contactId", contact}, {"phones", json::array()}}, "lv"},
        {"create_company", {{"data", {{"name", "Acme 3"}}}, {"userId", "u1"}}, "lvsa"},
        {"update_company", {{"id", company}, {"data", {{"name", "Acme 4"}}}, {"userId", "u1"}}, "lvsa"},
        {"delete_company", {{"id", company}, {"userId", "u1"}}, "lvsa"},
        {"create_task", {{"data", {{"title", "Write"}}}, {"userId", "u1"}}, "lvsa"},
        {"update_task", {{"id", task}, {"data", {{"title", "Call back"}}}, {"userId", "u1"}}, "lvsa"},
        {"complete_task", {{"id", task}, {"userId", "u1"}}, "lvsa"},
        {"reorder_task", {{"id", task}, {"sortOrder", 3}}, "lvs"},
        {"delete_task", {{"id", task}, {"userId", "u1"}}, "lvsa"},
        {"create_note", {{"data", {{"title", "N"}, {"body", "b"}}}, {"userId", "u1"}}, "lvsa"},
        {"update_note", {{"id", note}, {"data", {{"title", "T2"}, {"body", "b"}}}, {"userId", "u1"}}, "lvsa"},
        {"delete_note", {{"id", note}, {"userId", "u1"}}, "lvsa"},
        {"create_deal", {{"data", {{"name", "Next"}}}, {"userId", "u1"}}, "lvsa"},
        {"update_deal", {{"id", deal}, {"data", {{"name", "Pilot 2"}}}, {"userId", "u1"}}, "lvsa"},
        {"update_deal_stage", {{"id", deal}, {"newStage", "won"}, {"userId", "u1"}}, "lvsa"},
        {"close_deal_won", {{"id", deal}, {"userId", "u1"}}, "lvsa"},
        {"delete_deal", {{"id", deal}, {"userId", "u1"}}, "lvsa"},
        {"create_event",
         {{"data", {{"title", "Demo 2"}, {"start_time", "1"}, {"end_time", "2"}}}, {"userId", "u1"}},
         "lv"},
        {"update_event",
         {{"id", event}, {"data", {{"title", "Demo 3"}, {"start_time", "1"}, {"end_time", "2"}}}, {"userId", "u1"}},
         "lv"},
        {"delete_event", {{"id", event}}, "lv"},
        {"create_invoice",
         {{"data", {{"subtotal", 10}, {"items", {{{"description", "b"}}}}}}, {"userId", "u1"}},
         "lva"},
        {"update_invoice",
         {{"id", invoice}, {"data", {{"status", "paid"}, {"items", {{{"description", "c"}}}}}}, {"userId", "u1"}},
         "lva"},
        {"delete_invoice", {{"id", invoice}, {"userId", "u1"}}, "lva"},
        {"create_product", {{"data", {{"name", "Kit 3"}}}, {"workspaceId", "w1"}}, "lv"},
        {"update_product", {{"id", product}, {"data", {{"name", "Kit 2"}}}}, "lv"},
        {"delete_product", {{"id", product}}, "lv"},
        {"create_team_member", {{"data", {{"display_name", "Dee"}}}, {"userId", "u1"}}, "lva"},
        {"update_team_member", {{"id", member}, {"data", {{"display_name", "Cy 3"}}}, {"userId", "u1"}}, "lva"},
        {"delete_team_member", {{"id", member}, {"userId", "u1"}}, "lva"},
        {"create_task_list", {{"workspaceId", "w1"}, {"data", {{"name", "Board 2"}}}, {"userId", "u1"}}, "lv"},
        {"delete_task_list", {{"id", list}}, "lv"},
        {"create_task_status",
         {{"workspaceId", "w1"}, {"name", "QA"}, {"color", "#000"}, {"groupName", "started"}},
         "lv"},
        {"update_task_status", {{"id", status}, {"name", "Reviewed"}}, "lv"},
        {"delete_task_status", {{"id", status}}, "lv"},
    };
    for (const auto& c : cases) {
      // With the search table failing, for example, create_event ("lv") is passed over: it would
      // succeed and change the tables for all later cases.
      if (std::string_view(c.writes).find(side.letter) == std::string_view::npos) continue;
      EXPECT_EQ(s.error(c.command, c.args), "refused") << c.command << " " << c.args;
      // Compared after every case and not once at the end, so that the message names the command
      // that left something.
      EXPECT_EQ(everything(s), before) << c.command << " " << c.args;
    }
    s.exec(side.lift);
  }
}

TEST(WriteRoad, AWriteWhoseOperationCouldNotBePushedIsRefusedAndNothingIsStored) {
  // 13 MiB of text is over 16 MiB once sealed and written as base64: no push could carry it.
  SalesDb s;
  s.exec("INSERT INTO workspace_keys (workspace_id, key_b64) VALUES ('w1', 'k')");
  // The small note shows that the command works with an ordinary body, and it gives update_note a
  // stored row to work on.
  const std::string note = s.ok(
      "create_note", {{"data", {{"title", "Small"}, {"body", "b"}}}, {"userId", "u1"}, {"workspaceId", "w1"}})["id"];
  const std::string before = everything(s);
  // 13 MiB are 13,631,488 bytes, by themselves below the limit. Base64 adds a third, which makes
  // about 17.3 MiB, so the refusal depends on measuring the encoded size and not the plain text.
  const std::string body(13u << 20, 'x');
  const std::string refused = "This record is too large to sync: its change, sealed, would be larger than 16 MiB";
  EXPECT_EQ(
      s.error("create_note", {{"data", {{"title", "Big"}, {"body", body}}}, {"userId", "u1"}, {"workspaceId", "w1"}}),
      refused);
  // The stored note is small and only the new body is large, so the size of the change has to be
  // checked on updates too.
  EXPECT_EQ(s.error("update_note", {{"id", note}, {"data", {{"title", "Small"}, {"body", body}}}, {"userId", "u1"}}),
            refused);
  // The same limit holds for a phone row, so the check is not tied to notes.
  EXPECT_EQ(s.error("save_contact_phones", {{"contactId", "ct1"}, {"phones", {{{"phone_number", body}}}}}), refused);
  EXPECT_EQ(everything(s), before);
  EXPECT_EQ(s.ok("get_unsynced_ops", json::object()).size(), 1u);  // the small note's INSERT only
}

// Calls the command functions directly with typed input, since JSON has no way to write infinity
// or not-a-number.
TEST(WriteRoad, AmountsThatAreNotFiniteOrTooLargeForAnySumAreRefused) {
  SalesDb s;
  const double inf = std::numeric_limits<double>::infinity();
  // Every ordered comparison with this value is false, so a check for "greater than the limit"
  // alone would let it through.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // An empty optional stands for a field that was not sent; the update part below uses that to
  // store an invoice without a tax rate.
  auto invoice = [](std::optional<double> subtotal, std::optional<double> tax_rate) {
    InvoiceInput input;
    input.subtotal = subtotal;
    input.tax_rate = tax_rate;
    return input;
  };
  // Leaves the subtotal alone, so that only the item's quantity, price or their product can be the
  // cause of a refusal.
  auto invoice_with_item = [](double quantity, double unit_price) {
    InvoiceInput input;
    input.items = std::vector{InvoiceItemInput{std::nullopt, "a", quantity, unit_price, std::nullopt}};
    return input;
  };
  // The name is filled in so that the amount is the only thing to object to; the product helper
  // does the same for the price.
  auto deal = [](double amount) {
    DealInput input;
    input.name = "Pilot";
    input.amount = amount;
    return input;
  };
  auto product = [](double price) {
    ProductInput input;
    input.name = "Kit";
    input.price = price;
    return input;
  };
  struct Case {
    const char* name;
    // The write is wrapped in a function and so runs only in the loop below, where its answer can
    // be reported under the case's name.
    std::function<std::string()> error_of_write;
    const char* error;
  };
  // An amount may be at most 1e15 in size, and the sign does not matter: -2e15 is refused like
  // 1e308. Derived amounts are held to the same limit: 9e14 with 20 percent tax gives a total of
  // 1.08e15, and 1e8 pieces at 1e8 give 1e16, though each input alone would pass. Infinity is
  // reported as not finite rather than too large, so that check comes first. The error names the
  // field at fault.
  const Case cases[] = {
      // 1e308 is finite, the total with its tax is not.
      {"invoice total overflows",
       [&] { return error_of(create_invoice(s.state, invoice(1e308, 100), "u1", std::nullopt)); },
       "subtotal is too large"},
      {"invoice tax rate not a number",
       [&] { return error_of(create_invoice(s.state, invoice(1, nan), "u1", std::nullopt)); },
       "tax_rate is not a finite number"},
      {"invoice subtotal past the limit",
       [&] { return error_of(create_invoice(s.state, invoice(1e15 + 1e3, 0), "u1", std::nullopt)); },
       "subtotal is too large"},
      {"invoice total past the limit",
       [&] { return error_of(create_invoice(s.state, invoice(9e14, 20), "u1", std::nullopt)); }, "total is too large"},
      {"item quantity infinite",
       [&] { return error_of(create_invoice(s.state, invoice_with_item(inf, 2), "u1", std::nullopt)); },
       "quantity is not a finite number"},
      {"item amount past the limit",
       [&] { return error_of(create_invoice(s.state, invoice_with_item(1e8, 1e8), "u1", std::nullopt)); },
       "amount is too large"},
      {"deal amount infinite", [&] { return error_of(create_deal(s.state, deal(inf), "u1", std::nullopt)); },
       "amount is not a finite number"},
      {"deal amount past the limit", [&] { return error_of(create_deal(s.state, deal(1e308), "u1", std::nullopt)); },
       "amount is too large"},
      {"deal amount past the limit below zero",
       [&] { return error_of(create_deal(s.state, deal(-2e15), "u1", std::nullopt)); }, "amount is too large"},
      {"product price infinite", [&] { return error_of(create_product(s.state, product(-inf), "w1")); },
       "price is not a finite number"},
      {"product price past the limit", [&] { return error_of(create_product(s.state, product(1e16), "w1")); },
       "price is too large"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error_of_write(), c.error) << c.name;
  // Counts cannot be negative, so a sum of zero means that each of the four tables is empty.
  EXPECT_EQ(s.row_count("invoices") + s.row_count("invoice_items") + s.row_count("deals") + s.row_count("products"), 0);
  EXPECT_EQ(s.side_rows(), 0);

  // At the limit the amounts are kept, and a stage's total of many of them stays a number.
  for (int i = 0; i < 3; ++i) testing::ok(create_deal(s.state, deal(1e15), "u1", std::nullopt));
  // The limit applies to each amount and not to their sum: three deals of 1e15 give 3e15, which a
  // double holds exactly.
  EXPECT_EQ(s.ok("get_pipeline_summary", json::object())[0]["total_amount"], 3e15);

  // An update is refused the same way and leaves the stored values.
  Invoice stored = testing::ok(create_invoice(s.state, invoice(10, std::nullopt), "u1", std::nullopt));
  Deal stored_deal = testing::ok(create_deal(s.state, deal(5), "u1", std::nullopt));
  // Counted after the two stored records were created, so that any further operation can only come
  // from the refused updates.
  const auto ops = s.row_count("sync_oplog");
  EXPECT_EQ(error_of(update_invoice(s.state, stored.id, invoice(1e308, 100), "u1")), "subtotal is too large");
  EXPECT_EQ(error_of(update_deal(s.state, stored_deal.id, deal(nan), "u1")), "amount is not a finite number");
  EXPECT_EQ(error_of(update_deal(s.state, stored_deal.id, deal(1e300), "u1")), "amount is too large");
  // Without a tax rate the total equals the subtotal. No condition is needed, because the refused
  // invoices left no rows; the deals are looked up by id, since the three large ones are stored
  // beside this one.
  EXPECT_EQ(s.rows("SELECT subtotal, total FROM invoices"), (std::vector<std::string>{"10.0|10.0"}));
  EXPECT_EQ(s.one("SELECT amount FROM deals WHERE id = '" + stored_deal.id + "'"), "5.0");
  EXPECT_EQ(s.row_count("sync_oplog"), ops);
}

}  // namespace
}  // namespace dorvane
