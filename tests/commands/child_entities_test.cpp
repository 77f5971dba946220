// The child-list engine through the sixteen commands: defaults, the owner rule, the transaction,
// created_at of kept rows, order, and the change-log operations.
#include <gtest/gtest.h>

#include <algorithm>

#include "commands/command_db.h"
#include "records/json_writer.h"

namespace dorvane {
namespace {

using testing::CommandDb;
using Rows = std::vector<std::string>;

// The ids of the records that own the lists. The second contact is there to show that a save for
// one owner leaves the other's rows alone.
struct Owners {
  std::string contact, other_contact, company;
};

// Makes the owners through the real commands, then empties the change log, so that the tests read
// only the operations of their child lists.
Owners make_owners(CommandDb& t) {
  auto contact = [&](const char* first) {
    return t
        .ok("create_contact",
            {{"data", {{"first_name", first}, {"last_name", "X"}}}, {"userId", CommandDb::kUser}})["id"]
        .get<std::string>();
  };
  Owners o;
  o.contact = contact("A");
  o.other_contact = contact("B");
  o.company = t.ok("create_company", {{"data", {{"name", "Acme"}}}, {"userId", CommandDb::kUser}})["id"];
  t.exec("DELETE FROM sync_oplog");
  return o;
}

// Saves one item per case and checks it in three places: the save's answer, the list command and
// the logged operation.
TEST(ChildLists, AnItemThatLeavesFieldsOutGetsItsKindsDefaults) {
  CommandDb t;
  Owners o = make_owners(t);
  // The id and the two times differ on each run, so they are left out here and filled in from the
  // answer and the table.
  struct Case {
    const char* kind;  // the command's suffix and its list key
    bool company;
    Json item;
    Json stored;         // the answer's element without its id
    std::string values;  // field_values without created_at, id, updated_at
  };
  // The default depends on the owner too: a phone is "mobile" for a contact and "work" for a
  // company. A field sent as null gets the default like a missing one, but an empty string is a
  // value and is kept, as with country_code.
  const Case cases[] = {
      {"phones",
       false,
       {{"phone_number", "555"}},
       {{"phone_number", "555"}, {"country_code", "+1"}, {"phone_type", "mobile"}, {"is_primary", false}},
       "\"country_code\":\"+1\",\"is_primary\":0,\"phone_number\":\"555\",\"phone_type\":\"mobile\""},
      {"phones",
       true,
       {{"phone_number", "555"}, {"country_code", ""}},
       {{"phone_number", "555"}, {"country_code", ""}, {"phone_type", "work"}, {"is_primary", false}},
       "\"country_code\":\"\",\"is_primary\":0,\"phone_number\":\"555\",\"phone_type\":\"work\""},
      {"emails",
       false,
       {{"email", "a@b"}, {"is_primary", true}},
       {{"email", "a@b"}, {"email_type", "work"}, {"is_primary", true}},
       "\"email\":\"a@b\",\"email_type\":\"work\",\"is_primary\":1"},
      {"emails",
       true,
       {{"email", ""}, {"email_type", nullptr}},
       {{"email", ""}, {"email_type", "work"}, {"is_primary", false}},
       "\"email\":\"\",\"email_type\":\"work\",\"is_primary\":0"},
      {"socials",
       false,
       {{"platform", ""}, {"url", "u"}},
       {{"platform", ""}, {"url", "u"}},
       "\"platform\":\"\",\"url\":\"u\""},
      {"addresses",
       false,
       Json::object(),
       {{"address_type", "work"},
        {"street", nullptr},
        {"city", nullptr},
        {"state", nullptr},
        {"postal_code", nullptr},
        {"country", nullptr},
        {"is_primary", false}},
       "\"address_type\":\"work\",\"city\":null,\"country\":null,\"is_primary\":0,\"postal_code\":null,\"state\":null,"
       "\"street\":null"},
      {"addresses",
       true,
       {{"street", ""}, {"city", "Rome"}},
       {{"address_type", "work"},
        {"street", ""},
        {"city", "Rome"},
        {"state", nullptr},
        {"postal_code", nullptr},
        {"country", nullptr},
        {"is_primary", false}},
       "\"address_type\":\"work\",\"city\":\"Rome\",\"country\":null,\"is_primary\":0,\"postal_code\":null,"
       "\"state\":null,\"street\":\"\""},
  };
  for (const auto& c : cases) {
    // All cases share the same lines, so the trace tells which one failed.
    SCOPED_TRACE(std::string(c.company ? "company " : "contact ") + c.kind);
    const std::string owner_key = c.company ? "companyId" : "contactId";
    const std::string owner = c.company ? o.company : o.contact;
    // The command's name is put together from owner and kind, such as save_company_phones; the
    // table below is named the same way without the verb.
    const std::string save = std::string("save_") + (c.company ? "company_" : "contact_") + c.kind;
    const std::string list = std::string("list_") + (c.company ? "company_" : "contact_") + c.kind;
    Json answer = t.ok(save, {{owner_key, owner}, {c.kind, {c.item}}});
    ASSERT_EQ(answer.size(), 1u);
    // A copy, because the id is erased from it while the whole answer is still needed for
    // comparison with the list.
    Json element = answer[0];
    const std::string id = element["id"];
    // 36 characters is the length of a UUID written with its hyphens.
    EXPECT_EQ(id.size(), 36u);
    element.erase("id");
    EXPECT_EQ(element, c.stored);
    EXPECT_EQ(t.ok(list, {{owner_key, owner}}), answer);
    // Operations of earlier cases stay in the log, so only the newest one is read.
    auto op = t.rows("SELECT op_type, changed_fields, field_values FROM sync_oplog ORDER BY sequence_id DESC LIMIT 1");
    ASSERT_EQ(op.size(), 1u);
    const std::string table = std::string(c.company ? "company_" : "contact_") + c.kind;
    // One time stands for both columns in the expected values: a new row must have created_at
    // equal to updated_at.
    const std::string now = t.one("SELECT updated_at FROM " + table + " WHERE id = '" + id + "'");
    std::string owner_column = c.company ? "company_id" : "contact_id";
    // Keys in byte order: the owner column sorts among the value columns.
    Json expected = Json::parse("{" + c.values + "}");
    expected[owner_column] = owner;
    expected["id"] = id;
    expected["created_at"] = now;
    expected["updated_at"] = now;
    // An INSERT names no changed fields (NULL); its values carry the complete row, nulls included.
    EXPECT_EQ(op[0], "INSERT|NULL|" + to_json_text(expected));
  }
}

// One save meets each kind of item at once: a row that stays, a row left out of the list, and an
// id that belongs to another owner.
TEST(ChildLists, ASaveReplacesOnlyTheOwnersRowsAndKeepsCreatedAt) {
  CommandDb t;
  Owners o = make_owners(t);
  t.ok("save_contact_emails", {{"contactId", o.other_contact}, {"emails", {{{"id", "theirs"}, {"email", "b@x"}}}}});
  t.ok("save_contact_emails", {{"contactId", o.contact},
                               {"emails", {{{"id", "keep"}, {"email", "k@x"}}, {{"id", "drop"}, {"email", "d@x"}}}}});
  // Gives the row a creation time that no new row could have. If the save deleted and inserted it
  // again, the old date would be lost.
  t.exec("UPDATE contact_emails SET created_at = '2001-01-01 00:00:00' WHERE id = 'keep'");
  t.exec("DELETE FROM sync_oplog");

  // "drop" is missing from this list and must go. "theirs" is a row of the other contact, so the
  // item sent under that id has to become a new row with an id of its own.
  Json answer = t.ok(
      "save_contact_emails",
      {{"contactId", o.contact},
       {"emails",
        {{{"id", "theirs"}, {"email", "mine@x"}}, {{"id", "keep"}, {"email", "k2@x"}, {"is_primary", true}}}}});
  ASSERT_EQ(answer.size(), 2u);
  EXPECT_EQ(answer[0]["id"], "keep");  // primary first
  const std::string fresh = answer[1]["id"];
  EXPECT_NE(fresh, "theirs");
  EXPECT_EQ(answer[1]["email"], "mine@x");
  // The first column is a comparison that gives 1 when the row still belongs to the other contact;
  // its email is the old one as well.
  EXPECT_EQ(t.rows("SELECT contact_id = '" + o.other_contact + "', email FROM contact_emails WHERE id = 'theirs'"),
            Rows{"1|b@x"});
  EXPECT_EQ(t.one("SELECT created_at FROM contact_emails WHERE id = 'keep'"), "2001-01-01 00:00:00");
  EXPECT_NE(t.one("SELECT updated_at FROM contact_emails WHERE id = 'keep'"), "2001-01-01 00:00:00");
  // Rows that are gone are logged first, then the items in the order they were sent. The answer's
  // order, with the primary first, plays no part here.
  EXPECT_EQ(t.rows("SELECT entity_type, entity_id, op_type FROM sync_oplog ORDER BY sequence_id"),
            (Rows{"contact_email|drop|DELETE", "contact_email|" + fresh + "|INSERT", "contact_email|keep|UPDATE"}));
  // The row that stays sends what changed in it; its created_at, unchanged, stays as each device has it.
  EXPECT_EQ(t.one("SELECT changed_fields FROM sync_oplog WHERE entity_id = 'keep'"), "[\"email\",\"is_primary\"]");
  EXPECT_EQ(t.one("SELECT field_values FROM sync_oplog WHERE entity_id = 'keep'").find("created_at"),
            std::string::npos);
  // Only the deleted row leaves a tombstone.
  EXPECT_EQ(t.rows("SELECT entity_type, entity_id FROM sync_tombstones"), Rows{"contact_email|drop"});
}

// A save is all or nothing: when one item fails, the rows, the change log and the tombstones stay
// as they were.
TEST(ChildLists, AFailedSaveLeavesTheOldSet) {
  CommandDb t;
  Owners o = make_owners(t);
  // Kept as the answer that the list must give again after the failed save.
  Json before = t.ok("save_company_phones",
                     {{"companyId", o.company},
                      {"phones", {{{"id", "p1"}, {"phone_number", "1"}}, {{"id", "p2"}, {"phone_number", "2"}}}}});
  const auto ops = t.count("sync_oplog");
  // The trigger refuses only the number 'bad', which is sent last. By then a new row and a change
  // to "p1" come before it in the list and "p2" is left out, so there is earlier work to undo.
  t.exec(
      "CREATE TRIGGER refuse_bad BEFORE INSERT ON company_phones WHEN NEW.phone_number = 'bad' "
      "BEGIN SELECT RAISE(ABORT, 'refused by trigger'); END;");
  EXPECT_EQ(t.error("save_company_phones",
                    {{"companyId", o.company},
                     {"phones",
                      {{{"phone_number", "new"}}, {{"id", "p1"}, {"phone_number", "1b"}}, {{"phone_number", "bad"}}}}}),
            "refused by trigger");
  // The same two rows with their old values: "p1" still has the number 1, "p2" is back and "new"
  // is absent.
  EXPECT_EQ(t.ok("list_company_phones", {{"companyId", o.company}}), before);
  EXPECT_EQ(t.count("sync_oplog"), ops);
  EXPECT_EQ(t.count("sync_tombstones"), "0");

  // An owner that does not exist: nothing to save into, and nothing saved.
  EXPECT_EQ(
      t.error("save_contact_socials", {{"contactId", "nobody"}, {"socials", {{{"platform", "p"}, {"url", "u"}}}}}),
      "FOREIGN KEY constraint failed");
  // With no items there is no row to insert and so no foreign key to break: the unknown owner gets
  // an empty list instead of an error.
  EXPECT_EQ(t.ok("save_contact_socials", {{"contactId", "nobody"}, {"socials", Json::array()}}), Json::array());
  EXPECT_EQ(t.ok("list_contact_socials", {{"contactId", "nobody"}}), Json::array());
}

// The position of an item in the sent list is kept as its place in the stored one, and each save
// stands for the complete set.
TEST(ChildLists, TheListFollowsTheItemsAndAnEmptySetDeletesAll) {
  CommandDb t;
  Owners o = make_owners(t);
  // Answers what the command answers, so a test can look at the order right after the save.
  auto save = [&](Json items) {
    return t.ok("save_contact_socials", {{"contactId", o.contact}, {"socials", std::move(items)}});
  };
  auto urls = [](const Json& list) {
    std::vector<std::string> out;
    for (auto& s : list) out.push_back(s["url"]);
    return out;
  };
  save({{{"id", "s1"}, {"platform", "p"}, {"url", "1"}}, {{"id", "s2"}, {"platform", "p"}, {"url", "2"}}});
  // The same two rows in reverse: the answer follows the new list, not the ids or the order of
  // first creation.
  EXPECT_EQ(
      urls(save({{{"id", "s2"}, {"platform", "p"}, {"url", "2"}}, {{"id", "s1"}, {"platform", "p"}, {"url", "1"}}})),
      (std::vector<std::string>{"2", "1"}));
  // The same id twice: one row with the later values, two operations.
  t.exec("DELETE FROM sync_oplog");
  EXPECT_EQ(urls(save({{{"id", ""}, {"platform", "p"}, {"url", "a"}}, {{"id", ""}, {"platform", "p"}, {"url", "b"}}})),
            (std::vector<std::string>{"b"}));
  // "s2" is deleted before "s1" because the save before this one had put it first.
  EXPECT_EQ(t.rows("SELECT entity_id, op_type FROM sync_oplog ORDER BY sequence_id"),
            (Rows{"s2|DELETE", "s1|DELETE", "|INSERT", "|INSERT"}));  // deletes in stored order
  // An empty list is a valid set and removes all the rows the owner has.
  EXPECT_EQ(save(Json::array()), Json::array());
  EXPECT_EQ(t.count("contact_socials"), "0");
  // The two inserts shared one id and left one row, so clearing the list logs a single delete.
  EXPECT_EQ(t.count("sync_oplog WHERE entity_id = '' AND op_type = 'DELETE'"), "1");
  // The contact's own count must follow the list down to 0.
  EXPECT_EQ(t.ok("get_contact", {{"id", o.contact}})["social_count"], 0);

  // A missing list isn't an empty one. It is refused, for otherwise a forgotten key would delete
  // the owner's whole set.
  EXPECT_EQ(t.error("save_contact_emails", {{"contactId", o.contact}}),
            "invalid args `emails` for command `save_contact_emails`: command save_contact_emails missing required key "
            "emails");
  // Items are checked as strictly as the top-level arguments: 1 isn't taken for true.
  EXPECT_EQ(t.error("save_contact_phones",
                    {{"contactId", o.contact}, {"phones", {{{"phone_number", "1"}, {"is_primary", 1}}}}}),
            "invalid args `phones` for command `save_contact_phones`: invalid type: integer `1`, expected a boolean");
}

// One damaged row must not hide the others, neither in the owner's own list nor in the full
// contact list.
TEST(ChildLists, AListLeavesOutARowItCannotReadAndAnswersTheRest) {
  CommandDb t;
  Owners o = make_owners(t);
  t.ok("save_contact_addresses", {{"contactId", o.contact}, {"addresses", {{{"city", "Rome"}}, {{"city", "Oslo"}}}}});
  // SQLite keeps 'yes' as text in the column, so the value can't be read as a yes-or-no number.
  t.exec("UPDATE contact_addresses SET is_primary = 'yes' WHERE city = 'Rome'");
  Json listed = t.ok("list_contact_addresses", {{"contactId", o.contact}});
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  EXPECT_EQ(listed[0]["city"], "Oslo");
  // The full list must skip the damaged address too, and still show the contact it belongs to.
  Json full = t.ok("list_contacts_full", Json::object());
  ASSERT_FALSE(full.empty());
  // The full list holds the other contact as well, so the owner is found by id rather than by
  // position.
  auto owner = std::find_if(full.begin(), full.end(), [&](const Json& c) { return c["id"] == o.contact; });
  // Stops here if the contact is absent, because the next line reads through the iterator.
  ASSERT_NE(owner, full.end());
  EXPECT_EQ((*owner)["addresses"].size(), 1u) << owner->dump();
}

}  // namespace
}  // namespace dorvane
