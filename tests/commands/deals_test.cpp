// Deals: creation, replacement and deletion with their side records, the list, the pipeline moves
// and the pipeline summary.
#include "commands/deals.h"

#include <gtest/gtest.h>

#include "commands/sales_fixture.h"
#include "records/json_reader.h"
#include "records/json_writer.h"

namespace dorvane {
namespace {

using testing::error_of;
using testing::ok;
using testing::SalesDb;
using Rows = std::vector<std::string>;

// Names come out in the object's own iteration order and are compared with complete literal lists,
// so an extra column fails a test just as a missing one does.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// The deals of a list answer, read back from the JSON text the list writes.
Result<std::vector<Deal>> deals_of(Result<JsonRows<Deal>> answer) {
  // A failed list passes its error on unchanged, so callers can use ok or error_of on the result
  // without knowing whether the list or the read-back failed.
  if (!answer) return answer.take_error();
  return read_as<std::vector<Deal>>(Json::parse(answer->text));
}

// Everything but the name keeps its DealInput default. Passed to create_deal this shows the
// defaults; passed to update_deal it shows what happens to fields the caller left out.
DealInput named(std::string name) {
  DealInput d;
  d.name = std::move(name);
  return d;
}

// The ids co1, ct1 and tm1 must match rows the fixture provides, since the create test reads the
// names Acme, Bo Li and Cy back through them. Stage, currency and pipeline differ from the create
// defaults, so a later reset to those defaults is visible.
DealInput full_input() {
  DealInput d = named("Big one");
  d.stage = "qualification";
  d.amount = 2500;
  d.currency = "EUR";
  d.close_date = "2030-01-31";
  d.company_id = "co1";
  d.contact_id = "ct1";
  d.description = "Forty seats";
  d.probability = 40;
  d.pipeline_type = "opportunity";
  d.sub_status = "waiting";
  d.source = "fair";
  d.owner_id = "tm1";
  d.loss_reason = "price";
  d.deal_manager_id = "tm9";
  d.onboarding_status = "kickoff";
  return d;
}

// GoogleTest builds a new fixture object for each test, so each starts with its own SalesDb and no
// deals carry over. The commands run on s.state, and the checks read the tables through the
// helpers of s.
class DealsTest : public ::testing::Test {
 protected:
  SalesDb s;
};

TEST_F(DealsTest, CreateWithOnlyANameTakesTheDefaults) {
  Deal d = ok(create_deal(s.state, named("Acme lead"), "u1", std::nullopt));
  EXPECT_EQ(d.stage, "new_lead");
  EXPECT_EQ(d.currency, "USD");
  EXPECT_EQ(d.pipeline_type, "lead");
  EXPECT_FALSE(d.amount);
  EXPECT_FALSE(d.probability);
  EXPECT_EQ(d.created_by, "u1");
  // Both stamps must come from the same reading of the clock; two readings could straddle a second
  // and differ.
  EXPECT_EQ(d.created_at, d.updated_at);
  // The length of "YYYY-MM-DD HH:MM:SS": 10 for the date, 1 for the space and 8 for the time, with
  // no fraction or zone.
  EXPECT_EQ(d.created_at.size(), 19u);
  EXPECT_EQ(s.one("SELECT workspace_id FROM deals"), "default");
  // rows joins a row's columns with '|' and writes SQL NULL as the word NULL. Comparing the whole
  // table also proves that exactly one activity was logged.
  EXPECT_EQ(s.rows("SELECT action, entity_type, entity_id, entity_name, details, user_id FROM activities"),
            Rows{"created|deal|" + d.id + "|Acme lead|NULL|u1"});
  // No description: the search row has an empty body.
  EXPECT_EQ(s.rows("SELECT entity_type, entity_id, title, body FROM search_index"),
            Rows{"deal|" + d.id + "|Acme lead|"});
}

TEST_F(DealsTest, CreateStoresAndLogsEveryInputField) {
  Deal d = ok(create_deal(s.state, full_input(), "u1", std::string("w1")));
  EXPECT_EQ(d.loss_reason, "price");
  EXPECT_EQ(d.deal_manager_id, "tm9");
  EXPECT_EQ(d.onboarding_status, "kickoff");
  // The input held only ids, so these three names must have been looked up from the linked
  // company, contact and owner.
  EXPECT_EQ(d.company_name, "Acme");
  EXPECT_EQ(d.contact_name, "Bo Li");
  EXPECT_EQ(d.owner_name, "Cy");
  EXPECT_EQ(d.amount, 2500.0);

  auto ops = s.ops();
  ASSERT_EQ(ops.size(), 1u);
  // An operation reads entity|id|type|changed fields|values. The values begin at the first '{', so
  // cutting there compares just the part before them. An insert has NULL changed fields because
  // the whole row is new.
  EXPECT_EQ(ops[0].substr(0, ops[0].find('{')), "deal|" + d.id + "|INSERT|NULL|");
  Json values = s.last_values();
  // The insert carries the full row, including columns that are still null such as closed_at and
  // qualified_at. The looked-up names are absent because they belong to other tables.
  EXPECT_EQ(keys_of(values), (std::vector<std::string>{"amount",          "close_date",    "closed_at",
                                                       "company_id",      "contact_id",    "converted_at",
                                                       "created_at",      "created_by",    "currency",
                                                       "deal_manager_id", "description",   "id",
                                                       "loss_reason",     "name",          "onboarding_status",
                                                       "owner_id",        "pipeline_type", "probability",
                                                       "qualified_at",    "source",        "stage",
                                                       "sub_status",      "updated_at",    "workspace_id"}));
  EXPECT_EQ(values["loss_reason"], "price");
  EXPECT_EQ(values["onboarding_status"], "kickoff");
  EXPECT_EQ(values["probability"], 40);
  EXPECT_EQ(values["workspace_id"], "w1");
  EXPECT_EQ(values["created_at"], d.created_at);
  // Stored compactly with sorted keys, the amount as a real.
  EXPECT_NE(ops[0].find("{\"amount\":2500.0,\"close_date\":\"2030-01-31\","), std::string::npos) << ops[0];
  EXPECT_EQ(s.one("SELECT body FROM search_index"), "Forty seats");
}

TEST_F(DealsTest, CreateThatTheDatabaseRefusesLeavesNothing) {
  // Each pair has one bad reference: first an unknown company with a real user, then a real
  // company with an unknown user. The row counts after the loop show that neither attempt left a
  // deal or a side record behind.
  for (auto [company, user] : {std::pair{"nope", "u1"}, std::pair{"co1", "nobody"}}) {
    DealInput d = named("x");
    d.company_id = company;
    EXPECT_EQ(error_of(create_deal(s.state, d, user, std::nullopt)), "FOREIGN KEY constraint failed");
  }
  EXPECT_EQ(s.row_count("deals"), 0);
  EXPECT_EQ(s.side_rows(), 0);
}

TEST_F(DealsTest, UpdateReplacesTheEditablePartOnly) {
  Deal d = ok(create_deal(s.state, full_input(), "u1", std::string("w1")));
  // These dates are written straight to the table with values the clock cannot produce now, so
  // finding them again after the update proves they were kept and not set anew. No WHERE is
  // needed, as there is only one deal.
  s.exec(
      "UPDATE deals SET converted_at = '2024-01-01 00:00:00', closed_at = '2024-02-02 00:00:00', "
      "qualified_at = '2023-12-12 00:00:00'");
  // An update replaces and does not merge: a field missing from the input is cleared or falls back
  // to its default. Here qualification becomes new_lead, EUR becomes USD and opportunity becomes
  // lead.
  Deal u = ok(update_deal(s.state, d.id, named("Renamed"), "u1"));
  EXPECT_EQ(u.name, "Renamed");
  EXPECT_EQ(u.stage, "new_lead");
  EXPECT_EQ(u.currency, "USD");
  EXPECT_EQ(u.pipeline_type, "lead");
  for (const auto* field : {&u.close_date, &u.company_id, &u.contact_id, &u.description, &u.sub_status, &u.source,
                            &u.owner_id, &u.loss_reason, &u.deal_manager_id, &u.onboarding_status}) {
    EXPECT_FALSE(*field);
  }
  EXPECT_FALSE(u.amount);
  EXPECT_FALSE(u.probability);
  EXPECT_EQ(u.converted_at, "2024-01-01 00:00:00");
  EXPECT_EQ(u.closed_at, "2024-02-02 00:00:00");
  EXPECT_EQ(u.qualified_at, "2023-12-12 00:00:00");
  EXPECT_EQ(u.created_at, d.created_at);
  EXPECT_EQ(u.created_by, "u1");
  // update_deal takes no workspace argument, so the deal has to stay in the one it was created in.
  EXPECT_EQ(s.one("SELECT workspace_id FROM deals"), "w1");

  // The create already logged a row of its own, so the newest rowid picks out the update's.
  EXPECT_EQ(s.one("SELECT action || '|' || entity_name FROM activities ORDER BY rowid DESC LIMIT 1"),
            "updated|Renamed");
  EXPECT_EQ(s.rows("SELECT title, body FROM search_index"), Rows{"Renamed|"});
  // Every editable column changed, so each is named; the operation carries them and its routing keys.
  EXPECT_EQ(s.one("SELECT op_type || '|' || COALESCE(changed_fields, 'NULL') FROM sync_oplog ORDER BY sequence_id "
                  "DESC LIMIT 1"),
            "UPDATE|[\"name\",\"stage\",\"amount\",\"currency\",\"close_date\",\"company_id\",\"contact_id\","
            "\"description\",\"probability\",\"pipeline_type\",\"sub_status\",\"source\",\"owner_id\","
            "\"loss_reason\",\"deal_manager_id\",\"onboarding_status\"]");
  Json values = s.last_values();
  // Nineteen keys: the sixteen editable columns plus id, workspace_id and updated_at. Those three
  // travel with the operation but are not listed among the changed fields.
  EXPECT_EQ(keys_of(values), (std::vector<std::string>{"amount", "close_date", "company_id", "contact_id", "currency",
                                                       "deal_manager_id", "description", "id", "loss_reason", "name",
                                                       "onboarding_status", "owner_id", "pipeline_type", "probability",
                                                       "source", "stage", "sub_status", "updated_at", "workspace_id"}));
  EXPECT_EQ(values["workspace_id"], "w1");
  EXPECT_EQ(values["updated_at"], u.updated_at);
  // A cleared column is sent as an explicit null. Leaving the key out would look the same as a
  // column that had not changed.
  EXPECT_TRUE(values["amount"].is_null());
}

TEST_F(DealsTest, UpdateOrDeleteOfAnUnknownIdWritesNothing) {
  // The two commands treat an unknown id differently: an update reports an error, while a delete
  // succeeds without doing anything, so deleting the same deal twice does no harm.
  EXPECT_EQ(error_of(update_deal(s.state, "missing", named("x"), "u1")), "Query returned no rows");
  EXPECT_TRUE(delete_deal(s.state, "missing", "u1").ok());
  EXPECT_EQ(s.side_rows(), 0);
}

TEST_F(DealsTest, DeleteRemovesTheDealAndItsSearchRowAndSendsATombstone) {
  // A second deal stays in the table so that a delete reaching beyond its own id would show up in
  // the deals and search checks.
  Deal keep = ok(create_deal(s.state, named("Keep"), "u1", std::nullopt));
  Deal d = ok(create_deal(s.state, named("Gone"), "u1", std::string("w2")));
  s.exec("INSERT INTO invoices (id, invoice_number, deal_id, created_by) VALUES ('i1', 'INV-0001', '" + d.id +
         "', 'u1')");
  ok(delete_deal(s.state, d.id, "u1"));
  EXPECT_EQ(s.rows("SELECT name FROM deals"), Rows{"Keep"});
  EXPECT_EQ(s.rows("SELECT entity_id FROM search_index"), Rows{keep.id});
  // The invoice outlives its deal and only loses the link, so deleting a deal must not be refused
  // by, or spread to, the invoices that point at it.
  EXPECT_EQ(s.one("SELECT COALESCE(deal_id, 'NULL') FROM invoices"), "NULL");
  // delete_deal is given only the id, so the name logged here has to be taken from the row before
  // it is gone.
  EXPECT_EQ(s.one("SELECT action || '|' || entity_name FROM activities ORDER BY rowid DESC LIMIT 1"), "deleted|Gone");
  EXPECT_EQ(s.one("SELECT entity_type || '|' || entity_id || '|' || op_type FROM sync_oplog ORDER BY sequence_id "
                  "DESC LIMIT 1"),
            "deal|" + d.id + "|DELETE");
  EXPECT_EQ(s.rows("SELECT entity_type, entity_id FROM sync_tombstones"), Rows{"deal|" + d.id});
  EXPECT_EQ(error_of(get_deal(s.state, d.id)), "Query returned no rows");
}

// --- the list ---------------------------------------------------------------------------------

class DealListTest : public DealsTest {
 protected:
  // Rows go in by plain SQL, which allows values such as a NULL pipeline or an owner id with no
  // matching member. b2 is inserted before b1, so an order by id cannot be mistaken for insertion
  // order.
  void SetUp() override {
    // name, stage, pipeline, amount, workspace; "b2" and "b1" share the name "Beta".
    s.exec(
        "INSERT INTO deals (id, name, stage, pipeline_type, amount, close_date, workspace_id, contact_id, owner_id, "
        "created_by, created_at) VALUES "
        "('a', 'alpha', 'new_lead', 'lead', 50, '2030-03-01', 'w1', 'ct1', 'tm1', 'u1', '2024-01-03 00:00:00'),"
        "('b2', 'Beta', 'proposal', 'opportunity', 300, '2030-01-01', 'w1', NULL, 'tm-gone', 'u1', "
        "'2024-01-01 00:00:00'),"
        "('b1', 'Beta', 'new_lead', NULL, NULL, NULL, 'w2', NULL, NULL, 'u1', '2024-01-02 00:00:00'),"
        "('c', 'Gamma', 'closed_won', 'deal', 1000, '2030-02-01', 'w2', NULL, NULL, 'u1', '2024-01-04 00:00:00')");
  }

  // A key missing from args becomes nullopt, while an empty string or a zero is passed on as
  // given. The cases depend on this difference: no stage means no filter, but stage "" matches
  // nothing, and limit 0 returns no rows.
  std::vector<std::string> ids(const Json& args) {
    auto get = [&](const char* key) -> std::optional<std::string> {
      if (!args.contains(key)) return std::nullopt;
      return args[key].get<std::string>();
    };
    auto num = [&](const char* key) -> std::optional<int64_t> {
      if (!args.contains(key)) return std::nullopt;
      return args[key].get<int64_t>();
    };
    auto deals = ok(deals_of(list_deals(s.state, get("stage"), get("pipelineType"), get("sortBy"), get("sortDir"),
                                        num("limit"), num("offset"), get("workspaceId"))));
    std::vector<std::string> out;
    for (const auto& d : deals) out.push_back(d.id);
    return out;
  }
};

// Sort names and directions must match exactly. "Stage" with a capital and the unsupported
// "probability" fall back to the name, and "DESC" in capitals still sorts ascending. In byte order
// capitals precede small letters, so Beta and Gamma come before alpha.
TEST_F(DealListTest, FiltersSortsAndPages) {
  struct Case {
    Json args;
    std::vector<std::string> ids;
  };
  // Ties are settled by id, not name: sorted by stage, a and b1 share new_lead and a comes first
  // although "Beta" sorts before "alpha". Descending order turns the tie-break round as well,
  // giving b2 before b1. NULL counts as smallest, so b1 leads by close_date and comes last by
  // amount descending. A limit of -1 means no limit, so offset 3 leaves only the fourth row, and a
  // negative offset counts as 0.
  const Case cases[] = {
      // By name in byte order; equal names by id.
      {Json::object(), {"b1", "b2", "c", "a"}},
      {{{"sortBy", "Stage"}}, {"b1", "b2", "c", "a"}},
      {{{"sortBy", "probability"}}, {"b1", "b2", "c", "a"}},
      {{{"sortDir", "DESC"}}, {"b1", "b2", "c", "a"}},
      {{{"sortDir", "desc"}}, {"a", "c", "b2", "b1"}},
      {{{"sortBy", "stage"}}, {"c", "a", "b1", "b2"}},
      {{{"sortBy", "amount"}, {"sortDir", "desc"}}, {"c", "b2", "a", "b1"}},
      {{{"sortBy", "close_date"}}, {"b1", "b2", "c", "a"}},
      {{{"sortBy", "created_at"}}, {"b2", "b1", "a", "c"}},
      {{{"stage", "new_lead"}}, {"b1", "a"}},
      {{{"stage", ""}}, {}},
      // A NULL pipeline matches no pipeline filter.
      {{{"pipelineType", "lead"}}, {"a"}},
      {{{"workspaceId", "w2"}}, {"b1", "c"}},
      {{{"stage", "new_lead"}, {"workspaceId", "w1"}}, {"a"}},
      {{{"limit", 2}}, {"b1", "b2"}},
      {{{"limit", 2}, {"offset", 1}}, {"b2", "c"}},
      {{{"limit", 0}}, {}},
      {{{"limit", -1}, {"offset", 3}}, {"a"}},
      {{{"offset", -5}}, {"b1", "b2", "c", "a"}},
  };
  // All cases share one assertion line, so the dumped arguments are what identifies a failing one.
  for (const auto& c : cases) EXPECT_EQ(ids(c.args), c.ids) << c.args.dump();
}

TEST_F(DealListTest, RowsCarryTheirLinkedNames) {
  auto deals = ok(deals_of(list_deals(s.state, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                      std::nullopt, std::nullopt)));
  ASSERT_EQ(deals.size(), 4u);
  // The default order is b1, b2, c, a, so index 3 is alpha, index 1 is b2 and index 0 is b1.
  const Deal& alpha = deals[3];
  EXPECT_EQ(alpha.contact_name, "Bo Li");
  EXPECT_EQ(alpha.owner_name, "Cy");
  EXPECT_EQ(alpha.amount, 50.0);  // stored as an integer, read as a real
  const Deal& beta = deals[1];
  // An owner id without a matching member keeps both the id and the row; only the name stays
  // empty. A lookup that required a match would drop this deal from the list.
  EXPECT_EQ(beta.owner_id, "tm-gone");
  EXPECT_FALSE(beta.owner_name);
  EXPECT_FALSE(beta.contact_name);
  EXPECT_FALSE(deals[0].pipeline_type);
}

TEST_F(DealListTest, ARowThatCannotBeReadIsLeftOutOfTheListAndFailsItsRead) {
  // The list is read once before the damage, so the later size check shows that exactly one row
  // went missing.
  const auto all = deals_of(list_deals(s.state, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                       std::nullopt, std::nullopt));
  ASSERT_TRUE(all.ok());
  // SQLite stores 3000000000 without complaint, but it is above 2147483647, the largest 32-bit
  // signed integer, so the failure comes only when the row is read into a Deal.
  s.exec("UPDATE deals SET probability = 3000000000 WHERE id = 'c'");
  auto listed = deals_of(list_deals(s.state, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                    std::nullopt, std::nullopt));
  ASSERT_TRUE(listed.ok()) << error_of(listed);
  EXPECT_EQ(listed->size() + 1, all->size());
  for (const auto& deal : *listed) EXPECT_NE(deal.id, "c");
  // Asked for by id, the same row gives an error, so a caller can tell an unreadable deal from one
  // that does not exist.
  EXPECT_NE(error_of(get_deal(s.state, "c")).find("out of range"), std::string::npos);
  EXPECT_TRUE(get_deal(s.state, "a").ok());
}

// --- pipeline moves ---------------------------------------------------------------------------

struct Start {
  // Used only in the trace message, to tell the combinations apart when one fails.
  const char* kind;
  const char* pipeline;  // nullptr: a NULL pipeline, which counts as a lead
  const char* stage;
};

// The first entry is also the plain starting deal of the single-case tests below, so reordering
// the table changes what they check. The closed lead shows that a closed stage does not block
// further moves.
constexpr Start kStarts[] = {
    {"lead", "lead", "new_lead"},
    {"null-pipeline lead", nullptr, "qualification"},
    {"opportunity", "opportunity", "proposal"},
    {"deal", "deal", "onboarding"},
    {"closed lead", "lead", "closed_lost"},
};

// The trace prints these as numbers: Won is 0, Lost 1, Stage 2 and Convert 3.
enum class MoveKind { Won, Lost, Stage, Convert };

// What the deal must hold after a move. An empty pipeline means the column is still NULL: losing a
// deal or changing its stage does not turn NULL into "lead".
struct Outcome {
  std::optional<std::string> pipeline;
  std::string stage;
  std::optional<int32_t> probability;
};

class PipelineMoveTest : public DealsTest {
 protected:
  std::string make_deal(const Start& start) {
    // One test calls this many times, so earlier deals and side rows are cleared first. Otherwise
    // the id d1 would collide, and the checks that compare whole tables would see rows of previous
    // moves.
    s.exec("DELETE FROM deals; DELETE FROM activities; DELETE FROM sync_oplog;");
    // The quotes belong to the SQL literal and are added only for a real value; a quoted NULL
    // would store the four-letter text instead.
    std::string pipeline = start.pipeline ? "'" + std::string(start.pipeline) + "'" : "NULL";
    // The row is prefilled so that each move has something to keep or overwrite: a sub status, a
    // loss reason, a closing date and a probability of 55. The 2020 updated_at makes any touch
    // visible, and the quotes in the name check that it is logged unaltered.
    s.exec(
        "INSERT INTO deals (id, name, stage, pipeline_type, probability, sub_status, loss_reason, closed_at, "
        "created_by, updated_at) VALUES ('d1', 'Deal \"one\"', '" +
        std::string(start.stage) + "', " + pipeline +
        ", 55, 'waiting', 'old reason', '2020-01-01 00:00:00', 'u1', '2020-01-01 00:00:00')");
    return "d1";
  }

  Result<Deal> run(MoveKind kind, const std::string& id) {
    switch (kind) {
      case MoveKind::Won:
        return close_deal_won(s.state, id, "u1");
      case MoveKind::Lost:
        // Quotes and a backslash in the reason make the test fail if the activity details are put
        // together without JSON escaping.
        return close_deal_lost(s.state, id, "too \"dear\" \\ late", "u1");
      case MoveKind::Stage:
        return update_deal_stage(s.state, id, "negotiation", std::string("call back"), "u1");
      case MoveKind::Convert:
        return convert_lead_to_opportunity(s.state, id, "u1");
    }
    // The cases cover each enumerator, but an enum class variable can hold other values, so the
    // function still needs a result here.
    return fail("unreachable");
  }
};

// Five starts times four moves make twenty combinations. Two are refused, converting the
// opportunity and converting the deal; the other eighteen must leave exactly one activity and one
// operation each.
TEST_F(PipelineMoveTest, EveryMoveFromEveryKindOfDeal) {
  for (const Start& start : kStarts) {
    const std::optional<std::string> before_pipeline = start.pipeline ? std::optional<std::string>(start.pipeline)
                                                                      : std::nullopt;
    // The null test has to come first, because building a std::string from a null pointer is
    // undefined behaviour.
    const bool is_lead = !start.pipeline || std::string(start.pipeline) == "lead";
    for (MoveKind kind : {MoveKind::Won, MoveKind::Lost, MoveKind::Stage, MoveKind::Convert}) {
      SCOPED_TRACE(std::string(start.kind) + " / move " + std::to_string(static_cast<int>(kind)));
      std::string id = make_deal(start);
      auto moved = run(kind, id);
      if (kind == MoveKind::Convert && !is_lead) {
        // The refusal must come before any write: the stage and the old timestamp are unchanged,
        // and neither side table has a row.
        EXPECT_EQ(error_of(moved), "Only leads can be converted to opportunities");
        EXPECT_EQ(s.one("SELECT stage || '|' || updated_at FROM deals"),
                  std::string(start.stage) + "|2020-01-01 00:00:00");
        EXPECT_EQ(s.row_count("activities") + s.row_count("sync_oplog"), 0);
        continue;
      }
      Deal d = ok(std::move(moved));
      // The clock is not fixed, so the expected stamps are taken from the returned deal. Using
      // this one value for closed_at and converted_at too requires a move to stamp all its columns
      // with the same time.
      const std::string now = d.updated_at;
      EXPECT_NE(now, "2020-01-01 00:00:00");

      Outcome want;
      std::string action, details, changed;
      Json values;
      switch (kind) {
        // Winning moves the deal to the "deal" pipeline wherever it started and sets the
        // probability to 100. An earlier loss reason is left in place and is not part of the
        // operation.
        case MoveKind::Won:
          want = {std::string("deal"), "closed_won", 100};
          action = "closed_won";
          details = "NULL";
          changed = R"(["pipeline_type","stage","sub_status","closed_at","probability"])";
          values = {{"closed_at", now},      {"pipeline_type", "deal"}, {"probability", 100},
                    {"stage", "closed_won"}, {"sub_status", nullptr},   {"updated_at", now}};
          EXPECT_EQ(d.closed_at, now);
          EXPECT_EQ(d.loss_reason, "old reason");
          break;
        // Losing keeps the pipeline, sets the probability to 0 and replaces the old reason. The
        // activity holds the reason as JSON, while the deal holds the plain text.
        case MoveKind::Lost:
          want = {before_pipeline, "closed_lost", 0};
          action = "closed_lost";
          details = R"({"reason":"too \"dear\" \\ late"})";
          changed = R"(["stage","sub_status","loss_reason","closed_at","probability"])";
          values = {{"closed_at", now},      {"loss_reason", "too \"dear\" \\ late"},
                    {"probability", 0},      {"stage", "closed_lost"},
                    {"sub_status", nullptr}, {"updated_at", now}};
          EXPECT_EQ(d.loss_reason, "too \"dear\" \\ late");
          EXPECT_EQ(d.closed_at, now);
          break;
        // A plain stage change leaves the probability at 55 and keeps closed_at, even when it
        // takes a closed lead back to negotiation.
        case MoveKind::Stage:
          want = {before_pipeline, "negotiation", 55};
          action = "stage_changed";
          details = R"({"from":")" + std::string(start.stage) + R"(","to":"negotiation"})";
          changed = R"(["stage","sub_status"])";
          values = {{"stage", "negotiation"}, {"sub_status", "call back"}, {"updated_at", now}};
          EXPECT_EQ(d.closed_at, "2020-01-01 00:00:00");
          break;
        // Converting clears the sub status and stamps converted_at, but keeps the probability and
        // any closing date. The details say "lead" even when the stored pipeline was NULL.
        case MoveKind::Convert:
          want = {std::string("opportunity"), "opportunity_open", 55};
          action = "converted";
          details = R"({"from":"lead","to":"opportunity"})";
          changed = R"(["pipeline_type","stage","sub_status","converted_at"])";
          values = {{"converted_at", now},
                    {"pipeline_type", "opportunity"},
                    {"stage", "opportunity_open"},
                    {"sub_status", nullptr},
                    {"updated_at", now}};
          EXPECT_EQ(d.converted_at, now);
          EXPECT_EQ(d.closed_at, "2020-01-01 00:00:00");
          break;
      }
      EXPECT_EQ(d.pipeline_type, want.pipeline);
      EXPECT_EQ(d.stage, want.stage);
      EXPECT_EQ(d.probability, want.probability);
      EXPECT_EQ(d.sub_status, kind == MoveKind::Stage ? std::optional<std::string>("call back") : std::nullopt);
      EXPECT_EQ(s.rows("SELECT action, entity_type, entity_id, entity_name, details, user_id FROM activities"),
                Rows{action + "|deal|d1|Deal \"one\"|" + details + "|u1"});
      // A move's operation carries its own columns and the keys it is routed by.
      values["id"] = "d1";
      // make_deal names no workspace, so the row takes the table's default, and the operation must
      // carry that value.
      values["workspace_id"] = "default";
      // Changed fields are compared in the order the command lists them, so reordering them there
      // breaks this check even if the set is the same.
      EXPECT_EQ(s.ops(), Rows{"deal|d1|UPDATE|" + changed + "|" + to_json_text(values)});
    }
  }
}

TEST_F(PipelineMoveTest, StageChangeWithoutSubStatusClearsItAndTheOperationSaysSo) {
  make_deal(kStarts[0]);
  // The deal is already in new_lead, so this also shows that a move to the same stage is carried
  // out and logged like any other.
  Deal d = ok(update_deal_stage(s.state, "d1", "new_lead", std::nullopt, "u1"));
  EXPECT_FALSE(d.sub_status);
  EXPECT_EQ(s.one("SELECT details FROM activities"), R"({"from":"new_lead","to":"new_lead"})");
  // at throws when the key is missing, so this passes only if the null is really present in the
  // operation.
  EXPECT_TRUE(s.last_values().at("sub_status").is_null());
}

TEST_F(PipelineMoveTest, AMoveOfAnUnknownIdWritesNothing) {
  // A real deal is present, so a move that ignored its id would be caught by the timestamp check
  // at the end. For the conversion, the missing row must be reported before the question whether
  // it is a lead.
  make_deal(kStarts[0]);
  for (MoveKind kind : {MoveKind::Won, MoveKind::Lost, MoveKind::Stage, MoveKind::Convert}) {
    EXPECT_EQ(error_of(run(kind, "missing")), "Query returned no rows");
  }
  EXPECT_EQ(s.row_count("activities") + s.row_count("sync_oplog"), 0);
  EXPECT_EQ(s.one("SELECT updated_at FROM deals"), "2020-01-01 00:00:00");
}

TEST_F(PipelineMoveTest, AnUnknownUserStillMovesTheDealWithoutAFeedRow) {
  make_deal(kStarts[0]);
  // Creating a deal as the same unknown user is refused outright. A move instead goes through and
  // is still queued for sync; only its activity row is left out.
  Deal d = ok(close_deal_won(s.state, "d1", "nobody"));
  EXPECT_EQ(d.stage, "closed_won");
  EXPECT_EQ(s.row_count("activities"), 0);
  EXPECT_EQ(s.row_count("sync_oplog"), 1);
}

// --- summary ----------------------------------------------------------------------------------

TEST_F(DealsTest, PipelineSummaryCountsAndTotalsPerStage) {
  // The total is written as JSON text so that its type is checked too: a real prints as 7.0 or
  // 0.0, an integer would print as 7 or 0.
  auto summary = [&](std::optional<std::string> pipeline, std::optional<std::string> workspace = std::nullopt) {
    Rows out;
    for (const auto& p : ok(get_pipeline_summary(s.state, pipeline, workspace)))
      out.push_back(p.stage + "|" + std::to_string(p.count) + "|" + to_json_text(p.total_amount));
    return out;
  };
  // With no deals there are no entries at all, not a list of stages with zero counts.
  EXPECT_EQ(summary(std::nullopt), Rows{});
  s.exec(
      "INSERT INTO deals (id, name, stage, pipeline_type, amount, workspace_id, created_by) VALUES "
      "('1', 'n', 'new_lead', 'lead', 100, 'w1', 'u1'), ('2', 'n', 'new_lead', 'lead', 50.5, 'w2', 'u1'),"
      "('3', 'n', 'new_lead', 'opportunity', NULL, 'w1', 'u1'), ('4', 'n', 'closed_won', 'deal', NULL, 'w1', 'u1'),"
      "('5', 'n', 'Discovery', NULL, 7, 'w1', 'u1')");
  // Stages come in byte order, so "Discovery" precedes the small letters. A NULL amount is counted
  // but adds nothing: new_lead has three deals and 100 + 50.5 = 150.5, and closed_won totals 0.0,
  // not null.
  EXPECT_EQ(summary(std::nullopt), (Rows{"Discovery|1|7.0", "closed_won|1|0.0", "new_lead|3|150.5"}));
  // Deal 5 has a NULL pipeline and is left out here, although the moves treat such a deal as a
  // lead.
  EXPECT_EQ(summary(std::string("lead")), (Rows{"new_lead|2|150.5"}));
  EXPECT_EQ(summary(std::string("deal")), (Rows{"closed_won|1|0.0"}));
  // The filter is compared as one piece of text, quotes included. Read as SQL, its condition would
  // hold for every deal and stages would come back.
  EXPECT_EQ(summary(std::string("lead' OR '1'='1")), Rows{});
  // A workspace's figures leave the other workspaces' deals out, alone and beside a pipeline.
  EXPECT_EQ(summary(std::nullopt, "w1"), (Rows{"Discovery|1|7.0", "closed_won|1|0.0", "new_lead|2|100.0"}));
  EXPECT_EQ(summary(std::string("lead"), "w2"), (Rows{"new_lead|1|50.5"}));
  EXPECT_EQ(summary(std::string("opportunity"), "w2"), Rows{});
}

}  // namespace
}  // namespace dorvane
