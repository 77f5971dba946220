// Pulled operations that wait for a record this device does not hold yet: a child whose parent
// has not arrived, or an update of a record whose insert is still to come. They wait in the
// sync_held_ops table, each with the record it needs, until the apply takes them again (see
// apply_held_ops in remote_apply.h).
//
// The queue is bounded, so records that never arrive cannot make every sync slower and the
// database larger for good: what waits for a record is dropped when that record's delete
// arrives, once the workspace has shown changes stamped held_limits().max_age after its own stamp,
// and, past held_limits().max_count held operations of one workspace, the oldest by stamp go
// first. Both bounds are each workspace's own, so a member can fill only the workspaces they
// belong to, and both are measured on the operations' stamps, never on this device's clock, so
// every device that has seen the same changes gives up the same ones. A run that gives any up
// says so, with the count.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "platform/result.h"
#include "records/sync_records.h"

namespace dorvane {

// A record an operation needs and this device does not hold yet.
struct HeldNeed {
  std::string word;  // its entity type
  std::string id;
};

// How long (in stamps) and how many held operations of one workspace are kept.
struct HeldLimits {
  std::chrono::hours max_age{24 * 30};
  int64_t max_count = 10'000;
};
HeldLimits held_limits();
// For tests, which bound the queue with small limits.
void set_held_limits(HeldLimits limits);

// Creates the table when missing; run once at start-up with the other sync bookkeeping.
Status ensure_held_ops_table(Connection& conn);

// Keeps the operation until the record it needs arrives. A copy already held only learns what it
// waits for now, and keeps the time it was first held.
Status hold_operation(Connection& conn, std::string_view workspace_id, const SyncOp& op, std::string_view origin,
                      std::string_view sender, const HeldNeed& need);

// One held operation as stored, with how many other held operations its record has (what an
// update waits behind).
struct HeldRow {
  int64_t id = 0;
  std::string operation;  // the SyncOp as JSON
  std::string sender;
  std::string entity_type;
  std::string entity_id;
  HeldNeed need;
  int64_t behind = 0;
};

// The held operations of a workspace, oldest version first.
Result<std::vector<HeldRow>> held_operations_of(Connection& conn, std::string_view workspace_id);

// Takes one out of the queue; false when it was gone already.
Result<bool> take_held_operation(Connection& conn, int64_t id);

// Drops what waits for a record that was just deleted: all held operations of that record.
Status drop_held_for_record(Connection& conn, std::string_view workspace_id, std::string_view entity_type,
                            std::string_view entity_id);

// Drops the updates that wait for a record whose insert was refused: nothing left to change.
Status drop_held_behind_insert(Connection& conn, std::string_view workspace_id, std::string_view entity_type,
                               std::string_view entity_id);

// Drops the workspace's held operations stamped longer than the age bound before its newest
// stamp (newest_seen, the newest sound stamp the run saw of the workspace, or that of a held
// operation when later; empty when the run saw none) and, past the count bound, the oldest by
// stamp. Answers how many were dropped.
Result<int64_t> drop_stale_held_operations(Connection& conn, std::string_view workspace_id,
                                           std::string_view newest_seen);

// How many operations are held, of every workspace, and since when the oldest waits.
struct HeldSummary {
  int64_t count = 0;
  std::optional<std::string> oldest;  // "YYYY-MM-DD HH:MM:SS", UTC
};
Result<HeldSummary> held_summary(Connection& conn);

}  // namespace dorvane
