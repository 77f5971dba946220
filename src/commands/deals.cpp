// Deals: one table for leads, opportunities and deals, told apart by pipeline_type.
#include "commands/deals.h"

#include "commands/amounts.h"
#include "commands/dispatcher.h"
#include "commands/record_write.h"
#include "db/list_query.h"
#include "db/statement.h"

namespace dorvane {

namespace {

// Every read of deal rows: the 23 deal columns but the workspace, then the three display names.
constexpr std::string_view kDealQuery =
    "SELECT d.id, d.name, d.stage, d.amount, d.currency, d.close_date, d.company_id, d.contact_id, "
    "d.description, d.probability, d.created_by, d.created_at, d.updated_at, d.pipeline_type, d.sub_status, "
    "d.source, d.owner_id, d.loss_reason, d.qualified_at, d.converted_at, d.closed_at, d.deal_manager_id, "
    "d.onboarding_status, c.name as company_name, (ct.first_name || ' ' || ct.last_name) as contact_name, "
    "tm.display_name as owner_name FROM deals d LEFT JOIN companies c ON d.company_id = c.id "
    "LEFT JOIN contacts ct ON d.contact_id = ct.id LEFT JOIN team_members tm ON d.owner_id = tm.id";

// Shared by the create, update, delete and move writes below, so their records all carry the same
// entity word.
constexpr const char* kEntity = "deal";

// The columns a deal list may be sorted by; any other word sorts by name.
constexpr SortColumn kDealSorts[] = {
    {"stage", "d.stage"}, {"amount", "d.amount"}, {"close_date", "d.close_date"}, {"created_at", "d.created_at"}};

// The editable fields after the creation defaults, shared by create and update.
struct DealValues {
  std::string stage;
  std::string currency;
  std::string pipeline_type;
};

// Fills in only what the input leaves out: with no stage, currency or pipeline_type the result is
// new_lead, USD and lead. A value that is present passes through, an empty string included.
// Because update_deal uses it too, an edit without a stage writes new_lead instead of keeping the
// stored stage.
DealValues deal_values(const DealInput& data) {
  return {data.stage.value_or("new_lead"), data.currency.value_or("USD"), data.pipeline_type.value_or("lead")};
}

}  // namespace

// Takes an open connection rather than the DbState, so the write functions can use it as their
// last step and answer with the row as stored, joined names included. The id needs its d. prefix
// because the joined tables have an id column as well.
Result<Deal> fetch_deal(Connection& conn, std::string_view id) {
  return query_one<Deal>(conn, std::string(kDealQuery) + " WHERE d.id = ?1", id);
}

// The rows go straight from their columns into the answer, as the other lists write theirs: records
// built only to be written made a page of deals cost a third more than its statement.
Result<JsonRows<Deal>> list_deals(DbState db, std::optional<std::string> stage,
                                  std::optional<std::string> pipeline_type, std::optional<std::string> sort_by,
                                  std::optional<std::string> sort_dir, std::optional<int64_t> limit,
                                  std::optional<int64_t> offset, std::optional<std::string> workspace_id) {
  return locked_read(db, [&](Connection& conn) {
    // Conditions and their values are gathered in the same object, so the text from where() and
    // the list from values() stay matched. Filter values are bound, not pasted into the SQL.
    ListStatement list;
    list.equals("d.stage", stage);
    list.equals("d.pipeline_type", pipeline_type);
    list.equals("d.workspace_id", workspace_id);
    // SQL fixes this order: WHERE, then ORDER BY, then the page. The name is written d.name
    // because companies has a name column too and a bare one would be ambiguous.
    const std::string sql = std::string(kDealQuery) + list.where() +
                            order_by_clause(sort_by, sort_dir, kDealSorts, "d.name", "d.id") +
                            list.page(page_window(limit, offset, 100));
    return query_list_json<Deal>(conn, sql, list.values());
  });
}

// The locking form of fetch_deal, for callers that have no connection yet.
Result<Deal> get_deal(DbState db, std::string id) {
  return locked_read(db, [&](Connection& conn) { return fetch_deal(conn, id); });
}

Result<Deal> create_deal(DbState db, DealInput data, std::string user_id, std::optional<std::string> workspace_id) {
  // The id is made before the write starts, so the write record, the INSERT and the final read all
  // use the same one.
  const RecordWrite write{kEntity, new_uuid(), WriteOp::create};
  const std::string& id = write.id;
  return write_record(
      db, write,
      [&](Connection& conn) -> Result<RowWrite> {
        // Checked before any SQL runs, so a refused amount ends the write with no row inserted.
        if (auto finite = check_amounts({{"amount", data.amount}}); !finite) return finite.take_error();
        // Read once and bound as ?20, which fills both created_at and updated_at: a new deal
        // starts with the two equal.
        const std::string now = now_timestamp();
        const DealValues v = deal_values(data);
        // Only an absent workspace becomes "default"; an empty string is stored as given.
        const std::string workspace = workspace_id.value_or("default");
        // Values are bound by position: 21 columns take 20 parameters because the last one is used
        // twice. A new column needs its name, its number and its argument in the same place in all
        // three lists. The qualified_at, converted_at and closed_at columns are not set here.
        auto inserted = execute(
            conn,
            "INSERT INTO deals (id, name, stage, amount, currency, close_date, company_id, contact_id, "
            "description, probability, pipeline_type, sub_status, source, owner_id, loss_reason, "
            "deal_manager_id, onboarding_status, created_by, workspace_id, created_at, updated_at) "
            "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20,?20)",
            id, data.name, v.stage, data.amount, v.currency, data.close_date, data.company_id, data.contact_id,
            data.description, data.probability, v.pipeline_type, data.sub_status, data.source, data.owner_id,
            data.loss_reason, data.deal_manager_id, data.onboarding_status, user_id, workspace, now);
        if (!inserted) return inserted.take_error();
        return RowWrite{.activity = ActivityEntry{"created", data.name, user_id}};
      },
      [&](Connection& conn) { return fetch_deal(conn, id); });
}

// Overwrites all sixteen editable columns instead of merging with the stored row, so the caller
// must send the full set of fields. The creator, workspace, creation time and the converted_at and
// closed_at stamps stay as they are.
Result<Deal> update_deal(DbState db, std::string id, DealInput data, std::string user_id) {
  return write_record(
      db, {kEntity, id, WriteOp::update},
      [&](Connection& conn) -> Result<RowWrite> {
        if (auto finite = check_amounts({{"amount", data.amount}}); !finite) return finite.take_error();
        const std::string now = now_timestamp();
        const DealValues v = deal_values(data);
        auto updated = execute(
            conn,
            "UPDATE deals SET name=?1, stage=?2, amount=?3, currency=?4, close_date=?5, company_id=?6, "
            "contact_id=?7, description=?8, probability=?9, pipeline_type=?10, sub_status=?11, "
            "source=?12, owner_id=?13, loss_reason=?14, deal_manager_id=?15, onboarding_status=?16, "
            "updated_at=?17 WHERE id=?18",
            data.name, v.stage, data.amount, v.currency, data.close_date, data.company_id, data.contact_id,
            data.description, data.probability, v.pipeline_type, data.sub_status, data.source, data.owner_id,
            data.loss_reason, data.deal_manager_id, data.onboarding_status, now, id);
        // A failed statement and a missing deal are different outcomes: an UPDATE that matches no
        // row succeeds with a count of 0, so it needs the separate test that follows.
        if (!updated) return updated.take_error();
        // No such deal: nothing to log, index or send.
        if (*updated == 0) return fail(kNoRows);
        return RowWrite{.activity = ActivityEntry{"updated", data.name, user_id}};
      },
      [&](Connection& conn) { return fetch_deal(conn, id); });
}

Status delete_deal(DbState db, std::string id, std::string user_id) {
  return write_record(
      db, {kEntity, id, WriteOp::remove},
      [&](Connection& conn) -> Result<RowWrite> {
        // Must come before the DELETE: the activity entry names the deal, and afterwards there is
        // no row to read the name from.
        auto name = query_optional<std::string>(conn, "SELECT name FROM deals WHERE id = ?1", id);
        auto deleted = execute(conn, "DELETE FROM deals WHERE id = ?1", id);
        if (!deleted) return deleted.take_error();
        // No such deal: nothing was deleted, so nothing is logged or sent.
        if (*deleted == 0) return RowWrite{.written = false};
        // The name is wrapped twice, once for a failed read and once for no row. Either case gives
        // an empty name in the activity and does not undo the deletion.
        return RowWrite{.activity = ActivityEntry{"deleted", name && *name ? **name : std::string(), user_id}};
      },
      [](Connection&) -> Status { return {}; });
}

// --- pipeline moves ---------------------------------------------------------------------------

namespace {

// What one move writes besides the row: its activity, and the columns of its operation, which
// are the move's own whether or not each value changed (their values are read from the row).
struct Move {
  // A view, not a copy: the moves below pass string literals, which live long enough. Text built
  // at run time would have to outlive apply_move, where it is copied into the activity.
  std::string_view action;
  std::optional<Json> details;
  std::vector<std::string> changed_fields;
};

// The common tail of every move: the UPDATE, then what the road writes for it.
template <class... A>
Result<RowWrite> apply_move(Connection& conn, const std::string& name, const std::string& user_id, Move move,
                            std::string_view update_sql, const A&... params) {
  // The row count is not tested here because each move has already read the deal by the same id
  // and stopped if there was none. A new move must do that read too.
  auto updated = execute(conn, update_sql, params...);
  if (!updated) return updated.take_error();
  return RowWrite{.activity = ActivityEntry{std::string(move.action), name, user_id, std::move(move.details)},
                  .columns = std::move(move.changed_fields)};
}

// A move of one deal on the write road: body(conn) -> Result<RowWrite>.
template <class Body>
Result<Deal> move_deal(const DbState& db, const std::string& id, Body&& body) {
  // Every move is recorded as an update and answers with the deal read again, so the caller sees
  // the columns the SQL set by itself, such as probability.
  return write_record(db, {kEntity, id, WriteOp::update}, body, [&](Connection& conn) { return fetch_deal(conn, id); });
}

// Serves two ends: it supplies the name for the activity, and its error stops the move when no
// deal has the id.
Result<std::string> read_deal_name(Connection& conn, const std::string& id) {
  return query_one<std::string>(conn, "SELECT name FROM deals WHERE id = ?1", id);
}

}  // namespace

// The moves that end a stage clear sub_status; their operations carry the cleared value so the
// other devices clear it too.

Result<Deal> close_deal_won(DbState db, std::string id, std::string user_id) {
  // Accepts a deal from any pipeline and stage: a lead still at new_lead goes straight to pipeline
  // deal, stage closed_won, probability 100.
  return move_deal(db, id, [&](Connection& conn) -> Result<RowWrite> {
    const std::string now = now_timestamp();
    auto name = read_deal_name(conn, id);
    if (!name) return name.take_error();
    // This list must match the SET clause below, apart from updated_at; a column set there but
    // left out here would not be named in the operation.
    Move move{"closed_won", std::nullopt, {"pipeline_type", "stage", "sub_status", "closed_at", "probability"}};
    return apply_move(conn, *name, user_id, std::move(move),
                      "UPDATE deals SET pipeline_type='deal', stage='closed_won', sub_status=NULL, closed_at=?1, "
                      "probability=100, updated_at=?1 WHERE id=?2",
                      now, id);
  });
}

// Leaves pipeline_type alone, unlike a win, so a lost lead still counts among the leads. The
// reason is kept twice: in the row, and in the activity details.
Result<Deal> close_deal_lost(DbState db, std::string id, std::string loss_reason, std::string user_id) {
  return move_deal(db, id, [&](Connection& conn) -> Result<RowWrite> {
    const std::string now = now_timestamp();
    auto name = read_deal_name(conn, id);
    if (!name) return name.take_error();
    Move move{"closed_lost",
              Json{{"reason", loss_reason}},
              {"stage", "sub_status", "loss_reason", "closed_at", "probability"}};
    return apply_move(conn, *name, user_id, std::move(move),
                      "UPDATE deals SET stage='closed_lost', sub_status=NULL, loss_reason=?1, closed_at=?2, "
                      "probability=0, updated_at=?2 WHERE id=?3",
                      loss_reason, now, id);
  });
}

// Writes just the stage, sub_status and updated_at. Probability, closed_at and pipeline_type keep
// their values, so closing a deal belongs to close_deal_won and close_deal_lost. The new stage is
// not compared with the old one or with a list of known stages.
Result<Deal> update_deal_stage(DbState db, std::string id, std::string new_stage, std::optional<std::string> sub_status,
                               std::string user_id) {
  return move_deal(db, id, [&](Connection& conn) -> Result<RowWrite> {
    const std::string now = now_timestamp();
    using NameAndStage = std::tuple<std::string, std::string>;
    // The old stage has to be read before the UPDATE replaces it. A move from new_lead to
    // opportunity_open is logged with from = new_lead and to = opportunity_open.
    auto before = query_one<NameAndStage>(conn, "SELECT name, stage FROM deals WHERE id = ?1", id);
    if (!before) return before.take_error();
    Move move{"stage_changed", Json{{"from", std::get<1>(*before)}, {"to", new_stage}}, {"stage", "sub_status"}};
    return apply_move(conn, std::get<0>(*before), user_id, std::move(move),
                      "UPDATE deals SET stage=?1, sub_status=?2, updated_at=?3 WHERE id=?4", new_stage, sub_status, now,
                      id);
  });
}

Result<Deal> convert_lead_to_opportunity(DbState db, std::string id, std::string user_id) {
  return move_deal(db, id, [&](Connection& conn) -> Result<RowWrite> {
    const std::string now = now_timestamp();
    using NameAndPipeline = std::tuple<std::string, std::string>;
    // A row whose pipeline_type is NULL counts as a lead, in line with the default that
    // deal_values gives.
    auto before = query_one<NameAndPipeline>(
        conn, "SELECT name, COALESCE(pipeline_type, 'lead') FROM deals WHERE id = ?1", id);
    if (!before) return before.take_error();
    // Makes the conversion one-way: the first call sets pipeline_type to opportunity, so a second
    // call on the same deal fails here and converted_at keeps its first value.
    if (std::get<1>(*before) != "lead") return fail(kOnlyLeadsConvert);
    Move move{"converted",
              Json{{"from", "lead"}, {"to", "opportunity"}},
              {"pipeline_type", "stage", "sub_status", "converted_at"}};
    return apply_move(conn, std::get<0>(*before), user_id, std::move(move),
                      "UPDATE deals SET pipeline_type='opportunity', stage='opportunity_open', sub_status=NULL, "
                      "converted_at=?1, updated_at=?1 WHERE id=?2",
                      now, id);
  });
}

Result<std::vector<PipelineSummary>> get_pipeline_summary(DbState db, std::optional<std::string> pipeline_type,
                                                          std::optional<std::string> workspace_id) {
  return locked_read(db, [&](Connection& conn) {
    // The statement reads deals alone, so these columns need no d. prefix, unlike those in
    // list_deals.
    ListStatement list;
    list.equals("pipeline_type", pipeline_type);
    list.equals("workspace_id", workspace_id);
    // SUM skips NULL amounts and gives NULL when a stage has no others, which COALESCE turns into
    // 0, while COUNT(*) still counts those deals. Amounts of 100, 250 and NULL give count 3 and
    // total 350. A stage without matching deals gets no row.
    return query_list<PipelineSummary>(
        conn,
        "SELECT stage, COUNT(*) as count, COALESCE(SUM(amount), 0) as total_amount FROM deals" + list.where() +
            " GROUP BY stage",
        list.values());
  });
}

// Keys are matched to the body's parameters by position, and "db" takes a place although its value
// comes from the registry. The compiler checks only how many there are: swapping two text keys
// such as "id" and "userId" would still compile and pass the wrong values.
void register_deal_commands(CommandTable& table) {
  table.add(make_command<&list_deals>(
      "list_deals", Mode::Inline,
      {"db", "stage", "pipelineType", "sortBy", "sortDir", "limit", "offset", "workspaceId"}));
  table.add(make_command<&get_deal>("get_deal", Mode::Inline, {"db", "id"}));
  table.add(make_command<&create_deal>("create_deal", Mode::Inline, {"db", "data", "userId", "workspaceId"}));
  table.add(make_command<&update_deal>("update_deal", Mode::Inline, {"db", "id", "data", "userId"}));
  table.add(make_command<&delete_deal>("delete_deal", Mode::Inline, {"db", "id", "userId"}));
  table.add(make_command<&update_deal_stage>("update_deal_stage", Mode::Inline,
                                             {"db", "id", "newStage", "subStatus", "userId"}));
  table.add(
      make_command<&get_pipeline_summary>("get_pipeline_summary", Mode::Inline, {"db", "pipelineType", "workspaceId"}));
  table.add(
      make_command<&convert_lead_to_opportunity>("convert_lead_to_opportunity", Mode::Inline, {"db", "id", "userId"}));
  table.add(make_command<&close_deal_won>("close_deal_won", Mode::Inline, {"db", "id", "userId"}));
  table.add(make_command<&close_deal_lost>("close_deal_lost", Mode::Inline, {"db", "id", "lossReason", "userId"}));
}

}  // namespace dorvane
