// The deal, product and invoice commands as the web application calls them: argument keys and
// kinds, rejections before the body runs, and the JSON of the answers.
#include <gtest/gtest.h>

#include "commands/sales_fixture.h"

namespace dorvane {
namespace {

using testing::SalesDb;

using Answer = testing::CommandAnswer;

// Runs commands by name with JSON arguments, so the argument checks take part, unlike in tests
// that call the bodies directly.
class SalesCommandsTest : public ::testing::Test {
 protected:
  Answer call(const std::string& name, const Json& args) { return s.call(name, args); }
  SalesDb s;
};

TEST_F(SalesCommandsTest, ArgumentsAreCheckedBeforeTheBodyRuns) {
  // The deal exists, so a rejection in the cases for d1 cannot be due to a missing row, and a body
  // that ran after all would have something to change.
  s.exec("INSERT INTO deals (id, name, created_by) VALUES ('d1', 'Deal', 'u1')");
  struct Case {
    const char* name;
    Json args;
    const char* rejection;
  };
  // The messages have three shapes: a missing argument, a value of the wrong kind, and a missing
  // field inside an argument. Keys are case-sensitive, so "Name" does not supply "name". 10.0 is
  // refused for an integer although it is whole, and 3000000000 because an i32 ends at 2147483647.
  // With both currency and amount wrong, amount is the one reported. The items cases differ by
  // Json::array: without it the braces build an object, which is refused as a map.
  const Case cases[] = {
      {"close_deal_won",
       {{"id", "d1"}},
       "invalid args `userId` for command `close_deal_won`: command close_deal_won missing required key userId"},
      {"close_deal_lost",
       {{"id", "d1"}, {"userId", "u1"}},
       "invalid args `lossReason` for command `close_deal_lost`: command close_deal_lost missing required key "
       "lossReason"},
      {"update_deal_stage",
       {{"id", "d1"}, {"newStage", 5}, {"userId", "u1"}},
       "invalid args `newStage` for command `update_deal_stage`: invalid type: integer `5`, expected a string"},
      {"convert_lead_to_opportunity",
       {{"id", "d1"}, {"userId", nullptr}},
       "invalid args `userId` for command `convert_lead_to_opportunity`: invalid type: null, expected a string"},
      {"list_deals",
       {{"limit", 10.5}},
       "invalid args `limit` for command `list_deals`: invalid type: floating point `10.5`, expected i64"},
      {"list_deals",
       {{"limit", 10.0}},
       "invalid args `limit` for command `list_deals`: invalid type: floating point `10.0`, expected i64"},
      {"list_deals",
       {{"limit", "10"}},
       "invalid args `limit` for command `list_deals`: invalid type: string \"10\", expected i64"},
      {"create_deal",
       {{"data", Json::object()}, {"userId", "u1"}},
       "invalid args `data` for command `create_deal`: missing field `name`"},
      {"create_deal",
       {{"data", {{"Name", "Acme"}}}, {"userId", "u1"}},
       "invalid args `data` for command `create_deal`: missing field `name`"},
      {"create_deal",
       {{"data", {{"name", "Acme"}, {"currency", 5}, {"amount", true}}}, {"userId", "u1"}},
       "invalid args `data` for command `create_deal`: invalid type: boolean `true`, expected f64"},
      {"create_deal",
       {{"data", {{"name", "Acme"}, {"probability", 3000000000LL}}}, {"userId", "u1"}},
       "invalid args `data` for command `create_deal`: invalid value: integer `3000000000`, expected i32"},
      {"create_product",
       {{"data", {{"name", "P"}}}},
       "invalid args `workspaceId` for command `create_product`: command create_product missing required key "
       "workspaceId"},
      {"create_invoice",
       {{"data", {{"items", {{"quantity", 2}}}}}, {"userId", "u1"}},
       "invalid args `data` for command `create_invoice`: invalid type: map, expected a sequence"},
      {"create_invoice",
       {{"data", {{"items", Json::array({{{"quantity", 2}}})}}}, {"userId", "u1"}},
       "invalid args `data` for command `create_invoice`: missing field `description`"},
      {"create_invoice",
       {{"data", {{"items", Json::array({{{"description", "a"}, {"sort_order", 1.0}}})}}}, {"userId", "u1"}},
       "invalid args `data` for command `create_invoice`: invalid type: floating point `1.0`, expected i32"},
      {"update_invoice",
       {{"id", "i1"}, {"data", Json::object()}},
       "invalid args `userId` for command `update_invoice`: command update_invoice missing required key userId"},
      {"save_invoice_settings",
       {{"workspaceId", "w1"}},
       "invalid args `settings` for command `save_invoice_settings`: command save_invoice_settings missing required "
       "key settings"},
      {"add_crypto_address",
       {{"workspaceId", "w1"}, {"network", "BTC"}},
       "invalid args `address` for command `add_crypto_address`: command add_crypto_address missing required key "
       "address"},
  };
  for (const auto& c : cases) {
    Answer a = call(c.name, c.args);
    EXPECT_FALSE(a.ok) << c.name;
    EXPECT_EQ(a.text, c.rejection) << c.name << " " << c.args.dump();
  }
  // Several of the cases ask for a stage change, a win, a loss or a conversion of this deal, so
  // its untouched stage shows that none of them reached the row.
  EXPECT_EQ(s.one("SELECT stage FROM deals"), "lead");
  // The 1 is the deal inserted at the start; a row created by any refused create or save would
  // raise the sum.
  EXPECT_EQ(s.row_count("deals") + s.row_count("products") + s.row_count("invoices") + s.row_count("invoice_settings"),
            1);
  EXPECT_EQ(s.side_rows(), 0);
}

TEST_F(SalesCommandsTest, AnswersAreTheRecordsJson) {
  Answer created = call("create_deal", {{"data", {{"name", "Acme"}, {"amount", 2500}}}, {"userId", "u1"}});
  ASSERT_TRUE(created.ok) << created.text;
  Json deal = Json::parse(created.text);
  // The raw text is searched because parsing hides how a number was written. The amount was sent
  // as the integer 2500 and comes back as 2500.0; the currency was not sent and is USD.
  EXPECT_NE(created.text.find("\"amount\":2500.0,\"currency\":\"USD\","), std::string::npos) << created.text;
  // The deal links no company, contact or owner, yet the three names are present as null and close
  // the record.
  EXPECT_NE(created.text.find(",\"company_name\":null,\"contact_name\":null,\"owner_name\":null}"), std::string::npos);
  EXPECT_EQ(created.text.rfind("{\"id\":\"", 0), 0u);
  // The count fixes the width of the record, so a field added to or removed from a deal's answer
  // must be matched here.
  EXPECT_EQ(deal.size(), 26u);

  struct Case {
    const char* name;
    Json args;
    // A null pointer here marks a case that must fail; it is not the JSON text "null", which is
    // the answer of a command that succeeds with no value.
    const char* answer;
  };
  const std::string id = deal["id"];
  // Unknown arguments are ignored, and a null limit is accepted where a limit of the wrong kind is
  // not. The summary counts the deal made above, which named no stage and is found under new_lead
  // with its 2500. Deleting an unknown id succeeds with null, while getting one is an error.
  const Case cases[] = {
      {"get_next_invoice_number", {{"anything", 1}, {"db", "x"}}, "\"INV-0001\""},
      {"list_deals", {{"limit", nullptr}, {"stage", "nope"}}, "[]"},
      {"get_pipeline_summary", {{"pipelineType", "lead"}}, R"([{"stage":"new_lead","count":1,"total_amount":2500.0}])"},
      {"save_invoice_settings", {{"workspaceId", "w1"}, {"settings", nullptr}}, "null"},
      {"delete_crypto_address", {{"id", "none"}}, "null"},
      {"delete_product", {{"id", "none"}}, "null"},
      {"delete_invoice", {{"id", "none"}, {"userId", "u1"}}, "null"},
      {"list_invoice_items", {{"invoiceId", "none"}}, "[]"},
      {"get_deal", {{"id", "none"}}, nullptr},
  };
  for (const auto& c : cases) {
    Answer a = call(c.name, c.args);
    if (c.answer) {
      EXPECT_TRUE(a.ok) << c.name << ": " << a.text;
      EXPECT_EQ(a.text, c.answer) << c.name;
    } else {
      EXPECT_FALSE(a.ok);
      EXPECT_EQ(a.text, "Query returned no rows");
    }
  }
  // The null settings saved in the loop still made a row for w1, filled with the default currency.
  EXPECT_EQ(s.one("SELECT default_currency FROM invoice_settings WHERE workspace_id = 'w1'"), "USD");
  // Comes after the loop because the pipeline summary there needs the deal to exist.
  EXPECT_TRUE(call("delete_deal", {{"id", id}, {"userId", "u1"}}).ok);

  Answer address = call("add_crypto_address", {{"workspaceId", "w1"}, {"network", "BTC"}, {"address", "bc1q"}});
  ASSERT_TRUE(address.ok);
  Json a = Json::parse(address.text);
  // The id is new on each run, so it is taken from the answer and set into the expected text; the
  // rest is compared exactly. The label was not sent and is null, and the first address of the
  // workspace gets sort_order 1, not 0.
  EXPECT_EQ(address.text, "{\"id\":\"" + a["id"].get<std::string>() +
                              "\",\"workspace_id\":\"w1\",\"network\":\"BTC\",\"address\":\"bc1q\",\"label\":null,"
                              "\"sort_order\":1}");
}

}  // namespace
}  // namespace dorvane
