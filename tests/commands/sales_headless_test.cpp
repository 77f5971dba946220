// The whole program: a lead worked through to a won deal and invoiced, over `dorvane --headless`.
#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace dorvane {
namespace {

using nlohmann::json;
using testing::request;
using testing::run_headless;
using testing::TempDir;
using testing::values_of;

// Walks one lead from sign-up to a won deal and its invoice through four headless runs that share
// a home directory, so later runs build on what earlier ones stored. The first run yields the user
// id and the second the deal id, and both are passed on to the longer third run. That run sends
// nine requests whose order matters, since each stage change relies on the one before it. The last
// run reads the invoice back and asks for the next number.
TEST(SalesHeadless, ALeadBecomesAWonDealAndIsInvoiced) {
  TempDir home;
  auto account = values_of(
      run_headless(home.path(),
                   {request(1, "signup", {{"username", "ann"}, {"password", "pass word"}, {"displayName", "Ann"}})}),
      1);
  ASSERT_EQ(account.size(), 1u);
  const std::string user = account[0]["user_id"];

  auto first = values_of(run_headless(home.path(), {request(1, "create_deal",
                                                            {{"data", {{"name", "Acme rollout"}, {"amount", 12000}}},
                                                             {"userId", user},
                                                             {"workspaceId", "w1"}})}),
                         1);
  ASSERT_EQ(first.size(), 1u);
  const std::string id = first[0]["id"];
  EXPECT_EQ(first[0]["stage"], "new_lead");
  EXPECT_EQ(first[0]["pipeline_type"], "lead");

  auto out = run_headless(
      home.path(),
      {request(1, "update_deal_stage",
               {{"id", id}, {"newStage", "qualification"}, {"subStatus", "call"}, {"userId", user}}),
       request(2, "convert_lead_to_opportunity", {{"id", id}, {"userId", user}}),
       request(3, "update_deal_stage", {{"id", id}, {"newStage", "proposal"}, {"subStatus", "sent"}, {"userId", user}}),
       request(4, "close_deal_won", {{"id", id}, {"userId", user}}),
       request(5, "get_next_invoice_number", json::object()),
       request(6, "create_invoice",
               {{"data",
                 {{"deal_id", id},
                  {"subtotal", 12000},
                  {"tax_rate", 7.5},
                  {"items", json::array({{{"description", "Licences"}, {"quantity", 40}, {"unit_price", 250}},
                                         {{"description", "Setup"}, {"unit_price", 2000}}})}}},
                {"userId", user},
                {"workspaceId", "w1"}}),
       request(7, "list_invoices", {{"dealId", id}}), request(8, "get_pipeline_summary", {{"pipelineType", "deal"}}),
       request(9, "convert_lead_to_opportunity", {{"id", id}, {"userId", user}})});
  auto replies = out.replies();
  ASSERT_EQ(replies.size(), 9u) << out.out << out.err;
  // Only the first eight must succeed. The ninth asks to convert a deal that is no longer a lead,
  // and its refusal is checked further down.
  for (size_t i = 0; i < 8; ++i) ASSERT_TRUE(replies[i]["ok"].get<bool>()) << replies[i].dump();

  EXPECT_EQ(replies[0]["value"]["sub_status"], "call");
  EXPECT_EQ(replies[1]["value"]["pipeline_type"], "opportunity");
  EXPECT_EQ(replies[1]["value"]["stage"], "opportunity_open");
  // The first request set the sub status to "call"; converting the lead clears it.
  EXPECT_TRUE(replies[1]["value"]["sub_status"].is_null());
  json won = replies[3]["value"];
  EXPECT_EQ(won["pipeline_type"], "deal");
  EXPECT_EQ(won["stage"], "closed_won");
  EXPECT_EQ(won["probability"], 100);
  EXPECT_TRUE(won["sub_status"].is_null());
  EXPECT_EQ(won["closed_at"], won["updated_at"]);
  // Asking for the next number does not use it up: the invoice created by the following request
  // still gets INV-0001.
  EXPECT_EQ(replies[4]["value"], "INV-0001");

  json invoice = replies[5]["value"];
  EXPECT_EQ(invoice["invoice_number"], "INV-0001");
  EXPECT_EQ(invoice["deal_name"], "Acme rollout");
  // The tax rate is a percentage: 12000 * 7.5 / 100 = 900, and the total is 12000 + 900 = 12900.
  EXPECT_EQ(invoice["tax_amount"], 900.0);
  EXPECT_EQ(invoice["total"], 12900.0);
  EXPECT_EQ(invoice["status"], "draft");
  EXPECT_EQ(replies[6]["value"].size(), 1u);
  EXPECT_EQ(replies[7]["value"], json::parse(R"([{"stage":"closed_won","count":1,"total_amount":12000.0}])"));
  EXPECT_FALSE(replies[8]["ok"].get<bool>());
  EXPECT_EQ(replies[8]["error"], "Only leads can be converted to opportunities");

  // A fresh run over the same home finds the stored invoice, so the next number has moved on to
  // INV-0002.
  auto last = values_of(run_headless(home.path(), {request(1, "list_invoice_items", {{"invoiceId", invoice["id"]}}),
                                                   request(2, "get_next_invoice_number", json::object())}),
                        2);
  ASSERT_EQ(last.size(), 2u);
  ASSERT_EQ(last[0].size(), 2u);
  for (auto& line : last[0]) {
    EXPECT_EQ(line["invoice_id"], invoice["id"]);
    // The line's own id is generated and the invoice id was just checked, so both are removed to
    // let the rest be compared as fixed text.
    line.erase("id");
    line.erase("invoice_id");
  }
  // Amounts are quantity times unit price: 40 * 250 = 10000. Setup was sent without a quantity and
  // counts as 1, and sort_order follows the position in the request.
  EXPECT_EQ(last[0], json::parse(R"([
      {"description":"Licences","quantity":40.0,"unit_price":250.0,"amount":10000.0,"sort_order":0},
      {"description":"Setup","quantity":1.0,"unit_price":2000.0,"amount":2000.0,"sort_order":1}])"));
  EXPECT_EQ(last[1], "INV-0002");
}

}  // namespace
}  // namespace dorvane
