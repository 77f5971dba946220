/*
 * Keeps pulled operations in one SQLite table until they can be applied, and keeps that table
 * bounded. hold_operation adds or refreshes a row; held_operations_of lists a workspace's rows,
 * and take_held_operation removes one by the id that list gave. The drop functions delete by
 * record, by need, or by age and count. ensure_held_ops_table has to run before the others, which
 * all expect the table. Nothing here begins a transaction, so a caller that needs several of these
 * steps to stand or fall together has to open one. The limits are shared by the whole process, not
 * kept per connection.
 */
#include "sync/held_ops.h"

#include <algorithm>
#include <atomic>
#include <tuple>

#include "db/statement.h"
#include "platform/util.h"

namespace dorvane {

namespace {

std::atomic<int64_t> max_age_hours{HeldLimits{}.max_age.count()};
std::atomic<int64_t> max_count{HeldLimits{}.max_count};

}  // namespace

// Each limit is loaded atomically by itself, not as a pair, so a caller that needs the two to stay
// the same across several statements takes one copy and uses that.
HeldLimits held_limits() { return HeldLimits{std::chrono::hours(max_age_hours.load()), max_count.load()}; }

void set_held_limits(HeldLimits limits) {
  max_age_hours = limits.max_age.count();
  // A negative count becomes 0, with which the next drop_stale_held_operations empties the
  // workspace's queue.
  max_count = std::max<int64_t>(0, limits.max_count);
}

Status ensure_held_ops_table(Connection& conn) {
  // AUTOINCREMENT never gives an id out twice, so an id read earlier cannot name a newer row when
  // it is taken. The UNIQUE key includes op_type, so an insert and an update of one record with
  // the same stamp are two rows.
  return exec_batch(conn, R"sql(
CREATE TABLE IF NOT EXISTS sync_held_ops (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  workspace_id TEXT NOT NULL,
  entity_type TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  op_type TEXT NOT NULL,
  origin_device_id TEXT NOT NULL,
  op_sequence INTEGER NOT NULL,
  op_timestamp TEXT NOT NULL,
  operation TEXT NOT NULL,
  sender TEXT NOT NULL,
  needs_type TEXT NOT NULL,
  needs_id TEXT NOT NULL,
  held_at TEXT NOT NULL DEFAULT (datetime('now')),
  UNIQUE (workspace_id, entity_type, entity_id, op_type, origin_device_id, op_sequence, op_timestamp)
);
CREATE INDEX IF NOT EXISTS idx_held_ops_needs ON sync_held_ops(needs_type, needs_id);
CREATE INDEX IF NOT EXISTS idx_held_ops_held_at ON sync_held_ops(held_at);
CREATE INDEX IF NOT EXISTS idx_held_ops_workspace ON sync_held_ops(workspace_id, op_timestamp);
)sql");
}

Status hold_operation(Connection& conn, std::string_view workspace_id, const SyncOp& op, std::string_view origin,
                      std::string_view sender, const HeldNeed& need) {
  // The JSON is made first, so an operation that cannot be written as text leaves the table
  // untouched.
  auto text = sync_op_to_json(op);
  if (!text) return text.take_error();
  // The id is not supplied, so the only conflict that can arise is on the UNIQUE key. The update
  // then sets the two needs columns alone: an operation held for A and offered again needing B
  // stays one row, now waiting for B, with its first text, sender and held_at.
  auto held = execute(conn,
                      "INSERT INTO sync_held_ops (workspace_id, entity_type, entity_id, op_type, origin_device_id, "
                      "op_sequence, op_timestamp, operation, sender, needs_type, needs_id, held_at) VALUES (?1, ?2, "
                      "?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) ON CONFLICT DO UPDATE SET needs_type = "
                      "excluded.needs_type, needs_id = excluded.needs_id",
                      workspace_id, op.entity_type, op.entity_id, op.op_type, origin, op.sequence_id, op.timestamp,
                      *text, sender, need.word, need.id, now_timestamp());
  if (!held) return fail("Could not hold the operation: " + held.error());
  return {};
}

Result<std::vector<HeldRow>> held_operations_of(Connection& conn, std::string_view workspace_id) {
  using Row =
      std::tuple<int64_t, std::string, std::string, std::string, std::string, std::string, std::string, int64_t>;
  // The subquery leaves out the row itself, so three held operations of one record each report 2
  // behind, whatever their order. Equal stamps are ordered by device, then sequence, then id,
  // which makes the order complete.
  auto rows = query_all<Row>(
      conn,
      "SELECT h.id, h.operation, h.sender, h.entity_type, h.entity_id, h.needs_type, h.needs_id, (SELECT COUNT(*) "
      "FROM sync_held_ops o WHERE o.workspace_id = h.workspace_id AND o.entity_type = h.entity_type AND "
      "o.entity_id = h.entity_id AND o.id <> h.id) FROM sync_held_ops h WHERE h.workspace_id = ?1 ORDER BY "
      "h.op_timestamp, h.origin_device_id, h.op_sequence, h.id",
      workspace_id);
  if (!rows) return rows.take_error();
  std::vector<HeldRow> out;
  out.reserve(rows->size());
  for (auto& [id, text, sender, entity_type, entity_id, needs_type, needs_id, behind] : *rows)
    out.push_back(HeldRow{id, std::move(text), std::move(sender), std::move(entity_type), std::move(entity_id),
                          HeldNeed{std::move(needs_type), std::move(needs_id)}, behind});
  return out;
}

Result<bool> take_held_operation(Connection& conn, int64_t id) {
  auto taken = execute(conn, "DELETE FROM sync_held_ops WHERE id = ?1", id);
  if (!taken) return taken.take_error();
  // The id is the primary key, so the count is 1 or 0, and false tells the caller that the row was
  // no longer there to take.
  return *taken > 0;
}

Status drop_held_for_record(Connection& conn, std::string_view workspace_id, std::string_view entity_type,
                            std::string_view entity_id) {
  // Matches the operations' own record, not their needs: a child that waits for the deleted record
  // as its parent stays until it is taken or a bound drops it.
  auto dropped = execute(conn,
                         "DELETE FROM sync_held_ops WHERE workspace_id = ?1 AND entity_type = ?2 AND entity_id = ?3",
                         workspace_id, entity_type, entity_id);
  if (!dropped) return dropped.take_error();
  return {};
}

Status drop_held_behind_insert(Connection& conn, std::string_view workspace_id, std::string_view entity_type,
                               std::string_view entity_id) {
  // A row whose need is its own record waits for that record's insert. A held operation of the
  // same record that needs another one, such as a parent, is kept.
  auto dropped = execute(conn,
                         "DELETE FROM sync_held_ops WHERE workspace_id = ?1 AND entity_type = ?2 AND entity_id = ?3 "
                         "AND needs_type = entity_type AND needs_id = entity_id",
                         workspace_id, entity_type, entity_id);
  if (!dropped) return dropped.take_error();
  return {};
}

Result<int64_t> drop_stale_held_operations(Connection& conn, std::string_view workspace_id,
                                           std::string_view newest_seen) {
  // One copy serves both deletes below. The cutoff is the later of newest_seen and the newest held
  // stamp, less the age: with 720 hours, a newest stamp at noon on day 31 drops what is stamped
  // before noon on day 1. An empty newest_seen sorts before every stamp, so the held ones decide.
  const HeldLimits limits = held_limits();
  // Every held operation passed the apply's check of its time, so its stamp is a real time.
  auto expired = execute(conn,
                         "DELETE FROM sync_held_ops WHERE workspace_id = ?1 AND op_timestamp < datetime(max(?2, "
                         "(SELECT COALESCE(MAX(op_timestamp), '') FROM sync_held_ops WHERE workspace_id = ?1)), ?3)",
                         workspace_id, newest_seen, "-" + std::to_string(limits.max_age.count()) + " hours");
  if (!expired) return expired.take_error();
  // Counts what the age bound left: 10,003 rows with a limit of 10,000 lose the 3 oldest. The
  // max(0, …) is needed because SQLite reads a negative LIMIT as no limit, so a queue under its
  // bound would be emptied.
  auto surplus = execute(conn,
                         "DELETE FROM sync_held_ops WHERE id IN (SELECT id FROM sync_held_ops WHERE workspace_id = ?1 "
                         "ORDER BY op_timestamp, origin_device_id, op_sequence, id LIMIT max(0, (SELECT COUNT(*) FROM "
                         "sync_held_ops WHERE workspace_id = ?1) - ?2))",
                         workspace_id, limits.max_count);
  if (!surplus) return surplus.take_error();
  // The second delete sees only rows the first one left, so no row is counted twice.
  return *expired + *surplus;
}

Result<HeldSummary> held_summary(Connection& conn) {
  auto row = query_one<std::tuple<int64_t, std::optional<std::string>>>(
      conn, "SELECT COUNT(*), MIN(held_at) FROM sync_held_ops");
  if (!row) return row.take_error();
  // MIN over an empty table is NULL, so an empty queue answers count 0 and no oldest time.
  return HeldSummary{std::get<0>(*row), std::get<1>(*row)};
}

}  // namespace dorvane
