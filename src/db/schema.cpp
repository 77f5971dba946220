#include "db/schema.h"

#include "db/statement.h"

namespace dorvane {

// The full script is being written; until then only the change-log tables exist.
static const char* kMainSchema = R"sql(
CREATE TABLE IF NOT EXISTS sync_oplog (
  sequence_id INTEGER PRIMARY KEY AUTOINCREMENT,
  entity_type TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  op_type TEXT NOT NULL,
  changed_fields TEXT,
  field_values TEXT,
  timestamp TEXT NOT NULL DEFAULT (datetime('now')),
  device_id TEXT,
  synced INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS sync_tombstones (
  entity_type TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  deleted_at TEXT NOT NULL DEFAULT (datetime('now')),
  PRIMARY KEY (entity_type, entity_id)
);
)sql";

Status run_main_schema(Connection& conn) { return exec_batch(conn, kMainSchema); }

}  // namespace dorvane
