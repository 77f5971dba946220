// Feeds arbitrary bytes through the way of pulled operations: the bytes are the plaintexts other
// devices sealed with the workspace key (a fixed one here), one per line; each is sealed, opened
// and read as a SyncOp, and those that read are applied as one run to an in-memory main database
// that holds a row 'x1' of every table in workspace 'w1' (see fuzz_support). The raw bytes are
// also opened as a sealed text, which must fail. Every input starts from the same database.
//
// The run goes through each route of the apply (remote_apply.h): stretches in one transaction,
// the same with a savepoint per operation, and one operation at a time, each from the same
// database. Beyond the sanitizers, an input fails when
//   - a sealed text does not open to the bytes sealed, or the raw bytes open without the key's seal;
//   - the routes answer differently, or leave databases that differ in any row;
//   - the apply leaves the database inside a transaction or with its foreign keys off;
//   - the apply answers a failure text that is not valid UTF-8, or quotes a field value;
//   - the same operation applied a second time applies again (an operation lands once).
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/payload.h"
#include "db/migrations.h"
#include "db/schema.h"
#include "db/statement.h"
#include "fuzz_support.h"
#include "records/sync_records.h"
#include "sync/change_tracker.h"
#include "sync/remote_apply.h"

namespace dorvane::fuzz {
namespace {

constexpr WorkspaceKey kKey = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                               17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

struct World {
  Database db{Connection()};
  Image image;
  sqlite3_int64 changes = -1;
};

World& world() {
  static World* w = [] {
    auto* made = new World;
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(":memory:", &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
      fault("cannot open an in-memory database");
    Connection conn(handle);
    if (auto s = run_main_schema(conn); !s) fault("schema: " + s.error());
    if (auto s = ensure_sync_bookkeeping(conn); !s) fault("sync bookkeeping: " + s.error());
    migrate_main_database(conn);
    add_a_row_to_every_table(conn);
    made->image = take_image(conn, true);
    return made;
  }();
  return *w;
}

// Every row of every table as text, each table's rows sorted: what two routes must leave alike.
// Left out are what the routes may number or time differently without meaning anything else: the
// rowids of the full-text table and of the held queue, the columns the database fills with the
// clock (a tombstone's time, a held row's), and the full-text table's internal tables, whose
// layout follows the order of its writes.
std::string database_text(Connection& conn) {
  auto tables = query_all<std::string>(conn,
                                       "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                                       "'sqlite_%' AND name NOT LIKE 'search_index_%' ORDER BY name");
  if (!tables) fault("cannot list the tables: " + tables.error());
  std::string out;
  for (const std::string& table : *tables) {
    auto columns = query_all<std::string>(conn,
                                          "SELECT name FROM pragma_table_info(?1) WHERE dflt_value IS NULL OR "
                                          "(dflt_value NOT LIKE '%now%' AND dflt_value NOT LIKE '%CURRENT%') "
                                          "ORDER BY cid",
                                          table);
    if (!columns) fault("cannot read the columns of " + table + ": " + columns.error());
    std::string select;
    for (const std::string& column : *columns) {
      if (table == "sync_held_ops" && column == "id") continue;
      if (!select.empty()) select += " || '|' || ";
      select += "quote(\"" + column + "\")";
    }
    if (select.empty()) continue;
    auto rows = query_all<std::string>(conn, "SELECT " + select + " FROM \"" + table + "\"");
    if (!rows) fault("cannot read " + table + ": " + rows.error());
    std::sort(rows->begin(), rows->end());
    out += table + "\n";
    for (const auto& row : *rows) out += "  " + row + "\n";
  }
  return out;
}

std::string outcome_text(const Result<ApplyOutcome>& r) {
  if (!r) return "error: " + r.error();
  return *r == ApplyOutcome::applied ? "applied" : *r == ApplyOutcome::held ? "held" : "skipped";
}

}  // namespace
}  // namespace dorvane::fuzz

// The world is made before the first input, so its making does not count as that input's time.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  dorvane::fuzz::world();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dorvane;
  using namespace dorvane::fuzz;
  World& w = world();
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  std::vector<SyncOp> ops;
  for (std::size_t start = 0; start <= bytes.size();) {
    std::size_t end = std::min(bytes.find('\n', start), bytes.size());
    const std::string_view line = bytes.substr(start, end - start);
    start = end + 1;
    if (open_payload_text(kKey, line)) fault("bytes nobody sealed opened as a payload");
    auto sealed = seal_payload_text(kKey, line);
    if (!sealed) fault("sealing failed: " + sealed.error());
    auto plaintext = open_payload_text(kKey, *sealed);
    if (!plaintext || *plaintext != line) fault("a sealed text did not open to what was sealed");
    if (auto op = parse_sync_op(*plaintext)) ops.push_back(std::move(*op));
    if (ops.size() == 16) break;  // a run of a few is enough to meet every route
  }
  if (ops.empty()) return 0;
  const ApplyContext context{"w1", "dev-local", "dev-sender"};

  struct RouteRun {
    const char* name;
    ApplyRoute route;
    bool first_pull;  // with a first pull's search rows without a record, found at its first stretch
    std::vector<std::string> outcomes;
    std::string database;
  };
  RouteRun routes[] = {{"stretches", ApplyRoute::stretches, false, {}, {}},
                       {"guarded stretches", ApplyRoute::guarded_stretches, false, {}, {}},
                       {"one at a time", ApplyRoute::one_at_a_time, false, {}, {}},
                       {"stretches of a first pull", ApplyRoute::stretches, true, {}, {}}};
  for (RouteRun& r : routes) {
    restore(w.db, w.image, w.changes);
    Connection& conn = w.db.conn;
    SearchOrphans orphans;
    ApplyContext route_context = context;
    if (r.first_pull) route_context.search_orphans = &orphans;
    AppliedRun run = apply_remote_ops(conn, ops, route_context, r.route);
    check_left_clean(conn, std::string("the route of ") + r.name, true);
    // In memory, nothing of this device fails: every operation has its answer.
    if (!run.failure) fault(std::string("the route of ") + r.name + " failed on this device: " + run.failure.error());
    if (run.outcomes.size() != ops.size()) fault(std::string("the route of ") + r.name + " left operations out");
    for (std::size_t k = 0; k < ops.size(); ++k) {
      const auto& outcome = run.outcomes[k];
      r.outcomes.push_back(outcome_text(outcome));
      if (outcome) continue;
      if (!valid_utf8(outcome.error()))
        fault("an apply failed with text that is not UTF-8: " + printable(outcome.error()));
      // A refusal shows no field value: a value longer than any word of a message is not in it.
      if (ops[k].field_values && ops[k].field_values->is_object())
        for (const auto& [key, value] : ops[k].field_values->items())
          if (value.is_string() && value.get_ref<const std::string&>().size() >= 40 &&
              outcome.error().find(value.get_ref<const std::string&>()) != std::string::npos)
            fault("a refusal quotes the value of " + key);
    }
    r.database = database_text(conn);
  }
  for (const RouteRun& r : routes) {
    if (r.outcomes != routes[0].outcomes)
      for (std::size_t k = 0; k < ops.size(); ++k)
        if (r.outcomes[k] != routes[0].outcomes[k])
          fault("operation " + std::to_string(k) + " answers " + printable(routes[0].outcomes[k]) + " by " +
                routes[0].name + " but " + printable(r.outcomes[k]) + " by " + r.name);
    if (r.database != routes[0].database)
      fault(std::string("the routes of ") + routes[0].name + " and " + r.name + " leave different databases:\n" +
            printable(routes[0].database) + "\n----\n" + printable(r.database));
  }

  // On the last route's database: an operation that applied lands once (a lone one: in a run, a
  // later operation may have changed its record since).
  if (ops.size() == 1 && routes[2].outcomes[0] == "applied" && ops[0].op_type != "DELETE") {
    Connection& conn = w.db.conn;
    auto second = apply_remote_op(conn, ops[0], context);
    check_left_clean(conn, "a second apply", true);
    if (second && *second == ApplyOutcome::applied) fault("the same operation applied twice");
  }
  return 0;
}
