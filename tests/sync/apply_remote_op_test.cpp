// The apply of pulled operations: the conflict rule, the tombstones, and what is refused.
#include <gtest/gtest.h>

#include <set>

#include "sync/entity_catalog.h"
#include "sync/sync_fixture.h"

namespace dorvane {
namespace {

using testing::Device;
using testing::kOtherWorkspace;
using testing::kWorkspace;
using Json = nlohmann::json;

// The stored row every case starts from: contact c1 last written by dev-m (sequence 5) at T.
const std::string T = "2024-05-01 10:00:00";
const std::string T_MINUS = "2024-05-01 09:59:59";
const std::string T_PLUS = "2024-05-01 10:00:01";

void arrange(Device& d) {
  d.exec(
      "INSERT INTO contacts (id, first_name, last_name, email, created_by, created_at, updated_at, workspace_id) VALUES"
      " ('c1', 'Ada', 'Lovelace', 'ada@x', 'user-dev-l', '" +
      T + "', '" + T + "', '" + kWorkspace +
      "'),"
      " ('c2', 'Bob', 'Stone', NULL, 'user-dev-l', '" +
      T + "', '" + T + "', '" + kWorkspace +
      "'),"
      " ('c9', 'Eve', 'Other', NULL, 'user-dev-l', '" +
      T + "', '" + T + "', '" + kOtherWorkspace +
      "');"
      // Fixed times, not the clock's: tests compare two devices arranged one after the other.
      "INSERT INTO contact_phones (id, contact_id, phone_number, created_at, updated_at) VALUES ('p1', 'c1', '555', '" +
      T + "', '" + T + "'), ('p9', 'c9', '999', '" + T + "', '" + T +
      "');"
      "INSERT INTO task_lists (id, workspace_id, name, created_at) VALUES ('l1', '" +
      kWorkspace + "', 'Inbox', '" + T +
      "');"
      "INSERT INTO search_index (entity_type, entity_id, title, body) VALUES ('contact', 'c1', 'Ada Lovelace', "
      "'ada@x');"
      "INSERT INTO sync_tombstones (entity_type, entity_id) VALUES ('contact', 'c-dead');");
  ASSERT_TRUE(note_column_versions(
      d.conn(), "contact", "c1",
      {"first_name", "last_name", "email", "created_by", "created_at", "updated_at", "workspace_id"},
      ColumnVersion{T, "dev-m", 5}));
}

SyncOp op(std::string type, std::string id, std::string op_type, std::optional<Json> values, std::string ts,
          std::string origin = "dev-a", int64_t seq = 1) {
  return SyncOp{std::move(type),   std::move(id), std::move(op_type), std::nullopt,
                std::move(values), std::move(ts), std::move(origin),  seq};
}

Json full_contact(const std::string& id, const std::string& ws = kWorkspace) {
  return {{"id", id},
          {"first_name", "Cy"},
          {"last_name", "New"},
          {"email", "cy@x"},
          {"created_by", "someone-elsewhere"},
          {"created_at", T},
          {"updated_at", T},
          {"workspace_id", ws}};
}

Json with_field(Json values, const char* key, Json value) {
  values[key] = std::move(value);
  return values;
}

Json without_field(Json values, const char* key) {
  values.erase(key);
  return values;
}

struct Case {
  const char* name;
  SyncOp op;
  std::string outcome;      // "applied", "skipped" or the error text
  std::string check_sql{};  // for applied cases: a query and its answer afterwards
  std::string expected{};
};

TEST(ApplyRemoteOp, ConflictRuleTombstonesAndRefusals) {
  const Json rename = {{"first_name", "Ann"}};
  const Case cases[] = {
      // The conflict rule against the stored version (T, dev-m, 5).
      {"update newer, other device", op("contact", "c1", "UPDATE", rename, T_PLUS), "applied",
       "SELECT first_name FROM contacts WHERE id = 'c1'", "Ann"},
      {"update older", op("contact", "c1", "UPDATE", rename, T_MINUS, "dev-z"), "skipped"},
      {"update same second, device sorting after", op("contact", "c1", "UPDATE", rename, T, "dev-z"), "applied",
       "SELECT first_name FROM contacts WHERE id = 'c1'", "Ann"},
      {"update same second, device sorting before", op("contact", "c1", "UPDATE", rename, T, "dev-a"), "skipped"},
      {"update same second, same device, later", op("contact", "c1", "UPDATE", rename, T, "dev-m", 6), "applied",
       "SELECT first_name FROM contacts WHERE id = 'c1'", "Ann"},
      {"update same second, same device, earlier", op("contact", "c1", "UPDATE", rename, T, "dev-m", 4), "skipped"},
      {"replayed operation", op("contact", "c1", "UPDATE", rename, T, "dev-m", 5), "skipped"},
      // An update of a record that is not here waits for it, unless the record is gone from here.
      {"update of a record not here yet", op("contact", "c-none", "UPDATE", rename, T_PLUS), "held",
       "SELECT entity_id || ' ' || op_type || ' ' || needs_type || '/' || needs_id FROM sync_held_ops",
       "c-none UPDATE contact/c-none"},
      {"update of a deleted record", op("contact", "c-dead", "UPDATE", rename, T_PLUS), "skipped"},
      {"update carrying only the id", op("contact", "c1", "UPDATE", Json{{"id", "c1"}}, T_PLUS), "skipped"},
      {"unversioned row, newer than updated_at", op("contact", "c2", "UPDATE", rename, T_PLUS), "applied",
       "SELECT first_name FROM contacts WHERE id = 'c2'", "Ann"},
      {"unversioned row, same time as updated_at", op("contact", "c2", "UPDATE", rename, T), "skipped"},
      {"table without updated_at takes updates", op("task_list", "l1", "UPDATE", Json{{"name", "Later"}}, T_MINUS),
       "applied", "SELECT name FROM task_lists WHERE id = 'l1'", "Later"},
      // Inserts.
      {"insert new", op("contact", "c3", "INSERT", full_contact("c3"), T), "applied",
       "SELECT first_name || ' ' || created_by || ' ' || (SELECT title || '/' || body FROM search_index WHERE "
       "entity_id = 'c3') FROM contacts WHERE id = 'c3'",
       "Cy someone-elsewhere Cy New/cy@x"},
      {"insert of an existing row, newer", op("contact", "c1", "INSERT", full_contact("c1"), T_PLUS), "applied",
       "SELECT first_name || '/' || (SELECT title FROM search_index WHERE entity_id = 'c1') FROM contacts WHERE id = "
       "'c1'",
       "Cy/Cy New"},
      {"insert of an existing row, older", op("contact", "c1", "INSERT", full_contact("c1"), T_MINUS), "skipped"},
      {"insert of a deleted record", op("contact", "c-dead", "INSERT", Json(5), T_PLUS), "skipped"},
      // A required column missing: said, not passed over in silence.
      {"insert missing a required column",
       op("contact", "c4", "INSERT", Json{{"id", "c4"}, {"workspace_id", kWorkspace}}, T),
       "Insert failed: NOT NULL constraint failed: contacts.first_name"},
      {"insert under an id another workspace's record holds", op("contact", "p9", "INSERT", full_contact("p9"), T),
       "Refused contact: its id belongs to a record of another workspace"},
      // Deletes win whatever the time, cascade, and leave a tombstone.
      {"delete with children", op("contact", "c1", "DELETE", Json{{"workspace_id", kWorkspace}}, T_MINUS), "applied",
       "SELECT (SELECT COUNT(*) FROM contacts WHERE id = 'c1') || (SELECT COUNT(*) FROM contact_phones WHERE "
       "contact_id = 'c1') || (SELECT COUNT(*) FROM search_index WHERE entity_id = 'c1') || (SELECT COUNT(*) FROM "
       "sync_tombstones WHERE entity_id = 'c1') || (SELECT COUNT(*) FROM sync_field_versions WHERE entity_id = 'c1')",
       "00010"},
      {"delete of a missing row", op("contact", "c-none", "DELETE", std::nullopt, T), "applied",
       "SELECT COUNT(*) FROM sync_tombstones WHERE entity_id = 'c-none'", "1"},
      {"delete already applied", op("contact", "c-dead", "DELETE", std::nullopt, T), "skipped"},
      // Refused: nothing changes.
      {"unknown entity word", op("widget", "c1", "UPDATE", rename, T_PLUS), "Unknown entity type: widget"},
      {"label assignments are not applied", op("task_label_assignment", "a1", "INSERT", Json{{"id", "a1"}}, T),
       "Unknown entity type: task_label_assignment"},
      {"unknown column", op("contact", "c1", "UPDATE", Json{{"nickname", "x"}}, T_PLUS),
       "Refused contact: unknown column for contacts"},
      {"unknown column in an insert", op("contact", "c5", "INSERT", with_field(full_contact("c5"), "x", 1), T),
       "Refused contact: unknown column for contacts"},
      {"id mismatch", op("contact", "c1", "UPDATE", Json{{"id", "c2"}, {"first_name", "Ann"}}, T_PLUS),
       "Refused contact: id does not match entity_id"},
      {"insert without id", op("contact", "c5", "INSERT", without_field(full_contact("c5"), "id"), T),
       "Refused contact: field_values has no id"},
      {"update of another workspace's row", op("contact", "c9", "UPDATE", rename, T_PLUS),
       "Refused contact: record of another workspace"},
      {"insert into another workspace", op("contact", "c5", "INSERT", full_contact("c5", kOtherWorkspace), T),
       "Refused contact: workspace_id of another workspace"},
      {"insert naming no workspace",
       op("contact", "c5", "INSERT", without_field(full_contact("c5"), "workspace_id"), T),
       "Refused contact: field_values has no workspace_id"},
      {"update moving a row to another workspace",
       op("contact", "c1", "UPDATE", Json{{"workspace_id", kOtherWorkspace}}, T_PLUS),
       "Refused contact: workspace_id of another workspace"},
      {"delete of another workspace's row", op("contact", "c9", "DELETE", std::nullopt, T),
       "Refused contact: record of another workspace"},
      {"delete made in another workspace", op("contact", "c1", "DELETE", Json{{"workspace_id", kOtherWorkspace}}, T),
       "Refused contact: workspace_id of another workspace"},
      {"child of another workspace's record",
       op("contact_phone", "p5", "INSERT", Json{{"id", "p5"}, {"contact_id", "c9"}, {"phone_number", "1"}}, T),
       "Refused contact_phone: parent record of another workspace"},
      // A child whose parent is not here waits for it; one whose parent was deleted here is refused.
      {"child of a record not here yet",
       op("contact_phone", "p5", "INSERT", Json{{"id", "p5"}, {"contact_id", "c-none"}, {"phone_number", "1"}}, T),
       "held",
       "SELECT entity_id || ' ' || needs_type || '/' || needs_id || ' ' || origin_device_id || ' ' || sender FROM "
       "sync_held_ops",
       "p5 contact/c-none dev-a dev-sender"},
      {"child of a deleted record",
       op("contact_phone", "p5", "INSERT", Json{{"id", "p5"}, {"contact_id", "c-dead"}, {"phone_number", "1"}}, T),
       "Refused contact_phone: parent record was deleted"},
      {"child moved to a deleted record", op("contact_phone", "p1", "UPDATE", Json{{"contact_id", "c-dead"}}, T_PLUS),
       "Refused contact_phone: parent record was deleted"},
      // Each value must fit its column.
      {"a number for a text", op("contact", "c1", "UPDATE", Json{{"first_name", 5}}, T_PLUS),
       "Refused contact: first_name does not fit its column"},
      {"a text for an integer", op("task_list", "l1", "UPDATE", Json{{"sort_order", "top"}}, T_PLUS),
       "Refused task_list: sort_order does not fit its column"},
      {"an integer out of range", op("task_list", "l1", "UPDATE", Json{{"sort_order", 4294967296}}, T_PLUS),
       "Refused task_list: sort_order does not fit its column"},
      {"an integer in range", op("task_list", "l1", "UPDATE", Json{{"sort_order", -7}}, T_PLUS), "applied",
       "SELECT sort_order FROM task_lists WHERE id = 'l1'", "-7"},
      {"a fraction for an integer", op("task_list", "l1", "UPDATE", Json{{"sort_order", 1.5}}, T_PLUS),
       "Refused task_list: sort_order does not fit its column"},
      {"a whole number written as a fraction", op("task_list", "l1", "UPDATE", Json{{"sort_order", 3.0}}, T_PLUS),
       "applied", "SELECT sort_order || typeof(sort_order) FROM task_lists WHERE id = 'l1'", "3integer"},
      {"a text for a flag", op("contact_phone", "p1", "UPDATE", Json{{"is_primary", "yes"}}, T_PLUS),
       "Refused contact_phone: is_primary does not fit its column"},
      {"a flag of 2", op("contact_phone", "p1", "UPDATE", Json{{"is_primary", 2}}, T_PLUS),
       "Refused contact_phone: is_primary does not fit its column"},
      {"a flag as true",
       op("contact_phone", "p6", "INSERT",
          Json{{"id", "p6"}, {"contact_id", "c1"}, {"phone_number", "1"}, {"is_primary", true}}, T),
       "applied", "SELECT is_primary FROM contact_phones WHERE id = 'p6'", "1"},
      {"an array for a text", op("contact", "c1", "UPDATE", Json{{"email", Json::array({"a"})}}, T_PLUS),
       "Refused contact: email does not fit its column"},
      {"a text for a real",
       op("product", "pr1", "INSERT",
          Json{{"id", "pr1"}, {"workspace_id", kWorkspace}, {"name", "P"}, {"price", "cheap"}}, T),
       "Refused product: price does not fit its column"},
      {"null for a required column", op("contact", "c1", "UPDATE", Json{{"first_name", nullptr}}, T_PLUS),
       "Refused contact: first_name does not fit its column"},
      // Times are read strictly, by their form alone: no device's clock decides.
      {"a time in the last year a time can be stepped in", op("contact", "c1", "UPDATE", rename, "9999-12-31 23:59:59"),
       "Refused contact: its time is in the year 9999, past any real edit"},
      {"a time that is no time", op("contact", "c1", "UPDATE", rename, "~"),
       "Refused contact: its time is not a time of the form YYYY-MM-DD HH:MM:SS"},
      {"a date that does not exist", op("contact", "c1", "UPDATE", rename, "2024-02-30 10:00:00"),
       "Refused contact: its time is not a time of the form YYYY-MM-DD HH:MM:SS"},
      {"a time in another form", op("contact", "c1", "UPDATE", rename, "2024-05-01T10:00:01"),
       "Refused contact: its time is not a time of the form YYYY-MM-DD HH:MM:SS"},
      {"a time of the far past", op("contact", "c1", "UPDATE", rename, "0001-01-01 00:00:00"), "skipped"},
      {"child moved to another workspace's record",
       op("contact_phone", "p1", "UPDATE", Json{{"contact_id", "c9"}}, T_PLUS),
       "Refused contact_phone: parent record of another workspace"},
      {"child update of another workspace's row",
       op("contact_phone", "p9", "UPDATE", Json{{"phone_number", "1"}}, T_PLUS),
       "Refused contact_phone: record of another workspace"},
      {"op type in lower case", op("contact", "c1", "insert", full_contact("c1"), T_PLUS), "Unknown op_type: insert"},
      {"insert without values", op("contact", "c5", "INSERT", std::nullopt, T), "INSERT missing field_values"},
      {"update without values", op("contact", "c1", "UPDATE", std::nullopt, T_PLUS), "UPDATE missing field_values"},
      {"insert whose values are no object", op("contact", "c5", "INSERT", Json::array(), T),
       "field_values not an object"},
  };
  Device d("dev-l");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    d.clear();
    arrange(d);
    auto before = testing::dump_tables(d.conn(), testing::all_tables(d.conn()));
    auto r = apply_remote_op(d.conn(), c.op, {kWorkspace, "dev-l", "dev-sender"});
    std::string outcome = !r                            ? r.error()
                          : *r == ApplyOutcome::applied ? "applied"
                          : *r == ApplyOutcome::held    ? "held"
                                                        : "skipped";
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(*query_one<int64_t>(d.conn(), "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(*query_one<int64_t>(d.conn(), "SELECT COUNT(*) FROM sync_oplog"), 0);  // never logged again
    if (c.outcome == "applied" || c.outcome == "held") {
      EXPECT_EQ(d.one(c.check_sql), c.expected);
    } else {
      EXPECT_EQ(testing::dump_tables(d.conn(), testing::all_tables(d.conn())), before);
    }
  }
}

// A read that fails is this device's failure, on every route of a run: the operations before it
// are kept, it answers the failure, and the run stops there, so nothing after it is applied (the
// pull then pulls it and the rest again). Here the tombstones cannot be read, as a broken table
// would not be: the insert of a record deleted here must neither come back nor be skipped.
TEST(ApplyRemoteOp, ARunStopsAtAFailingReadOnEveryRoute) {
  const Json rename = {{"first_name", "Ann"}};
  const std::vector<SyncOp> run = {op("contact", "c1", "UPDATE", rename, T_PLUS),
                                   op("contact", "c-dead", "INSERT", full_contact("c-dead"), T_PLUS),
                                   op("contact", "c2", "UPDATE", rename, T_PLUS)};
  for (ApplyRoute route : {ApplyRoute::stretches, ApplyRoute::guarded_stretches, ApplyRoute::one_at_a_time}) {
    SCOPED_TRACE(static_cast<int>(route));
    Device d("dev-l");
    arrange(d);
    auto deny_tombstones = [](void*, int action, const char* table, const char*, const char*, const char*) {
      return action == SQLITE_READ && table != nullptr && std::string_view(table) == "sync_tombstones" ? SQLITE_DENY
                                                                                                       : SQLITE_OK;
    };
    sqlite3_set_authorizer(d.conn().handle(), deny_tombstones, nullptr);
    AppliedRun applied = apply_remote_ops(d.conn(), run, {kWorkspace, "dev-l", "dev-sender"}, route);
    sqlite3_set_authorizer(d.conn().handle(), nullptr, nullptr);
    ASSERT_EQ(applied.outcomes.size(), 2u);
    ASSERT_TRUE(applied.outcomes[0]) << applied.outcomes[0].error();
    EXPECT_EQ(*applied.outcomes[0], ApplyOutcome::applied);
    ASSERT_FALSE(applied.outcomes[1]);
    EXPECT_TRUE(failed_on_this_device(applied.outcomes[1].error())) << applied.outcomes[1].error();
    EXPECT_NE(applied.outcomes[1].error().find("prohibited"), std::string::npos) << applied.outcomes[1].error();
    EXPECT_FALSE(applied.failure);
    EXPECT_TRUE(applied.foreign_keys);
    EXPECT_EQ(*query_one<int64_t>(d.conn(), "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(
        testing::text_rows(
            d.conn(), "SELECT id || ' ' || first_name FROM contacts WHERE id IN ('c1', 'c2', 'c-dead') ORDER BY id"),
        (std::vector<std::string>{"c1 Ann", "c2 Bob"}));
  }
  // Refusals are the operation's own and pass; a broken rule of the schema too.
  EXPECT_FALSE(failed_on_this_device("Refused contact: record of another workspace"));
  EXPECT_FALSE(failed_on_this_device("Insert failed: NOT NULL constraint failed: contacts.first_name"));
  EXPECT_FALSE(failed_on_this_device("Unknown entity type: task_label_assignment"));
  EXPECT_TRUE(failed_on_this_device("Update failed: database disk image is malformed"));
}

// Applies a run one operation at a time on one device and together on the other, each outcome as
// a text: "applied", "skipped" or the error.
void apply_both_ways(Device& one_by_one, Device& together, const std::vector<SyncOp>& run, const ApplyContext& context,
                     std::vector<std::string> (&outcomes)[2]) {
  auto text = [](const Result<ApplyOutcome>& r) {
    return !r ? r.error() : *r == ApplyOutcome::applied ? "applied" : "skipped";
  };
  for (const auto& o : run) outcomes[0].push_back(text(apply_remote_op(one_by_one.conn(), o, context)));
  for (const auto& r : apply_remote_ops(together.conn(), run, context).outcomes) outcomes[1].push_back(text(r));
}

// A run applied together writes its search rows after its operations, once per record: the rows
// and their order must be those that applying the operations one at a time leaves.
TEST(ApplyRemoteOp, ARunLeavesTheSearchRowsOfOneAtATime) {
  Json c3 = full_contact("c3");
  Json c4 = full_contact("c4");
  c4["first_name"] = "Di";
  const std::vector<SyncOp> run = {
      op("contact", "c3", "INSERT", c3, T, "dev-a", 1),
      op("contact", "c1", "UPDATE", Json{{"first_name", "Ann"}}, T_PLUS, "dev-a", 2),
      op("contact", "c3", "UPDATE", Json{{"last_name", "Later"}}, T_PLUS, "dev-a", 3),
      op("contact", "c4", "INSERT", c4, T, "dev-a", 4),  // over a stale row of its id
      op("contact", "c-dead", "INSERT", full_contact("c-dead"), T, "dev-a", 5),
      op("contact", "c9", "UPDATE", Json{{"first_name", "Mal"}}, T_PLUS, "dev-a", 6),  // refused
  };
  const ApplyContext context{kWorkspace, "dev-l", "dev-sender"};
  auto search_rows = [](Device& d) {
    return *query_all<std::string>(
        d.conn(),
        "SELECT entity_type || '|' || entity_id || '|' || title || '|' || body FROM search_index ORDER BY rowid");
  };
  Device one_by_one("dev-l"), together("dev-l");
  std::vector<std::string> outcomes[2];
  for (Device* d : {&one_by_one, &together}) {
    arrange(*d);
    d->exec("INSERT INTO search_index (entity_type, entity_id, title, body) VALUES ('contact', 'c4', 'stale', '')");
  }
  apply_both_ways(one_by_one, together, run, context, outcomes);
  EXPECT_EQ(outcomes[1], outcomes[0]);
  EXPECT_EQ(search_rows(together), search_rows(one_by_one));
  // The connection's own settings are back.
  EXPECT_EQ(together.one("PRAGMA temp_store"), "0");
  EXPECT_EQ(together.one("PRAGMA cache_size"), one_by_one.one("PRAGMA cache_size"));
  EXPECT_EQ(search_rows(together), (std::vector<std::string>{"contact|c1|Ann Lovelace|ada@x",
                                                             "contact|c3|Cy Later|cy@x", "contact|c4|Di New|cy@x"}));
}

// A run looks up the ids of its operations together before the first of them; each operation must
// still find what the ones before it in the run left: a record it inserted, an id another table
// holds, a tombstone, the versions a record once held here kept. Every way the search rows are
// looked for (every row read when the index is small, the ids' tokens when it is not, a first
// pull's rows without a record, found at its first stretch and asked by the next), a stale row
// under a created id is removed.
TEST(ApplyRemoteOp, ARunFindsWhatEachOperationBeforeItLeft) {
  const std::string uuid = "3f2a9c1e-7b4d-4e8a-9c2f-1d6b8e0a5c73";
  const std::vector<SyncOp> run = {
      op("contact", "n1", "INSERT", full_contact("n1"), T, "dev-a", 1),
      op("contact", "n1", "INSERT", with_field(full_contact("n1"), "first_name", "Again"), T_PLUS, "dev-a", 2),
      op("contact", "n1", "UPDATE", Json{{"last_name", "Later"}}, T_PLUS, "dev-a", 3),
      op("contact", "p1", "INSERT", full_contact("p1"), T, "dev-a", 4),  // a phone of ours holds the id
      op("contact", "p9", "INSERT", full_contact("p9"), T, "dev-a", 5),  // one of another workspace does
      op("contact", "c-dead", "INSERT", full_contact("c-dead"), T, "dev-a", 6),
      op("contact", "v1", "INSERT", full_contact("v1"), T, "dev-a", 7),  // versions kept from before
      // With its own creation time: left to the column's default, the clock's, two devices applied a
      // second apart would differ.
      op("task_list", "l2", "INSERT",
         Json{{"id", "l2"}, {"workspace_id", kWorkspace}, {"name", "Later"}, {"created_at", T}}, T, "dev-a", 8),
      op("contact", "l2", "INSERT", full_contact("l2"), T, "dev-a", 9),   // as the list just inserted, of ours
      op("contact", uuid, "INSERT", full_contact(uuid), T, "dev-a", 10),  // over a stale row of its id
      op("contact", "n2", "INSERT", without_field(full_contact("n2"), "workspace_id"), T, "dev-a", 11),
  };
  struct Case {
    int fillers;
    bool pull_wide;  // applied in two stretches that share a first pull's SearchOrphans
  };
  for (const Case c : {Case{0, false}, Case{400, false}, Case{400, true}}) {
    const int fillers = c.fillers;
    SCOPED_TRACE(::testing::Message() << fillers << (c.pull_wide ? " pull-wide" : ""));
    SearchOrphans orphans;
    ApplyContext context{kWorkspace, "dev-l", "dev-sender"};
    if (c.pull_wide) context.search_orphans = &orphans;
    Device one_by_one("dev-l"), together("dev-l");
    std::vector<std::string> outcomes[2];
    for (Device* d : {&one_by_one, &together}) {
      arrange(*d);
      ASSERT_TRUE(note_column_versions(d->conn(), "contact", "v1", {"email"}, ColumnVersion{T_MINUS, "dev-m", 2}));
      d->exec("INSERT INTO search_index (entity_type, entity_id, title, body) VALUES ('contact', '" + uuid +
              "', 'stale', ''), ('contact', 'n1', 'stale', '')");
      for (int i = 0; i < fillers; ++i)
        d->exec("INSERT INTO search_index (entity_type, entity_id, title, body) VALUES ('note', 'filler-" +
                std::to_string(i) + "', 'Filler', '')");
    }
    // The second stretch holds the record over the stale row of the long id.
    const std::size_t half = c.pull_wide ? 5 : run.size();
    apply_both_ways(one_by_one, together, {run.begin(), run.begin() + static_cast<std::ptrdiff_t>(half)}, context,
                    outcomes);
    if (half < run.size())
      apply_both_ways(one_by_one, together, {run.begin() + static_cast<std::ptrdiff_t>(half), run.end()}, context,
                      outcomes);
    EXPECT_EQ(outcomes[1], outcomes[0]);
    EXPECT_EQ(outcomes[1], (std::vector<std::string>{"applied", "applied", "applied", "applied",
                                                     "Refused contact: its id belongs to a record of another workspace",
                                                     "skipped", "applied", "applied", "applied", "applied",
                                                     "Refused contact: field_values has no workspace_id"}));
    auto tables = testing::kSharedTables;
    tables.insert(tables.end(),
                  {"sync_field_versions", "sync_held_ops",
                   "SELECT group_concat(entity_type || ' ' || entity_id || ' ' || title, ', ') FROM (SELECT * "
                   "FROM search_index ORDER BY rowid)"});
    EXPECT_EQ(testing::dump_tables(together.conn(), tables), testing::dump_tables(one_by_one.conn(), tables));
    EXPECT_EQ(together.one("SELECT COUNT(*) FROM search_index WHERE title = 'stale'"), "0");
    EXPECT_EQ(together.one("SELECT group_concat(column_name || '@' || timestamp) FROM sync_field_versions WHERE "
                           "entity_id = 'v1'"),
              "*@" + T);
  }
}

TEST(ApplyRemoteOp, AppliedColumnsCarryTheOperationsVersion) {
  Device d("dev-l");
  arrange(d);
  // No origin in the operation: the device the relay names stands in.
  SyncOp update = op("contact", "c1", "UPDATE", Json{{"email", "new@x"}, {"first_name", "Ann"}}, T_PLUS);
  update.origin_device_id.reset();
  ASSERT_EQ(*apply_remote_op(d.conn(), update, {kWorkspace, "dev-l", "dev-sender"}), ApplyOutcome::applied);
  auto versions = column_versions(d.conn(), "contact", "c1", "dev-l");
  ASSERT_TRUE(versions);
  EXPECT_EQ(versions->at("email"), (ColumnVersion{T_PLUS, "dev-sender", 1}));
  EXPECT_EQ(versions->at("last_name"), (ColumnVersion{T, "dev-m", 5}));
  // Per column: an operation older than the new email still brings a newer last name.
  SyncOp mixed = op("contact", "c1", "UPDATE", Json{{"email", "old@x"}, {"last_name", "King"}}, T, "dev-z", 2);
  ASSERT_EQ(*apply_remote_op(d.conn(), mixed, {kWorkspace, "dev-l", ""}), ApplyOutcome::applied);
  EXPECT_EQ(d.one("SELECT email || ' ' || last_name FROM contacts WHERE id = 'c1'"), "new@x King");
}

TEST(ApplyRemoteOp, ValuesThatFitAreBoundByTheirJsonKindAndOthersRefused) {
  Device d("dev-l");
  Json values = {{"id", "d1"},
                 {"name", "Deal"},
                 {"created_by", "someone"},
                 {"workspace_id", kWorkspace},
                 {"probability", true},
                 {"amount", 18446744073709551615ull},
                 {"close_date", nullptr},
                 {"stage", "lead"}};
  ASSERT_EQ(*apply_remote_op(d.conn(), op("deal", "d1", "INSERT", values, T), {kWorkspace, "dev-l", ""}),
            ApplyOutcome::applied);
  EXPECT_EQ(d.one("SELECT typeof(probability) || ':' || probability || ' ' || typeof(amount) || ' ' || "
                  "typeof(close_date) || ' ' || stage FROM deals"),
            "integer:1 real null lead");
  // A list where a text belongs, a number for a text, a probability past what a list reads: each
  // is refused whole, and the list of deals still reads every row.
  struct Case {
    const char* column;
    Json value;
  };
  const Case refused[] = {{"description", Json::array({1, "a"})}, {"stage", -5}, {"probability", 4294967296}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.column);
    Json bad = values;
    bad["id"] = "d2";
    bad[c.column] = c.value;
    auto r = apply_remote_op(d.conn(), op("deal", "d2", "INSERT", bad, T), {kWorkspace, "dev-l", ""});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), std::string("Refused deal: ") + c.column + " does not fit its column");
  }
  EXPECT_EQ(d.one("SELECT COUNT(*) FROM deals"), "1");
}

TEST(ApplyRemoteOp, InsideATransactionNothingIsApplied) {
  Device d("dev-l");
  d.exec("BEGIN");
  auto r = apply_remote_op(d.conn(), op("contact", "c7", "INSERT", full_contact("c7"), T), {kWorkspace, "dev-l", ""});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "FK disable: not possible inside a transaction");
  d.exec("ROLLBACK");
  EXPECT_EQ(*query_one<int64_t>(d.conn(), "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(d.one("SELECT COUNT(*) FROM contacts"), "0");
}

TEST(ApplyRemoteOp, AllowListsMatchTheSchema) {
  Device d("dev-l");
  for (const char* word : {"contact",         "company",        "deal",           "task",           "note",
                           "invoice",         "product",        "task_list",      "task_label",     "team_member",
                           "task_status",     "invoice_item",   "contact_phone",  "contact_email",  "company_phone",
                           "company_email",   "calendar_event", "contact_social", "company_social", "contact_company",
                           "contact_address", "company_address"}) {
    auto table = table_for_entity_type(word);
    ASSERT_TRUE(table) << word;
    auto columns = query_all<std::string>(d.conn(), "SELECT name FROM pragma_table_info(?1)", std::string(*table));
    ASSERT_TRUE(columns);
    std::set<std::string> in_schema(columns->begin(), columns->end());
    const auto& allowed = writable_columns(*table);
    EXPECT_EQ(in_schema, std::set<std::string>(allowed.begin(), allowed.end())) << *table;
  }
}

}  // namespace
}  // namespace dorvane
