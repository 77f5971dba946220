// The one road of a synced write: a write whose change-log operation cannot be appended leaves
// nothing, and a write whose amounts are not finite numbers is refused before anything is stored.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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
  std::string out;
  for (const char* table :
       {"contacts", "companies", "deals", "tasks", "notes", "calendar_events", "invoices", "invoice_items", "products",
        "team_members", "activities", "search_index", "sync_oplog", "sync_tombstones"}) {
    for (const auto& row : s.rows(std::string("SELECT * FROM ") + table)) out += std::string(table) + ":" + row + "\n";
  }
  return out;
}

TEST(WriteRoad, AWriteWhoseChangeLogAppendFailsLeavesNothing) {
  struct Case {
    const char* command;
    json args;
  };
  SalesDb s;
  auto make = [&](const char* command, json data) {
    return s.ok(command, {{"data", data}, {"userId", "u1"}, {"workspaceId", "w1"}})["id"].get<std::string>();
  };
  const std::string contact = make("create_contact", {{"first_name", "Ann"}, {"last_name", "Lee"}});
  const std::string task = make("create_task", {{"title", "Call"}});
  const std::string note = make("create_note", {{"title", "T"}, {"body", "b"}});
  const std::string deal = make("create_deal", {{"name", "Pilot"}});
  const std::string invoice = make("create_invoice", {{"items", {{{"description", "a"}}}}});
  const std::string member = s.ok("create_team_member", {{"data", {{"display_name", "Cy 2"}}}, {"userId", "u1"}})["id"];
  const std::string product = s.ok("create_product", {{"data", {{"name", "Kit"}}}, {"workspaceId", "w1"}})["id"];
  s.exec("CREATE TRIGGER refuse_log BEFORE INSERT ON sync_oplog BEGIN SELECT RAISE(ABORT, 'log refused'); END;");
  const std::string before = everything(s);

  const Case cases[] = {
      {"create_contact", {{"data", {{"first_name", "Bo"}, {"last_name", "Li"}}}, {"userId", "u1"}}},
      {"update_contact", {{"id", contact}, {"data", {{"first_name", "Ann"}, {"last_name", "Berg"}}}, {"userId", "u1"}}},
      {"delete_contact", {{"id", contact}, {"userId", "u1"}}},
      {"create_company", {{"data", {{"name", "Acme 2"}}}, {"userId", "u1"}}},
      {"delete_company", {{"id", "co1"}, {"userId", "u1"}}},
      {"update_task", {{"id", task}, {"data", {{"title", "Call back"}}}, {"userId", "u1"}}},
      {"complete_task", {{"id", task}, {"userId", "u1"}}},
      {"delete_task", {{"id", task}, {"userId", "u1"}}},
      {"update_note", {{"id", note}, {"data", {{"title", "T2"}, {"body", "b"}}}, {"userId", "u1"}}},
      {"delete_note", {{"id", note}, {"userId", "u1"}}},
      {"create_event", {{"data", {{"title", "Demo"}, {"start_time", "1"}, {"end_time", "2"}}}, {"userId", "u1"}}},
      {"update_deal_stage", {{"id", deal}, {"newStage", "won"}, {"userId", "u1"}}},
      {"delete_deal", {{"id", deal}, {"userId", "u1"}}},
      {"create_invoice", {{"data", {{"subtotal", 10}}}, {"userId", "u1"}}},
      {"update_invoice", {{"id", invoice}, {"data", {{"status", "paid"}}}, {"userId", "u1"}}},
      {"delete_invoice", {{"id", invoice}, {"userId", "u1"}}},
      {"update_product", {{"id", product}, {"data", {{"name", "Kit 2"}}}}},
      {"delete_product", {{"id", product}}},
      {"create_team_member", {{"data", {{"display_name", "Dee"}}}, {"userId", "u1"}}},
      {"delete_team_member", {{"id", member}, {"userId", "u1"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(s.error(c.command, c.args), "log refused") << c.command;
    EXPECT_EQ(everything(s), before) << c.command;
  }
}

TEST(WriteRoad, AmountsThatAreNotFiniteNumbersAreRefused) {
  SalesDb s;
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  InvoiceInput overflowing;
  overflowing.subtotal = 1e308;
  overflowing.tax_rate = 100;  // the tax is finite, the total is not
  InvoiceInput not_a_rate;
  not_a_rate.tax_rate = nan;
  InvoiceInput overflowing_item;
  overflowing_item.items = std::vector{InvoiceItemInput{std::nullopt, "a", 1e308, 10.0, std::nullopt}};
  DealInput deal;
  deal.name = "Pilot";
  deal.amount = inf;
  ProductInput product;
  product.name = "Kit";
  product.price = -inf;
  EXPECT_EQ(error_of(create_invoice(s.state, overflowing, "u1", std::nullopt)), "total is not a finite number");
  EXPECT_EQ(error_of(create_invoice(s.state, not_a_rate, "u1", std::nullopt)), "tax_rate is not a finite number");
  EXPECT_EQ(error_of(create_invoice(s.state, overflowing_item, "u1", std::nullopt)), "amount is not a finite number");
  EXPECT_EQ(error_of(create_deal(s.state, deal, "u1", std::nullopt)), "amount is not a finite number");
  EXPECT_EQ(error_of(create_product(s.state, product, "w1")), "price is not a finite number");
  EXPECT_EQ(s.row_count("invoices") + s.row_count("invoice_items") + s.row_count("deals") + s.row_count("products"), 0);
  EXPECT_EQ(s.side_rows(), 0);

  // An update is refused the same way and leaves the stored values.
  InvoiceInput fine;
  fine.subtotal = 10;
  Invoice stored = testing::ok(create_invoice(s.state, fine, "u1", std::nullopt));
  deal.amount = 5;
  Deal stored_deal = testing::ok(create_deal(s.state, deal, "u1", std::nullopt));
  const auto ops = s.row_count("sync_oplog");
  EXPECT_EQ(error_of(update_invoice(s.state, stored.id, overflowing, "u1")), "total is not a finite number");
  deal.amount = nan;
  EXPECT_EQ(error_of(update_deal(s.state, stored_deal.id, deal, "u1")), "amount is not a finite number");
  EXPECT_EQ(s.rows("SELECT subtotal, total FROM invoices"), (std::vector<std::string>{"10.0|10.0"}));
  EXPECT_EQ(s.one("SELECT amount FROM deals"), "5.0");
  EXPECT_EQ(s.row_count("sync_oplog"), ops);
}

}  // namespace
}  // namespace dorvane
