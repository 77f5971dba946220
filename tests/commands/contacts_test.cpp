// Contacts through the command table: the record, its side records, lists, full views, deletes.
#include <gtest/gtest.h>

#include <set>

#include "commands/command_db.h"

namespace dorvane {
namespace {

using testing::CommandDb;
using Rows = std::vector<std::string>;

// Builds the `data` argument with the two required names. `extra` is merged last, so a key in it
// would replace a name given before.
Json contact_data(std::string first, std::string last, Json extra = Json::object()) {
  Json data = {{"first_name", first}, {"last_name", last}};
  data.update(extra);
  return data;
}

// One contact is created, read, updated and deleted, and after each write the side tables are
// compared as whole rows, so a missing or a doubled entry fails too.
TEST(Contacts, CreateGetUpdateDeleteWithTheirSideRecords) {
  CommandDb t;
  Json created = t.ok("create_contact",
                      {{"data", contact_data("Ann", "Lee", {{"email", "ann@lee.org"}, {"city", "Oslo"}})},
                       {"userId", CommandDb::kUser},
                       {"workspaceId", "w1"}});
  const std::string id = created["id"];
  const std::string at = created["created_at"];
  // Both times are the same on a new record. `at` is kept to check that an update leaves the
  // creation time alone.
  EXPECT_EQ(created["updated_at"], at);
  EXPECT_EQ(created["created_by"], CommandDb::kUser);
  // The count of socials is 0 for a contact without any, while the looked-up texts below are null.
  EXPECT_EQ(created["social_count"], 0);
  for (const char* key : {"phone", "job_title", "primary_phone", "primary_phone_code", "primary_email", "company_name"})
    EXPECT_TRUE(created[key].is_null()) << key;
  EXPECT_EQ(t.one("SELECT workspace_id FROM contacts"), "w1");
  EXPECT_EQ(t.rows("SELECT action, entity_type, entity_id, entity_name, details, user_id FROM activities"),
            Rows{"created|contact|" + id + "|Ann Lee|NULL|user-1"});
  // The index holds the full name as its title and the e-mail address as its body.
  EXPECT_EQ(t.rows("SELECT entity_type, entity_id, title, body FROM search_index"),
            Rows{"contact|" + id + "|Ann Lee|ann@lee.org"});
  // The creation carries the stored columns with nulls written out. Looked-up values such as
  // `company_name` and `social_count` are not part of it, and the device is still NULL.
  EXPECT_EQ(t.rows("SELECT entity_type, entity_id, op_type, changed_fields, field_values, device_id FROM sync_oplog"),
            Rows{"contact|" + id + "|INSERT|NULL|{\"city\":\"Oslo\",\"created_at\":\"" + at +
                 "\",\"created_by\":\"user-1\",\"email\":\"ann@lee.org\",\"first_name\":\"Ann\",\"id\":\"" + id +
                 "\",\"job_title\":null,\"last_name\":\"Lee\",\"phone\":null,\"updated_at\":\"" + at +
                 "\",\"workspace_id\":\"w1\"}|NULL"});
  // Reading the record back must give the same object that the creation answered, looked-up keys
  // included.
  EXPECT_EQ(t.ok("get_contact", {{"id", id}}), created);

  // An update replaces all six columns: city left out is cleared. Its operation carries the
  // columns it changed and the keys it is routed by.
  Json updated = t.ok(
      "update_contact",
      {{"id", id}, {"data", contact_data("Ann", "Berg", {{"phone", "555"}})}, {"userId", CommandDb::kUser}});
  EXPECT_EQ(updated["last_name"], "Berg");
  EXPECT_TRUE(updated["city"].is_null());
  EXPECT_TRUE(updated["email"].is_null());
  EXPECT_EQ(updated["created_at"], at);
  // The workspace and the creator are not part of `data`, so the update must leave them as they
  // were.
  EXPECT_EQ(t.one("SELECT workspace_id || '|' || created_by FROM contacts"), "w1|user-1");
  EXPECT_EQ(t.rows("SELECT title, body FROM search_index"), Rows{"Ann Berg|"});
  const std::string now = updated["updated_at"];
  // The two lists have different orders: the changed fields follow the columns, the values are
  // alphabetical. `first_name` stayed "Ann" and so appears in neither, while `id`, `updated_at`
  // and `workspace_id` are in the values without being listed as changed.
  EXPECT_EQ(t.one("SELECT op_type, changed_fields, field_values FROM sync_oplog WHERE sequence_id = 2"),
            "UPDATE|[\"last_name\",\"email\",\"phone\",\"city\"]|{\"city\":null,\"email\":null,\"id\":\"" + id +
                "\",\"last_name\":\"Berg\",\"phone\":\"555\",\"updated_at\":\"" + now + "\",\"workspace_id\":\"w1\"}");
  // The highest rowid is the latest activity.
  EXPECT_EQ(t.one("SELECT action || '|' || entity_name FROM activities ORDER BY rowid DESC LIMIT 1"),
            "updated|Ann Berg");

  EXPECT_TRUE(t.ok("delete_contact", {{"id", id}, {"userId", CommandDb::kUser}}).is_null());
  EXPECT_EQ(t.count("contacts"), "0");
  EXPECT_EQ(t.count("search_index"), "0");
  // The feed still gives the contact's name, although its row is gone by now.
  EXPECT_EQ(t.one("SELECT action || '|' || entity_name FROM activities ORDER BY rowid DESC LIMIT 1"),
            "deleted|Ann Berg");
  EXPECT_EQ(t.one("SELECT op_type, entity_id FROM sync_oplog ORDER BY sequence_id DESC LIMIT 1"), "DELETE|" + id);
  // The deletion leaves a tombstone beside its logged operation.
  EXPECT_EQ(t.count("sync_tombstones WHERE entity_type = 'contact'"), "1");
  EXPECT_EQ(t.error("get_contact", {{"id", id}}), "Query returned no rows");
}

// Each call here fails or finds nothing, and the tables are counted once at the end. The fixture
// starts with a user and no contacts, so one stray row from any of the calls would show.
TEST(Contacts, FailuresWriteNoSideRecords) {
  CommandDb t;
  // The creator must be an existing user. The database itself refuses the row, and nothing written
  // along with it may stay.
  EXPECT_EQ(t.error("create_contact", {{"data", contact_data("A", "B")}, {"userId", "nobody"}}),
            "FOREIGN KEY constraint failed");
  EXPECT_EQ(
      t.error("update_contact", {{"id", "missing"}, {"data", contact_data("A", "B")}, {"userId", CommandDb::kUser}}),
      "Query returned no rows");
  // Deleting an unknown id is not an error, but it must not log an operation or leave a tombstone.
  EXPECT_TRUE(t.ok("delete_contact", {{"id", "missing"}, {"userId", CommandDb::kUser}}).is_null());
  // Rejected before the body: the first key that does not decode is named.
  EXPECT_EQ(t.error("update_contact", {{"id", 5}, {"data", Json::object()}, {"userId", CommandDb::kUser}}),
            "invalid args `id` for command `update_contact`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(t.error("create_contact", {{"data", {{"first_name", "A"}}}, {"userId", CommandDb::kUser}}),
            "invalid args `data` for command `create_contact`: missing field `last_name`");
  for (const char* table : {"contacts", "activities", "search_index", "sync_oplog", "sync_tombstones"})
    EXPECT_EQ(t.count(table), "0") << table;
}

// A contact is given one child of each kind and a company link, then deleted. The children have
// fixed ids, so their operations can be compared exactly.
TEST(Contacts, DeleteLogsEveryChildRowItTakesWithIt) {
  CommandDb t;
  const std::string id = t.ok(
      "create_contact", {{"data", contact_data("A", "B")}, {"userId", CommandDb::kUser}, {"workspaceId", "w9"}})["id"];
  // The company is created without a workspace and must outlive the contact, as the last check
  // shows.
  const std::string company = t.ok("create_company",
                                   {{"data", {{"name", "Acme"}}}, {"userId", CommandDb::kUser}})["id"];
  t.ok("save_contact_phones", {{"contactId", id}, {"phones", {{{"id", "p1"}, {"phone_number", "1"}}}}});
  t.ok("save_contact_emails", {{"contactId", id}, {"emails", {{{"id", "e1"}, {"email", "a@b"}}}}});
  t.ok("save_contact_socials", {{"contactId", id}, {"socials", {{{"id", "s1"}, {"platform", "x"}, {"url", "u"}}}}});
  // An address needs no field of its own: an id alone is enough for a row.
  t.ok("save_contact_addresses", {{"contactId", id}, {"addresses", {{{"id", "a1"}}}}});
  t.ok("link_contact_company", {{"contactId", id}, {"companyId", company}, {"role", "CEO"}});
  // The link has to show before the delete, or its absence afterwards would prove nothing.
  EXPECT_EQ(t.ok("get_contact", {{"id", id}})["company_name"], "Acme");

  t.ok("delete_contact", {{"id", id}, {"userId", CommandDb::kUser}});
  for (const char* table :
       {"contact_phones", "contact_emails", "contact_socials", "contact_addresses", "contact_company"})
    EXPECT_EQ(t.count(table), "0") << table;
  // A set is used because the order of the operations is not part of this check.
  std::set<std::string> deletes;
  for (auto& row : t.rows("SELECT entity_type, entity_id, field_values FROM sync_oplog WHERE op_type = 'DELETE'"))
    deletes.insert(row);
  // The saves of the children named no workspace. Their deletions carry "w9", the workspace of the
  // contact they belonged to.
  const std::string ws = "|{\"workspace_id\":\"w9\"}";
  // Five operations are expected for six removed rows: the company link goes without one.
  EXPECT_EQ(deletes, (std::set<std::string>{"contact|" + id + ws, "contact_phone|p1" + ws, "contact_email|e1" + ws,
                                            "contact_social|s1" + ws, "contact_address|a1" + ws}));
  // One tombstone for the contact and one for each of its four children.
  EXPECT_EQ(t.count("sync_tombstones"), "5");
  EXPECT_EQ(t.count("companies"), "1");
}

// Four people cover sorting, search, workspace and paging. The same `firsts` call answers each
// question by first name, so the order of the list is checked together with its content.
TEST(Contacts, ListsSortSearchFilterAndPage) {
  CommandDb t;
  struct Person {
    const char* first;
    const char* last;
    Json extra;
    const char* workspace;
  };
  // The values are chosen to tell the rules apart: "adams" is in lower case, two people share the
  // last name Moe, Bob matches "ann" through his mail domain, and Cy has neither an e-mail address
  // nor a city nor a workspace.
  const Person people[] = {
      {"Ann", "Zeta", {{"email", "ann@z.io"}, {"city", "Bergen"}}, "w1"},
      {"JOANNA", "adams", {{"city", "Aarhus"}}, "w1"},
      {"Bob", "Moe", {{"email", "bob@anna.net"}}, "w2"},
      {"Cy", "Moe", {{"phone", "12_34"}}, nullptr},
  };
  std::map<std::string, std::string> ids;  // first name → id
  for (const auto& p : people) {
    Json args = {{"data", contact_data(p.first, p.last, p.extra)}, {"userId", CommandDb::kUser}};
    if (p.workspace) args["workspaceId"] = p.workspace;
    ids[p.first] = t.ok("create_contact", args)["id"];
  }
  auto firsts = [&](Json args) {
    std::vector<std::string> names;
    for (auto& c : t.ok("list_contacts", std::move(args))) names.push_back(c["first_name"]);
    return names;
  };
  using Names = std::vector<std::string>;
  // Equal last names (Moe) fall back to the id, so their order is fixed.
  Names moes = ids["Bob"] < ids["Cy"] ? Names{"Bob", "Cy"} : Names{"Cy", "Bob"};
  Names by_last = {moes[0], moes[1], "Ann", "JOANNA"};  // bytes: M < Z < a
  EXPECT_EQ(firsts(Json::object()), by_last);
  EXPECT_EQ(firsts({{"sortBy", "last_name"}}), by_last);
  // Neither "Email" nor "DESC" is accepted in this spelling, so the list falls back to last name,
  // ascending. Had the column been taken, the two people without an address would be first or last
  // together.
  EXPECT_EQ(firsts({{"sortBy", "Email"}, {"sortDir", "DESC"}}), by_last);
  EXPECT_EQ(firsts({{"sortBy", "first_name"}}), (Names{"Ann", "Bob", "Cy", "JOANNA"}));
  EXPECT_EQ(firsts({{"sortBy", "first_name"}, {"sortDir", "desc"}}), (Names{"JOANNA", "Cy", "Bob", "Ann"}));
  // JOANNA and Cy have no e-mail address. Nulls sort first in ascending order, and the tie between
  // them is again settled by id.
  Names no_email = ids["JOANNA"] < ids["Cy"] ? Names{"JOANNA", "Cy"} : Names{"Cy", "JOANNA"};
  EXPECT_EQ(firsts({{"sortBy", "email"}}), (Names{no_email[0], no_email[1], "Ann", "Bob"}));
  // Descending gives Bergen before Aarhus, with the nulls last. The first entry is enough to show
  // it, as Bob and Cy tie.
  EXPECT_EQ(firsts({{"sortBy", "city"}, {"sortDir", "desc"}}).front(), "Ann");
  // The order is left open here, since records created in quick succession may share a time.
  EXPECT_EQ(firsts({{"sortBy", "created_at"}}).size(), 4u);

  // Ann matches by her own name, JOANNA because case is ignored, and Bob through "anna.net" in his
  // address.
  EXPECT_EQ(firsts({{"search", "ann"}, {"sortBy", "first_name"}}), (Names{"Ann", "Bob", "JOANNA"}));
  EXPECT_EQ(firsts({{"search", "2_3"}}), Names{"Cy"});  // _ is a wildcard
  // An empty search text filters nothing.
  EXPECT_EQ(firsts({{"search", ""}}).size(), 4u);
  EXPECT_EQ(firsts({{"workspaceId", "w1"}, {"sortBy", "first_name"}}), (Names{"Ann", "JOANNA"}));
  EXPECT_EQ(firsts({{"workspaceId", "default"}}), Names{"Cy"});
  // Search and workspace must both match: "ann" alone finds three people, and "w2" leaves Bob.
  EXPECT_EQ(firsts({{"search", "ann"}, {"workspaceId", "w2"}}), Names{"Bob"});
  // Skipping one and taking two gives positions 1 and 2 of the default order.
  EXPECT_EQ(firsts({{"limit", 2}, {"offset", 1}}), (Names{by_last[1], by_last[2]}));
  // A negative limit means no limit, so offset 3 leaves the last of the four.
  EXPECT_EQ(firsts({{"limit", -1}, {"offset", 3}}), Names{"JOANNA"});
  EXPECT_TRUE(firsts({{"limit", 0}}).empty());
  EXPECT_TRUE(firsts({{"offset", 10}}).empty());
  // A number with a fraction is refused by the decoder and not rounded.
  EXPECT_EQ(t.error("list_contacts", {{"limit", 2.5}}),
            "invalid args `limit` for command `list_contacts`: invalid type: floating point `2.5`, expected i64");
}

// A row whose first name is a blob must not make the whole list fail: both list commands drop it
// and still answer the good one.
TEST(Contacts, AListLeavesOutARowItCannotRead) {
  CommandDb t;
  t.ok("create_contact", {{"data", contact_data("A", "B")}, {"userId", CommandDb::kUser}});
  // Written with plain SQL because the command takes nothing but text for a name. SQLite keeps a
  // blob as a blob even in a text column.
  t.exec("INSERT INTO contacts (id, first_name, last_name, created_by) VALUES ('bad', X'00', 'C', 'user-1')");
  for (const char* command : {"list_contacts", "list_contacts_full"}) {
    Json listed = t.ok(command, Json::object());
    ASSERT_EQ(listed.size(), 1u) << command;
    EXPECT_EQ(listed[0]["first_name"], "A") << command;
  }
}

// Three contacts get different children, and a page of two is read in full. The last names One,
// Two and Zed fix the order, so A is entry 0, B is entry 1 and C falls off the page.
TEST(Contacts, FullViewCarriesEveryChildListInListOrder) {
  CommandDb t;
  const std::string a = t.ok("create_contact",
                             {{"data", contact_data("A", "One")}, {"userId", CommandDb::kUser}})["id"];
  const std::string b = t.ok("create_contact",
                             {{"data", contact_data("B", "Two")}, {"userId", CommandDb::kUser}})["id"];
  const std::string c = t.ok("create_contact",
                             {{"data", contact_data("C", "Zed")}, {"userId", CommandDb::kUser}})["id"];
  // The second phone is the primary one, so that list order and saving order differ.
  t.ok("save_contact_phones",
       {{"contactId", a}, {"phones", {{{"phone_number", "1"}}, {{"phone_number", "2"}, {"is_primary", true}}}}});
  t.ok("save_contact_emails", {{"contactId", a}, {"emails", {{{"email", "a@x"}}}}});
  t.ok("save_contact_socials",
       {{"contactId", b}, {"socials", {{{"platform", "p"}, {"url", "u1"}}, {{"platform", "q"}, {"url", "u2"}}}}});
  t.ok("save_contact_addresses", {{"contactId", c}, {"addresses", {{{"city", "Rome"}}}}});
  const std::string company = t.ok("create_company",
                                   {{"data", {{"name", "Acme"}}}, {"userId", CommandDb::kUser}})["id"];
  t.ok("link_contact_company", {{"contactId", a}, {"companyId", company}});

  // The same page is read through both commands, to be compared entry by entry below.
  Json full = t.ok("list_contacts_full", {{"limit", 2}});
  Json plain = t.ok("list_contacts", {{"limit", 2}});
  ASSERT_EQ(full.size(), 2u);
  std::vector<std::string> keys;
  for (auto& [key, value] : full[0].items()) keys.push_back(key);
  // Fifteen keys of the plain contact and the four child lists.
  EXPECT_EQ(keys.size(), 19u);
  for (std::size_t i = 0; i < full.size(); ++i) {
    // Without its four lists, a full entry must equal the plain one, so the two commands cannot
    // drift apart in their shared keys.
    Json base = full[i];
    for (const char* list : {"phones", "emails", "socials", "addresses"}) {
      ASSERT_TRUE(base[list].is_array());
      base.erase(list);
    }
    EXPECT_EQ(base, plain[i]);
  }
  EXPECT_EQ(full[0]["company_name"], "Acme");
  // The primary phone is both the contact's own number and the first of the list, although it was
  // saved second.
  EXPECT_EQ(full[0]["primary_phone"], "2");
  EXPECT_EQ(full[0]["phones"][0]["phone_number"], "2");
  EXPECT_EQ(full[0]["phones"][1]["phone_number"], "1");
  EXPECT_EQ(full[0]["emails"].size(), 1u);
  EXPECT_EQ(full[0]["socials"], Json::array());
  // The two socials come in the order they were saved, and the count below agrees with the list.
  EXPECT_EQ(full[1]["socials"][1]["url"], "u2");
  EXPECT_EQ(full[1]["addresses"], Json::array());
  EXPECT_EQ(full[1]["social_count"], 2);
  // C is not on the page, so its address is nowhere in the answer.
  EXPECT_EQ(full.dump().find("Rome"), std::string::npos);
  // The written form: one company_name key, the lists last.
  auto text = t.call("list_contacts_full", {{"search", "Zed"}});
  ASSERT_TRUE(text.ok) << text.text;
  // The raw text is searched because parsing would hide a repeated key. If the first and the last
  // position are the same, the key was written once.
  EXPECT_EQ(text.text.find("\"company_name\""), text.text.rfind("\"company_name\""));
  EXPECT_NE(text.text.find("\"company_name\":null,\"phones\":[],\"emails\":[],\"socials\":[],\"addresses\":[{"),
            std::string::npos);
  EXPECT_EQ(text.json()[0]["addresses"][0]["city"], "Rome");
  EXPECT_TRUE(t.ok("list_contacts_full", {{"search", "nothing"}}).empty());
}

// A contact and a company have at most one link between them: linking again overwrites the role,
// and unlinking may be repeated.
TEST(Contacts, LinksReplaceTheirRoleAndUnlinkingNothingIsFine) {
  CommandDb t;
  const std::string id = t.ok("create_contact", {{"data", contact_data("A", "B")}, {"userId", CommandDb::kUser}})["id"];
  const std::string company = t.ok("create_company",
                                   {{"data", {{"name", "Acme"}}}, {"userId", CommandDb::kUser}})["id"];
  // Taken after both records exist, so a later difference could come only from the links.
  const auto ops_before = t.count("sync_oplog");
  EXPECT_TRUE(
      t.ok("link_contact_company", {{"contactId", id}, {"companyId", company}, {"role", "sales lead"}}).is_null());
  // A null role clears the one set before. The single row below shows that no second link was
  // added.
  EXPECT_TRUE(t.ok("link_contact_company", {{"contactId", id}, {"companyId", company}, {"role", nullptr}}).is_null());
  EXPECT_EQ(t.rows("SELECT role, is_primary FROM contact_company"), Rows{"NULL|0"});
  EXPECT_EQ(t.error("link_contact_company", {{"contactId", id}, {"companyId", "none"}}),
            "FOREIGN KEY constraint failed");
  EXPECT_TRUE(t.ok("unlink_contact_company", {{"contactId", id}, {"companyId", company}}).is_null());
  // The second call finds nothing to remove and still answers null.
  EXPECT_TRUE(t.ok("unlink_contact_company", {{"contactId", id}, {"companyId", company}}).is_null());
  EXPECT_EQ(t.count("contact_company"), "0");
  EXPECT_EQ(t.count("sync_oplog"), ops_before);  // links stay on this device
}

}  // namespace
}  // namespace dorvane
