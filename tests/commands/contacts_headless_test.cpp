// Contacts, companies, search and CSV import end to end through `dorvane --headless`.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace dorvane {
namespace {

using nlohmann::json;
using testing::request;
using testing::run_headless;
using testing::TempDir;
namespace fs = std::filesystem;

// Answers by request id; each must have succeeded.
std::map<int, json> values(const testing::ProcessOutput& out) {
  // Keyed by request id so that a test can name an answer by the number it gave the request.
  // EXPECT is used because gtest's ASSERT macros work only in functions that return void.
  std::map<int, json> by_id;
  for (auto& reply : out.replies()) {
    EXPECT_TRUE(reply["ok"].get<bool>()) << reply.dump();
    by_id[reply["id"].get<int>()] = reply["value"];
  }
  return by_id;
}

// The program is started three times on one home directory, so what a later run sees must have
// come from disk.
TEST(ContactsHeadless, AUserManagesContactsSearchesAndImportsAPickedFile) {
  TempDir home;
  // A run without requests creates the database and its tables, which the INSERT below needs.
  ASSERT_EQ(run_headless(home.path(), {}).exit_code, 0);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((home.path() / "com.dorvane.app" / "dorvane.db").c_str(), &db), SQLITE_OK);
  // The user is written straight into the file because contacts and companies refer to an existing
  // user as their creator.
  ASSERT_EQ(
      sqlite3_exec(db, "INSERT INTO users (id, username, password_hash, display_name) VALUES ('u1','ann','x','Ann')",
                   nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_close(db);
  fs::path file = home.path() / "people.tsv";
  // The unnamed stream is closed at the end of this statement, so the file is complete before the
  // program reads it. Hal's mail cell is empty on purpose.
  std::ofstream(file) << "First\tLast\tMail\nGus\tGrey\tgus@grey.io\nHal\tHope\t\n";

  // The order carries the test: request 1 reads the file before it is picked and is refused,
  // request 2 picks it through the dialog's `choose`, and requests 3 and 4 may then read it.
  auto first = run_headless(
      home.path(),
      {request(1, "csv_preview", {{"filePath", file.string()}}),
       request(2, "plugin:dialog|open", {{"choose", file.string()}}),
       request(3, "csv_preview", {{"filePath", file.string()}}),
       request(4, "csv_import",
               {{"filePath", file.string()},
                {"entityType", "contact"},
                {"mappings",
                 {{{"csv_column", 0}, {"crm_field", "first_name"}},
                  {{"csv_column", 1}, {"crm_field", "last_name"}},
                  {{"csv_column", 2}, {"crm_field", "email"}}}},
                {"userId", "u1"},
                {"workspaceId", "w1"}}),
       request(5, "create_contact", {{"data", {{"first_name", "Ivy"}, {"last_name", "Ink"}}}, {"userId", "u1"}}),
       request(6, "create_company", {{"data", {{"name", "Globex"}}}, {"userId", "u1"}, {"workspaceId", "w1"}})});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  auto replies = first.replies();
  ASSERT_EQ(replies.size(), 6u) << first.out;
  EXPECT_EQ(replies[0]["error"], "Failed to open file: only a file picked in the open dialog can be read");
  // The refused answer is taken out here because the loop below demands success from each one that
  // is left.
  replies.erase(replies.begin());
  std::map<int, json> got;
  for (auto& r : replies) {
    ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
    got[r["id"].get<int>()] = r["value"];
  }
  // The header is not counted in `total_rows`, and Hal's empty cell stays in the sample as an
  // empty string.
  EXPECT_EQ(
      got[3],
      json::parse(
          R"({"headers":["First","Last","Mail"],"sample_rows":[["Gus","Grey","gus@grey.io"],["Hal","Hope",""]],"total_rows":2})"));
  EXPECT_EQ(got[4], json::parse(R"({"imported":2,"skipped":0,"errors":[]})"));
  // These ids are handed to the next process, which must find the records under them.
  const std::string ivy = got[5]["id"], globex = got[6]["id"];

  // Requests run in order: the phone and the link are saved before the full list reads them, and
  // the company is deleted before `get_contact` looks for its name.
  auto second = run_headless(
      home.path(),
      {request(1, "save_contact_phones",
               {{"contactId", ivy}, {"phones", {{{"phone_number", "555-1"}, {"is_primary", true}}}}}),
       request(2, "link_contact_company", {{"contactId", ivy}, {"companyId", globex}, {"role", "CTO"}}),
       request(3, "list_contacts_full", {{"search", "Ivy"}}), request(4, "global_search", {{"query", "gus@grey.io"}}),
       request(5, "update_contact",
               {{"id", ivy}, {"data", {{"first_name", "Ivy"}, {"last_name", "Ink-Jet"}}}, {"userId", "u1"}}),
       request(6, "list_contacts", {{"workspaceId", "w1"}, {"sortBy", "first_name"}, {"sortDir", "desc"}}),
       request(7, "delete_company", {{"id", globex}, {"userId", "u1"}}), request(8, "get_contact", {{"id", ivy}}),
       request(9, "list_companies_full", json::object())});
  ASSERT_EQ(second.exit_code, 0) << second.err;
  auto v = values(second);
  // No type was sent with the phone, so "mobile" is the default.
  EXPECT_EQ(v[1][0]["phone_type"], "mobile");
  EXPECT_EQ(v[3][0]["company_name"], "Globex");
  EXPECT_EQ(v[3][0]["phones"][0]["phone_number"], "555-1");
  EXPECT_EQ(v[3][0]["primary_phone"], "555-1");
  ASSERT_EQ(v[4].size(), 1u);
  EXPECT_EQ(v[4][0]["title"], "Gus Grey");
  EXPECT_EQ(v[5]["last_name"], "Ink-Jet");
  // Ivy was created without a workspace, so "w1" holds just the two imported people. Descending by
  // first name puts Hal before Gus.
  ASSERT_EQ(v[6].size(), 2u);
  EXPECT_EQ(v[6][0]["first_name"], "Hal");
  EXPECT_TRUE(v[7].is_null());
  // Deleting the company also took the link, so the contact stays but has no company name.
  EXPECT_TRUE(v[8]["company_name"].is_null());
  EXPECT_EQ(v[9], json::array());
}

}  // namespace
}  // namespace dorvane
