// Companies through the command table: the record, its side records, lists, full views, deletes.
#include <gtest/gtest.h>

#include "commands/command_db.h"

namespace dorvane {
namespace {

using testing::CommandDb;
using Rows = std::vector<std::string>;

// One company goes through its whole life here, and each step reads the tables beside the record
// as well: the activity feed, the search index and the sync log. The steps share `id` and
// `manager`, so their order matters.
TEST(Companies, CreateGetUpdateDeleteWithTheirSideRecords) {
  CommandDb t;
  // The manager is a contact made first, because `manager_name` is built from that contact's first
  // and last name.
  const std::string manager = t.ok(
      "create_contact", {{"data", {{"first_name", "Mia"}, {"last_name", "Ray"}}}, {"userId", CommandDb::kUser}})["id"];
  Json created = t.ok("create_company",
                      {{"data", {{"name", "Acme"}, {"domain", "acme.io"}, {"manager_contact_id", manager}}},
                       {"userId", CommandDb::kUser}});
  const std::string id = created["id"];
  const std::string at = created["created_at"];
  EXPECT_EQ(created["manager_name"], "Mia Ray");
  EXPECT_EQ(created["updated_at"], at);
  EXPECT_TRUE(created["website"].is_null());
  // No `workspaceId` was passed, so the row lands in the workspace named "default".
  EXPECT_EQ(t.one("SELECT workspace_id FROM companies"), "default");
  EXPECT_EQ(t.one("SELECT action, entity_type, entity_name, user_id FROM activities WHERE entity_id = '" + id + "'"),
            "created|company|Acme|user-1");
  EXPECT_EQ(t.rows("SELECT title, body FROM search_index WHERE entity_type = 'company'"), Rows{"Acme|acme.io"});
  // A creation logs NULL for the changed fields and the whole row as values, with its keys in
  // alphabetical order and empty columns written as null. `manager_name` is missing from it
  // because it is looked up, not stored.
  EXPECT_EQ(t.one("SELECT op_type, changed_fields, field_values FROM sync_oplog WHERE entity_id = '" + id + "'"),
            "INSERT|NULL|{\"address\":null,\"city\":null,\"created_at\":\"" + at +
                "\",\"created_by\":\"user-1\",\"description\":null,\"domain\":\"acme.io\",\"id\":\"" + id +
                "\",\"industry\":null,\"manager_contact_id\":\"" + manager +
                "\",\"name\":\"Acme\",\"size\":null,"
                "\"updated_at\":\"" +
                at + "\",\"website\":null,\"workspace_id\":\"default\"}");
  EXPECT_EQ(t.ok("get_company", {{"id", id}}), created);

  // The update replaces the record: `domain` is left out and so becomes null. The manager id
  // "gone" matches no contact, yet it is stored as given and only the looked-up name turns null.
  Json updated = t.ok(
      "update_company",
      {{"id", id}, {"data", {{"name", "Acme Ltd"}, {"manager_contact_id", "gone"}}}, {"userId", CommandDb::kUser}});
  EXPECT_EQ(updated["manager_contact_id"], "gone");
  EXPECT_TRUE(updated["manager_name"].is_null());
  EXPECT_TRUE(updated["domain"].is_null());
  // The index body was the domain, so clearing it leaves nothing after the separator.
  EXPECT_EQ(t.rows("SELECT title, body FROM search_index WHERE entity_type = 'company'"), Rows{"Acme Ltd|"});
  // The operation names only the columns the update changed.
  EXPECT_EQ(t.one("SELECT changed_fields FROM sync_oplog ORDER BY sequence_id DESC LIMIT 1"),
            "[\"name\",\"domain\",\"manager_contact_id\"]");
  EXPECT_EQ(t.error("update_company", {{"id", "missing"}, {"data", {{"name", "X"}}}, {"userId", CommandDb::kUser}}),
            "Query returned no rows");
  // The failed update must not leave an entry in the activity feed.
  EXPECT_EQ(t.count("activities WHERE entity_id = 'missing'"), "0");

  // The phone gets a fixed id so that its own DELETE operation can be named below.
  t.ok("save_company_phones", {{"companyId", id}, {"phones", {{{"id", "cp1"}, {"phone_number", "9"}}}}});
  t.ok("link_contact_company", {{"contactId", manager}, {"companyId", id}});
  EXPECT_TRUE(t.ok("delete_company", {{"id", id}, {"userId", CommandDb::kUser}}).is_null());
  EXPECT_EQ(t.count("companies"), "0");
  EXPECT_EQ(t.count("company_phones"), "0");
  EXPECT_EQ(t.count("contact_company"), "0");
  EXPECT_EQ(t.count("search_index WHERE entity_type = 'company'"), "0");
  // The company's operation comes first, then its phone's. The contact link is removed as well but
  // logs nothing.
  EXPECT_EQ(t.rows("SELECT entity_type, entity_id FROM sync_oplog WHERE op_type = 'DELETE' ORDER BY sequence_id"),
            (Rows{"company|" + id, "company_phone|cp1"}));
  EXPECT_EQ(t.one("SELECT action || '|' || entity_name FROM activities ORDER BY rowid DESC LIMIT 1"),
            "deleted|Acme Ltd");
  // Deleting the same id again still answers null, and the log must not grow by a second DELETE.
  const auto ops = t.count("sync_oplog");
  EXPECT_TRUE(t.ok("delete_company", {{"id", id}, {"userId", CommandDb::kUser}}).is_null());
  EXPECT_EQ(t.count("sync_oplog"), ops);
  EXPECT_EQ(t.error("create_company", {{"data", {{"name", "X"}}}, {"userId", "nobody"}}),
            "FOREIGN KEY constraint failed");
  // `size` is text, so a number is refused while the arguments are decoded, before anything is
  // written.
  EXPECT_EQ(t.error("create_company", {{"data", {{"name", "X"}, {"size", 50}}}, {"userId", CommandDb::kUser}}),
            "invalid args `data` for command `create_company`: invalid type: integer `50`, expected a string");
}

TEST(Companies, ListsSortSearchFilterAndFullView) {
  CommandDb t;
  struct Row {
    Json data;
    const char* workspace;
  };
  // The mixed case shows that names sort by bytes: A (65), G (71), b (98). Alpha has no city or
  // industry, and Gamma has no workspace, which puts it in "default".
  const Row rows[] = {
      {{{"name", "beta"}, {"industry", "Retail"}, {"city", "Oslo"}}, "w1"},
      {{{"name", "Alpha"}, {"domain", "alpha.com"}}, "w1"},
      {{{"name", "Gamma"}, {"industry", "Software"}, {"city", "Bergen"}}, nullptr},
  };
  for (const auto& r : rows) {
    Json args = {{"data", r.data}, {"userId", CommandDb::kUser}};
    // The key is left out altogether for a null workspace, as a caller without one would do.
    if (r.workspace) args["workspaceId"] = r.workspace;
    t.ok("create_company", args);
  }
  auto names = [&](const char* command, Json args) {
    std::vector<std::string> out;
    for (auto& c : t.ok(command, std::move(args))) out.push_back(c["name"]);
    return out;
  };
  using Names = std::vector<std::string>;
  // A missing value sorts first: by city the order is Alpha (null), Gamma (Bergen), beta (Oslo),
  // and descending turns it round. Search ignores case and looks at the domain and the industry
  // too, while "%" acts as a wildcard and matches all three. With limit 1 and offset 1 the second
  // name, Gamma, is left.
  const struct {
    Json args;
    Names expected;
  } cases[] = {
      {Json::object(), {"Alpha", "Gamma", "beta"}},
      {{{"sortBy", "name"}, {"sortDir", "desc"}}, {"beta", "Gamma", "Alpha"}},
      {{{"sortBy", "City"}}, {"Alpha", "Gamma", "beta"}},
      {{{"sortBy", "city"}}, {"Alpha", "Gamma", "beta"}},
      {{{"sortBy", "city"}, {"sortDir", "desc"}}, {"beta", "Gamma", "Alpha"}},
      {{{"sortBy", "industry"}}, {"Alpha", "beta", "Gamma"}},
      {{{"search", "ALPHA.COM"}}, {"Alpha"}},
      {{{"search", "soft"}}, {"Gamma"}},
      {{{"search", "%"}}, {"Alpha", "Gamma", "beta"}},
      {{{"workspaceId", "default"}}, {"Gamma"}},
      {{{"workspaceId", "w1"}, {"search", "a"}}, {"Alpha", "beta"}},
      {{{"workspaceId", "none"}}, {}},
      {{{"limit", 1}, {"offset", 1}}, {"Gamma"}},
  };
  // Both list commands get the same arguments, so the full view must filter, sort and page just
  // like the plain one.
  for (const auto& c : cases) {
    EXPECT_EQ(names("list_companies", c.args), c.expected) << c.args.dump();
    EXPECT_EQ(names("list_companies_full", c.args), c.expected) << c.args.dump();
  }
  Json full = t.ok("list_companies_full", {{"limit", 1}});
  // The 18 keys include the four child lists, and a company without children carries them as empty
  // arrays, not as null.
  EXPECT_EQ(full[0].size(), 18u);
  for (const char* list : {"phones", "emails", "socials", "addresses"}) EXPECT_EQ(full[0][list], Json::array()) << list;
}

}  // namespace
}  // namespace dorvane
