// Invoices: numbering, amounts, items, replacement and deletion with their side records, the list;
// invoice settings and payment addresses.
#include "commands/invoices.h"

#include <gtest/gtest.h>

#include "commands/invoice_numbering.h"
#include "commands/sales_fixture.h"
#include "records/json_writer.h"
#include "records/reply_reader.h"

namespace dorvane {
namespace {

using testing::error_of;
using testing::ok;
using testing::SalesDb;
using Rows = std::vector<std::string>;

// Builds an item whose missing values stay empty, so that the defaults under test come from the
// commands and not from here. The id comes last in the parameters, though it is first in the
// struct, because few tests give one.
InvoiceItemInput item(std::string description, std::optional<double> quantity = std::nullopt,
                      std::optional<double> unit_price = std::nullopt, std::optional<int32_t> sort_order = std::nullopt,
                      std::optional<std::string> id = std::nullopt) {
  return InvoiceItemInput{std::move(id), std::move(description), quantity, unit_price, sort_order};
}

class InvoicesTest : public ::testing::Test {
 protected:
  // Writes the row with plain SQL, so a test can store any number text, and no activity or sync
  // operation is recorded for it.
  void add_invoice_row(const std::string& id, const std::string& number, const std::string& workspace = "default") {
    s.exec("INSERT INTO invoices (id, invoice_number, created_by, workspace_id) VALUES ('" + id + "', '" + number +
           "', 'u1', '" + workspace + "')");
  }
  // Renders each line as description, quantity, unit price, amount and position, in the order the
  // command returns them. Numbers go through the JSON writer, so a whole quantity reads "1.0".
  Rows items_of(const std::string& invoice_id) {
    Rows out;
    for (const auto& i : ok(list_invoice_items(s.state, invoice_id)))
      out.push_back(i.description + "|" + to_json_text(i.quantity) + "|" + to_json_text(i.unit_price) + "|" +
                    to_json_text(i.amount) + "|" + std::to_string(i.sort_order));
    return out;
  }
  SalesDb s;
};

// --- numbering --------------------------------------------------------------------------------

TEST(InvoiceNumberParse, ReadsOnlyThePrefixAndASignedNumberOfAnyWidth) {
  // The result is decimal text and not an integer, which lets it hold values beyond 64 bits. An
  // empty optional means that the text is not a number of ours.
  struct Case {
    const char* text;
    std::optional<std::string> number;
  };
  // After the exact prefix "INV-" comes at most one sign and then ASCII digits up to the end.
  // Leading zeros and a plus are dropped and minus zero becomes "0": "INV--5" is the prefix
  // followed by -5, while "INV-+-5" has two signs and is refused.
  const Case cases[] = {
      {"INV-0042", "42"},
      {"INV-7", "7"},
      {"INV-+7", "7"},
      {"INV--5", "-5"},
      {"INV-0000", "0"},
      {"INV--0", "0"},
      {"INV-2147483648", "2147483648"},
      {"INV-9223372036854775807", "9223372036854775807"},
      {"INV--9223372036854775808", "-9223372036854775808"},
      {"INV-9223372036854775808", "9223372036854775808"},
      {"INV-000018446744073709551616", "18446744073709551616"},
      {"INV-", std::nullopt},
      {"INV-+", std::nullopt},
      {"INV-+-5", std::nullopt},
      {"INV--+5", std::nullopt},
      {"INV- 5", std::nullopt},
      {"INV-5 ", std::nullopt},
      {"INV-12abc", std::nullopt},
      {"inv-0050", std::nullopt},
      {"X-INV-99", std::nullopt},
      {"INV-١٢", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_invoice_number(c.text), c.number) << c.text;
}

TEST_F(InvoicesTest, TheNextNumberFollowsTheHighestStoredOne) {
  struct Case {
    std::vector<std::string> stored;
    const char* next;
  };
  // The next number is the highest value plus one, padded to four characters with the sign counted
  // in: 41 gives "0042", 9999 gives "10000", and -5 gives -4, written "-004". Comparing by value
  // matters for 9999 and 10000, where text order would pick 9999 and hand out 10000 a second time.
  // Texts that do not parse are passed over, so "inv-0900" does not raise the result.
  const std::vector<Case> cases = {
      {{}, "INV-0001"},
      {{"INV-0041"}, "INV-0042"},
      {{"INV-0003", "INV-0010", "INV-0007"}, "INV-0011"},
      {{"INV-9999"}, "INV-10000"},
      {{"INV-10000", "INV-9999"}, "INV-10001"},
      {{"INV-0005", "inv-0900", "INV-12abc", "Rechnung 77", "INV-", "INV-9x"}, "INV-0006"},
      {{"draft", "X-INV-99"}, "INV-0001"},
      {{"INV-2147483647"}, "INV-2147483648"},
      {{"INV-9223372036854775807"}, "INV-9223372036854775808"},
      // Past 64 bits the numbers still compare by value and go on counting: none comes twice.
      {{"INV-9223372036854775807", "INV-9223372036854775808"}, "INV-9223372036854775809"},
      {{"INV-18446744073709551615", "INV-9999"}, "INV-18446744073709551616"},
      {{"INV-99999999999999999999", "INV-100000000000000000000"}, "INV-100000000000000000001"},
      {{"INV--1"}, "INV-0000"},
      {{"INV--1000", "INV--999"}, "INV--998"},
      {{"INV--9223372036854775809"}, "INV--9223372036854775808"},
      {{"INV--5"}, "INV--004"},
      {{"INV--5", "INV-0002"}, "INV-0003"},
  };
  for (const auto& c : cases) {
    // Every case starts from an empty table, or the highest number of an earlier case would decide
    // this one.
    s.exec("DELETE FROM invoices");
    int n = 0;
    for (const auto& number : c.stored) {
      ++n;
      add_invoice_row("i" + std::to_string(n), number, n % 2 ? "w1" : "w2");  // every workspace counts
    }
    EXPECT_EQ(ok(get_next_invoice_number(s.state)), c.next) << ::testing::PrintToString(c.stored);
  }
}

// Creating an invoice uses the same numbering as the preview command, over all workspaces
// together: the row in w9 sets the start for w1 and for the default workspace.
TEST_F(InvoicesTest, CreatedInvoicesTakeConsecutiveNumbers) {
  add_invoice_row("old", "INV-0041", "w9");
  EXPECT_EQ(ok(create_invoice(s.state, {}, "u1", std::string("w1"))).invoice_number, "INV-0042");
  EXPECT_EQ(ok(create_invoice(s.state, {}, "u1", std::nullopt)).invoice_number, "INV-0043");
  EXPECT_EQ(ok(get_next_invoice_number(s.state)), "INV-0044");

  // Past the 64-bit range the numbers still follow each other.
  add_invoice_row("high", "INV-9223372036854775807", "w9");
  EXPECT_EQ(ok(create_invoice(s.state, {}, "u1", std::string("w1"))).invoice_number, "INV-9223372036854775808");
  EXPECT_EQ(ok(create_invoice(s.state, {}, "u1", std::string("w1"))).invoice_number, "INV-9223372036854775809");
}

// --- amounts and defaults ---------------------------------------------------------------------

TEST_F(InvoicesTest, AnEmptyInputStoresTheDefaults) {
  // Only the user is given. The invoice must still be complete, with one activity and one sync
  // operation beside it.
  Invoice i = ok(create_invoice(s.state, {}, "u1", std::nullopt));
  EXPECT_EQ(i.status, "draft");
  EXPECT_EQ(i.currency, "USD");
  EXPECT_EQ(i.subtotal, 0.0);
  EXPECT_EQ(i.tax_rate, 0.0);
  EXPECT_EQ(i.tax_amount, 0.0);
  EXPECT_EQ(i.total, 0.0);
  // The test fails if any one of these optional fields holds a value, even an empty text.
  EXPECT_FALSE(i.deal_id || i.company_id || i.contact_id || i.issue_date || i.due_date || i.paid_date || i.notes);
  // Both times come from one reading of the clock, which is why the expected operation below can
  // use created_at for updated_at as well.
  EXPECT_EQ(i.created_at, i.updated_at);
  EXPECT_EQ(s.one("SELECT workspace_id FROM invoices"), "default");
  EXPECT_EQ(s.row_count("invoice_items"), 0);
  EXPECT_EQ(s.rows("SELECT action, entity_type, entity_name, details, user_id FROM activities"),
            Rows{"created|invoice|INV-0001|NULL|u1"});
  auto ops = s.ops();
  ASSERT_EQ(ops.size(), 1u);
  // The expected text fixes the form of an INSERT: no list of changed fields (NULL), then all
  // stored columns as JSON with sorted keys, amounts always with a decimal point and empty columns
  // as null. The other devices build their row from this text.
  EXPECT_EQ(ops[0], "invoice|" + i.id + "|INSERT|NULL|{\"company_id\":null,\"contact_id\":null,\"created_at\":\"" +
                        i.created_at +
                        "\",\"created_by\":\"u1\",\"currency\":\"USD\",\"deal_id\":null,"
                        "\"due_date\":null,\"id\":\"" +
                        i.id +
                        "\",\"invoice_number\":\"INV-0001\",\"issue_date\":null,"
                        "\"notes\":null,\"paid_date\":null,\"status\":\"draft\",\"subtotal\":0.0,\"tax_amount\":0.0,"
                        "\"tax_rate\":0.0,\"total\":0.0,\"updated_at\":\"" +
                        i.created_at + "\",\"workspace_id\":\"default\"}");
}

TEST_F(InvoicesTest, TaxIsAPercentageOfTheSubtotalUnrounded) {
  struct Case {
    double rate, subtotal, tax, total;
  };
  // The rate is divided by 100 before it is multiplied. In doubles 7 / 100 * 100 gives
  // 7.000000000000001, where 7 * 100 / 100 would give exactly 7, so the first case notices a
  // change in the order of the arithmetic. Added to 100, the tiny excess is lost and the total is
  // 107.
  const Case cases[] = {{7, 100, 7.000000000000001, 107}, {7.5, 200, 15, 215}, {0, 99.5, 0, 99.5}};
  for (const auto& c : cases) {
    InvoiceInput in;
    in.tax_rate = c.rate;
    in.subtotal = c.subtotal;
    in.items = std::vector{item("line", 1, 1)};  // the items never enter the amounts
    Invoice i = ok(create_invoice(s.state, in, "u1", std::nullopt));
    EXPECT_EQ(i.tax_amount, c.tax) << c.rate;
    EXPECT_EQ(i.total, c.total) << c.rate;
    EXPECT_EQ(i.subtotal, c.subtotal);
    Json values = s.last_values();
    EXPECT_TRUE(values.contains("invoice_id"));  // the last operation is the item's
  }
  // The value in the table must be as unrounded as the one returned, so nothing is rounded on the
  // way into the database.
  EXPECT_EQ(s.one("SELECT tax_amount = 7.000000000000001 AND tax_amount > 7 FROM invoices WHERE tax_rate = 7"), "1");
}

TEST_F(InvoicesTest, LinksAreJoinedByNameAndUnknownLinksAreRefused) {
  // The company co1 and the contact ct1 are already in the test database; only the deal has to be
  // added.
  s.exec("INSERT INTO deals (id, name, created_by) VALUES ('d1', 'Big deal', 'u1')");
  InvoiceInput in;
  in.deal_id = "d1";
  in.company_id = "co1";
  in.contact_id = "ct1";
  in.notes = "Thanks";
  Invoice i = ok(create_invoice(s.state, in, "u1", std::nullopt));
  EXPECT_EQ(i.deal_name, "Big deal");
  EXPECT_EQ(i.company_name, "Acme");
  EXPECT_EQ(i.contact_name, "Bo Li");
  // Counted after the good create, so the comparison at the end shows just what the refused ones
  // left behind.
  const auto side_rows = s.side_rows();

  // Each round breaks one link only: the deal, the company, the contact, and last the user who
  // creates the invoice.
  for (int which = 0; which < 4; ++which) {
    InvoiceInput bad;
    std::string user = "u1";
    if (which == 0) bad.deal_id = "nope";
    if (which == 1) bad.company_id = "nope";
    if (which == 2) bad.contact_id = "nope";
    if (which == 3) user = "nobody";
    EXPECT_EQ(error_of(create_invoice(s.state, bad, user, std::nullopt)), "FOREIGN KEY constraint failed") << which;
  }
  EXPECT_EQ(s.row_count("invoices"), 1);
  // A refused create leaves no activity and no operation either, so other devices never hear of an
  // invoice that does not exist.
  EXPECT_EQ(s.side_rows(), side_rows);
}

// --- items ------------------------------------------------------------------------------------

TEST_F(InvoicesTest, ItemsTakeTheirDefaultsAndKeepTheirOrder) {
  InvoiceInput in;
  // A missing quantity counts as 1 and a missing price as 0. A missing position is the index in
  // the list, so "after given" gets 4 although the item before it asked for 5.
  in.items = std::vector{item("plain"), item("hours", 2.5, 10), item("free", 3), item("given", 1, 5, 5),
                         item("after given", 1, -2)};
  Invoice i = ok(create_invoice(s.state, in, "u1", std::nullopt));
  // The lines are listed by position, which puts "given" (5) behind "after given" (4). The amount
  // is quantity times price, 2.5 * 10 = 25, and a negative price is kept, as for a discount.
  EXPECT_EQ(items_of(i.id), (Rows{"plain|1.0|0.0|0.0|0", "hours|2.5|10.0|25.0|1", "free|3.0|0.0|0.0|2",
                                  "after given|1.0|-2.0|-2.0|4", "given|1.0|5.0|5.0|5"}));
  EXPECT_EQ(items_of("no such invoice"), Rows{});
  // One INSERT operation per item after the invoice's, each with its eight values: the item's
  // time among them, so every device stores the same row.
  auto ops = s.rows(
      "SELECT entity_type, field_values FROM sync_oplog WHERE entity_type = 'invoice_item' "
      "ORDER BY sequence_id LIMIT 1");
  auto id = s.one("SELECT id FROM invoice_items WHERE description = 'plain'");
  auto created = s.one("SELECT created_at FROM invoice_items WHERE description = 'plain'");
  EXPECT_EQ(ops,
            Rows{"invoice_item|{\"amount\":0.0,\"created_at\":\"" + created + "\",\"description\":\"plain\",\"id\":\"" +
                 id + "\",\"invoice_id\":\"" + i.id + "\",\"quantity\":1.0,\"sort_order\":0,\"unit_price\":0.0}"});
  // One operation for the invoice and five for its items.
  EXPECT_EQ(s.row_count("sync_oplog"), 6);
}

// An item id that is sent along is used as it is, and an empty text is treated like a missing id.
// Stored literally, the empty text could serve only one item, since ids are unique.
TEST_F(InvoicesTest, AGivenItemIdIsKeptOnCreateAndAnEmptyOneCountsAsNone) {
  InvoiceInput in;
  in.items = std::vector{item("kept", 1, 1, std::nullopt, "item-1"), item("empty id", 1, 1, std::nullopt, "")};
  Invoice i = ok(create_invoice(s.state, in, "u1", std::nullopt));
  auto ids = s.rows("SELECT id FROM invoice_items WHERE invoice_id = '" + i.id + "' ORDER BY sort_order");
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0], "item-1");
  // Generated ids have the 36 characters of a UUID in text form.
  EXPECT_EQ(ids[1].size(), 36u);
  EXPECT_EQ(s.one("SELECT COUNT(*) FROM sync_oplog WHERE entity_id = 'item-1'"), "1");
}

TEST_F(InvoicesTest, ACreateThatFailsOnAnItemLeavesNothingAndARetryMakesOneInvoice) {
  InvoiceInput in;
  // The second item repeats the id of the first, so the insert fails when the invoice and one item
  // have already been written. All of it has to be undone.
  in.items = std::vector{item("a", 1, 1, std::nullopt, "dup"), item("b", 1, 1, std::nullopt, "dup"), item("c")};
  EXPECT_NE(error_of(create_invoice(s.state, in, "u1", std::nullopt)).find("UNIQUE constraint failed"),
            std::string::npos);
  EXPECT_EQ(s.row_count("invoices") + s.row_count("invoice_items"), 0);
  EXPECT_EQ(s.side_rows(), 0);

  // Only the clash is removed and the same input is sent again, as someone would after seeing the
  // error.
  in.items->at(1).id.reset();
  Invoice i = ok(create_invoice(s.state, in, "u1", std::nullopt));
  // The failed attempt used up no number, because the next one is worked out from the stored rows.
  EXPECT_EQ(i.invoice_number, "INV-0001");
  EXPECT_EQ(s.row_count("invoices"), 1);
  EXPECT_EQ(s.row_count("invoice_items"), 3);
}

// --- update -----------------------------------------------------------------------------------

TEST_F(InvoicesTest, UpdateReplacesEveryFieldButLeavesItemsWithoutAList) {
  // Most fields get a value that is not the default, so a field that the update fails to reset
  // shows up below.
  InvoiceInput in;
  in.company_id = "co1";
  in.status = "sent";
  in.subtotal = 100;
  in.tax_rate = 10;
  in.currency = "EUR";
  in.due_date = "2030-01-01";
  in.items = std::vector{item("a"), item("b")};
  Invoice i = ok(create_invoice(s.state, in, "u1", std::string("w1")));
  const auto item_ids = s.rows("SELECT id FROM invoice_items ORDER BY sort_order");

  // An update is a full replacement: fields that are not given go back to their defaults. Only the
  // items differ, where a missing list means that they are left alone.
  InvoiceInput only_status;
  only_status.status = "paid";
  Invoice u = ok(update_invoice(s.state, i.id, only_status, "u1"));
  EXPECT_EQ(u.status, "paid");
  EXPECT_EQ(u.invoice_number, i.invoice_number);
  EXPECT_EQ(u.created_at, i.created_at);
  EXPECT_FALSE(u.company_id || u.due_date);
  EXPECT_EQ(u.currency, "USD");
  // None of the four can be negative here, so a sum of zero means that each of them is zero.
  EXPECT_EQ(u.subtotal + u.tax_rate + u.tax_amount + u.total, 0.0);
  EXPECT_EQ(s.rows("SELECT id FROM invoice_items ORDER BY sort_order"), item_ids);
  EXPECT_EQ(s.one("SELECT action || '|' || entity_name FROM activities ORDER BY rowid DESC LIMIT 1"),
            "updated|INV-0001");
  // Only the columns the update changed travel, with the keys it is routed by.
  EXPECT_EQ(s.ops().back(), "invoice|" + i.id +
                                "|UPDATE|[\"company_id\",\"status\",\"subtotal\",\"tax_rate\",\"tax_amount\","
                                "\"total\",\"currency\",\"due_date\"]|{\"company_id\":null,\"currency\":\"USD\","
                                "\"due_date\":null,\"id\":\"" +
                                i.id +
                                "\",\"status\":\"paid\",\"subtotal\":0.0,\"tax_amount\":0.0,\"tax_rate\":0.0,"
                                "\"total\":0.0,\"updated_at\":\"" +
                                u.updated_at + "\",\"workspace_id\":\"w1\"}");
}

TEST_F(InvoicesTest, UpdateWithItemsResavesThemUnderFreshIds) {
  InvoiceInput in;
  in.items = std::vector{item("a"), item("b")};
  Invoice i = ok(create_invoice(s.state, in, "u1", std::nullopt));
  // These ids are kept to compare with those after the update, which must not share a single one.
  const auto old_ids = s.rows("SELECT id FROM invoice_items ORDER BY sort_order");
  // The number of operations stands in for the last sequence_id, which works because the log of
  // this new database counts up from 1 without gaps.
  const auto ops_before = s.row_count("sync_oplog");

  // The editor sends the lines back with the ids it listed.
  InvoiceInput again;
  // Known lines come back with their old ids and the new line with an empty one. All three must
  // get fresh ids, since replacing the lines leaves tombstones for the old ones, and a line saved
  // under a deleted id could be taken for deleted on other devices.
  again.items = std::vector{item("a again", 2, 3, std::nullopt, old_ids[0]),
                            item("b again", 1, 1, std::nullopt, old_ids[1]), item("new", 1, 1, std::nullopt, "")};
  ok(update_invoice(s.state, i.id, again, "u1"));
  EXPECT_EQ(items_of(i.id), (Rows{"a again|2.0|3.0|6.0|0", "b again|1.0|1.0|1.0|1", "new|1.0|1.0|1.0|2"}));
  const auto new_ids = s.rows("SELECT id FROM invoice_items ORDER BY sort_order");
  for (const auto& id : new_ids) {
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(std::count(old_ids.begin(), old_ids.end(), id), 0) << id;
    EXPECT_EQ(s.one("SELECT COUNT(*) FROM sync_tombstones WHERE entity_id = '" + id + "'"), "0");
  }
  // A DELETE for each old line, an INSERT for each new one. The invoice's own columns are as they
  // were, so its UPDATE, if any, carries only a new updated_at.
  const std::string after = " WHERE sequence_id > " + std::to_string(ops_before);
  EXPECT_EQ(
      s.one("SELECT COUNT(*) FROM sync_oplog" + after + " AND entity_type = 'invoice' AND changed_fields <> '[]'"),
      "0");
  auto ops = s.rows("SELECT entity_type, entity_id, op_type FROM sync_oplog" + after +
                    " AND entity_type = 'invoice_item' ORDER BY sequence_id");
  // All deletions are logged before the first insertion, and the insertions follow the order of
  // the list.
  EXPECT_EQ(ops, (Rows{"invoice_item|" + old_ids[0] + "|DELETE", "invoice_item|" + old_ids[1] + "|DELETE",
                       "invoice_item|" + new_ids[0] + "|INSERT", "invoice_item|" + new_ids[1] + "|INSERT",
                       "invoice_item|" + new_ids[2] + "|INSERT"}));
  // The tombstones are read in order of their ids, which are random, so the expected order is
  // worked out with min and max.
  EXPECT_EQ(
      s.rows("SELECT entity_type, entity_id FROM sync_tombstones ORDER BY entity_id"),
      (Rows{"invoice_item|" + std::min(old_ids[0], old_ids[1]), "invoice_item|" + std::max(old_ids[0], old_ids[1])}));

  // An empty list removes every line.
  InvoiceInput none;
  // A list that is present but empty is not the same as no list: this one removes the lines, while
  // a missing list keeps them.
  none.items = std::vector<InvoiceItemInput>{};
  ok(update_invoice(s.state, i.id, none, "u1"));
  EXPECT_EQ(items_of(i.id), Rows{});
  // Two tombstones from the first update and three from this one.
  EXPECT_EQ(s.row_count("sync_tombstones"), 5);
}

// The two commands treat an unknown id differently: an update reports that no row was found, and a
// delete succeeds without doing anything. Neither may leave an activity, an operation or an item
// behind.
TEST_F(InvoicesTest, UpdateOrDeleteOfAnUnknownIdWritesNothing) {
  InvoiceInput in;
  in.items = std::vector{item("a")};
  EXPECT_EQ(error_of(update_invoice(s.state, "missing", in, "u1")), "Query returned no rows");
  EXPECT_TRUE(delete_invoice(s.state, "missing", "u1").ok());
  EXPECT_EQ(s.side_rows(), 0);
  EXPECT_EQ(s.row_count("invoice_items"), 0);
}

// --- delete and list --------------------------------------------------------------------------

TEST_F(InvoicesTest, DeleteRemovesTheItemsAndTheInvoiceEachWithATombstone) {
  InvoiceInput in;
  in.items = std::vector{item("a"), item("b"), item("c")};
  Invoice i = ok(create_invoice(s.state, in, "u1", std::string("w1")));
  // The second invoice has the same lines and must come through the delete of the first untouched.
  Invoice other = ok(create_invoice(s.state, in, "u1", std::string("w1")));
  const auto ops_before = s.row_count("sync_oplog");
  const auto item_ids = s.rows("SELECT id FROM invoice_items WHERE invoice_id = '" + i.id + "' ORDER BY sort_order");

  ok(delete_invoice(s.state, i.id, "u1"));
  EXPECT_EQ(s.rows("SELECT id FROM invoices"), Rows{other.id});
  // The three items that are left belong to the other invoice.
  EXPECT_EQ(s.row_count("invoice_items"), 3);
  auto ops = s.rows("SELECT entity_type, entity_id, op_type FROM sync_oplog WHERE sequence_id > " +
                    std::to_string(ops_before) + " ORDER BY sequence_id");
  // The items are deleted before the invoice and each is logged on its own. This way a device that
  // replays the operations in order never holds a line whose invoice is already gone.
  EXPECT_EQ(ops, (Rows{"invoice_item|" + item_ids[0] + "|DELETE", "invoice_item|" + item_ids[1] + "|DELETE",
                       "invoice_item|" + item_ids[2] + "|DELETE", "invoice|" + i.id + "|DELETE"}));
  // One tombstone for each of the three items and one for the invoice.
  EXPECT_EQ(s.row_count("sync_tombstones"), 4);
  EXPECT_EQ(s.one("SELECT action || '|' || entity_name FROM activities ORDER BY rowid DESC LIMIT 1"),
            "deleted|INV-0001");
  EXPECT_EQ(error_of(get_invoice(s.state, i.id)), "Query returned no rows");
}

TEST_F(InvoicesTest, ListFiltersByEveryGivenValueNewestFirst) {
  s.exec("INSERT INTO deals (id, name, created_by) VALUES ('d1', 'n', 'u1')");
  // The rows are inserted out of date order (b is the newest, then c, then a), so neither the
  // insertion order nor the ids can pass for the expected sorting.
  s.exec(
      "INSERT INTO invoices (id, invoice_number, status, deal_id, workspace_id, created_by, created_at) VALUES "
      "('a', 'INV-0001', 'draft', 'd1', 'w1', 'u1', '2024-01-01 00:00:00'),"
      "('b', 'INV-0002', '', 'd1', 'w2', 'u1', '2024-01-03 00:00:00'),"
      "('c', 'INV-0003', 'paid', NULL, 'w1', 'u1', '2024-01-02 00:00:00')");
  // Runs the list command with the given filters, parses the JSON text it replies with and keeps
  // just the ids in their order.
  auto ids = [&](std::optional<std::string> status, std::optional<std::string> deal, std::optional<std::string> ws) {
    Rows out;
    for (const auto& i : ok(read_reply<std::vector<Invoice>>(ok(list_invoices(s.state, status, deal, ws)).text)))
      out.push_back(i.id);
    return out;
  };
  EXPECT_EQ(ids(std::nullopt, std::nullopt, std::nullopt), (Rows{"b", "c", "a"}));
  // An empty text is a filter like any other and finds the row whose status is empty. Only a
  // missing value turns the filter off.
  EXPECT_EQ(ids(std::string(""), std::nullopt, std::nullopt), Rows{"b"});
  EXPECT_EQ(ids(std::nullopt, std::string("d1"), std::string("w1")), Rows{"a"});
  EXPECT_EQ(ids(std::nullopt, std::nullopt, std::string("w1")), (Rows{"c", "a"}));
  // Filters are combined with "and": c is paid and a and b belong to d1, but no row is both.
  EXPECT_EQ(ids(std::string("paid"), std::string("d1"), std::nullopt), Rows{});
}

// --- settings ---------------------------------------------------------------------------------

TEST_F(InvoicesTest, SettingsAreCreatedOnFirstReadWithTheirDefaults) {
  // Reading is what creates the row here. The second read below must find that row and return the
  // same id, not make another.
  InvoiceSettings first = ok(get_invoice_settings(s.state, "w1"));
  EXPECT_EQ(first.workspace_id, "w1");
  EXPECT_EQ(first.default_currency, "USD");
  EXPECT_EQ(first.default_tax_rate, 0.0);
  EXPECT_EQ(first.account_type, "Checking");
  EXPECT_FALSE(first.company_name || first.logo_data || first.notes_template);
  // The rate has to appear as 0.0 and not 0 in the JSON, as amounts do elsewhere.
  EXPECT_NE(to_json_text(first).find("\"default_tax_rate\":0.0,"), std::string::npos);
  EXPECT_EQ(ok(get_invoice_settings(s.state, "w1")).id, first.id);
  EXPECT_EQ(s.row_count("invoice_settings"), 1);
  // Settings are not synced and not reported as an activity, whether they are read or saved.
  EXPECT_EQ(s.side_rows(), 0);
}

TEST_F(InvoicesTest, ASettingsRowThatCannotBeReadIsAnErrorNotASecondRow) {
  // A null currency cannot be read into a plain text field. If that failure were taken for "no
  // settings yet", the command would go on to insert defaults beside the existing row.
  s.exec("INSERT INTO invoice_settings (id, workspace_id, default_currency) VALUES ('x', 'w1', NULL)");
  EXPECT_NE(error_of(get_invoice_settings(s.state, "w1")).find("Invalid column type Null"), std::string::npos);
  EXPECT_EQ(s.row_count("invoice_settings"), 1);
}

// A save writes the whole row from the JSON it gets, so a key left out by a later save does not
// keep its earlier value: "Savings" from the first case is NULL after the second.
TEST_F(InvoicesTest, SavingSettingsWritesEveryKeyFromWhatIsGiven) {
  struct Case {
    Json settings;
    std::string stored;  // company_name|default_currency|default_tax_rate|account_type|bank_name
  };
  // A value of the wrong type counts as missing. The text "8" gives the rate 0.0, the number 3
  // gives the currency USD, and a name of 5 becomes NULL. An empty text is a valid name and stays
  // empty. Settings that are null or an array are taken as if no key had been given.
  const Case cases[] = {
      {{{"company_name", "Acme"}, {"default_tax_rate", 8}, {"bank_name", "B"}, {"account_type", "Savings"}},
       "Acme|USD|8.0|Savings|B"},
      {{{"company_name", ""}, {"default_tax_rate", "8"}, {"default_currency", "EUR"}}, "|EUR|0.0|NULL|NULL"},
      {{{"company_name", 5}, {"default_tax_rate", 7.25}, {"default_currency", 3}, {"bank_name", nullptr}},
       "NULL|USD|7.25|NULL|NULL"},
      {nullptr, "NULL|USD|0.0|NULL|NULL"},
      {Json::array({"Acme"}), "NULL|USD|0.0|NULL|NULL"},
  };
  std::string id;
  for (const auto& c : cases) {
    ok(save_invoice_settings(s.state, "w1", c.settings));
    EXPECT_EQ(
        s.one("SELECT COALESCE(company_name, 'NULL') || '|' || default_currency || '|' || default_tax_rate || "
              "'|' || COALESCE(account_type, 'NULL') || '|' || COALESCE(bank_name, 'NULL') FROM invoice_settings"),
        c.stored)
        << c.settings.dump();
    // The first save inserts the row, the later ones update it.
    auto now_id = s.one("SELECT id FROM invoice_settings");
    // The id from the first round is remembered and each later round must find it again.
    if (id.empty()) id = now_id;
    EXPECT_EQ(now_id, id);
  }
  EXPECT_EQ(s.row_count("invoice_settings"), 1);
  // The default "Checking" belongs to the row made by the first read. A save without an account
  // type stores none, and reading afterwards does not fill it in again.
  EXPECT_FALSE(ok(get_invoice_settings(s.state, "w1")).account_type);
  EXPECT_EQ(ok(get_invoice_settings(s.state, "w1")).id, id);
  EXPECT_EQ(s.side_rows(), 0);
}

// --- payment addresses ------------------------------------------------------------------------

TEST_F(InvoicesTest, PaymentAddressesArePlacedAfterTheWorkspacesHighest) {
  auto add = [&](const std::string& ws, const std::string& address, std::optional<std::string> label = std::nullopt) {
    return ok(add_crypto_address(s.state, ws, "BTC", address, label));
  };
  CryptoAddress a = add("w1", "addr-a", std::string("cold"));
  // Positions start at 1 and are counted for each workspace on its own, as the address in w2 shows
  // below.
  EXPECT_EQ(a.sort_order, 1);
  EXPECT_EQ(a.label, "cold");
  CryptoAddress b = add("w1", "addr-b");
  EXPECT_EQ(b.sort_order, 2);
  EXPECT_FALSE(b.label);
  EXPECT_EQ(add("w2", "addr-x").sort_order, 1);
  EXPECT_EQ(add("w1", "addr-c").sort_order, 3);
  ok(delete_crypto_address(s.state, b.id));
  // The new position is the highest one plus one, so the gap left at 2 is not filled: with 1 and 3
  // stored, the next is 4.
  EXPECT_EQ(add("w1", "addr-d").sort_order, 4);
  // Deleting an address that does not exist is not an error.
  ok(delete_crypto_address(s.state, "no such address"));

  Rows listed;
  for (const auto& c : ok(list_crypto_addresses(s.state, "w1")))
    listed.push_back(c.address + "|" + std::to_string(c.sort_order) + "|" + c.label.value_or("NULL"));
  EXPECT_EQ(listed, (Rows{"addr-a|1|cold", "addr-c|3|NULL", "addr-d|4|NULL"}));
  // The fallback in the query would show a kept row as NULL or its label, so "<no row>" proves
  // that the row itself is gone and not merely hidden from the list.
  EXPECT_EQ(s.one("SELECT COALESCE(label, 'NULL') FROM crypto_addresses WHERE id = '" + b.id + "'"), "<no row>");
  EXPECT_EQ(s.side_rows(), 0);

  // A highest position without a successor in 32 bits starts again at 1.
  s.exec("UPDATE crypto_addresses SET sort_order = 2147483647 WHERE workspace_id = 'w2'");
  // The highest value an int32_t can hold is 2147483647, and adding one to it would not fit the
  // sort_order that is returned.
  EXPECT_EQ(add("w2", "addr-y").sort_order, 1);
}

}  // namespace
}  // namespace dorvane
