// Commands of the change log, synchronisation and devices.
#include "commands/dispatcher.h"
#include "db/statement.h"
#include "records/sync_records.h"

namespace dorvane {

namespace {

// Answers the logged operations not yet synced in ascending sequence_id, oldest first, at most 50
// when no limit is given. It only reads: the synced flag stays as it is, so a second call answers
// the same rows until something else sets it.
Result<std::vector<OplogEntry>> get_unsynced_ops(DbState db, std::optional<int64_t> limit) {
  auto guard = lock_db(db);
  if (!guard) return guard.take_error();
  return query_all<OplogEntry>(guard->conn(),
                               "SELECT sequence_id, entity_type, entity_id, op_type, changed_fields, field_values, "
                               "timestamp, device_id\n"
                               "             FROM sync_oplog WHERE synced = 0 ORDER BY sequence_id ASC LIMIT ?1",
                               limit.value_or(50));
}

}  // namespace

void register_sync_commands(CommandTable& table) {
  table.add(make_command<&get_unsynced_ops>("get_unsynced_ops", Mode::Sync, {"db", "limit"}));
}

}  // namespace dorvane
