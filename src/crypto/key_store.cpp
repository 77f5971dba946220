/*
 * Sets up the key database by running one batch of CREATE TABLE statements on the connection it is
 * given, and hands back that batch's status.
 */
#include "crypto/key_store.h"

#include "db/statement.h"

namespace dorvane {

// Can be run again on a database that already has these tables: IF NOT EXISTS skips a table that
// is there, and its rows stay. For the same reason, a column edited here reaches new databases
// only; an existing table keeps its old shape.
Status key_store_schema(Connection& conn) {
  return exec_batch(conn, R"sql(
CREATE TABLE IF NOT EXISTS device_info (
  device_id TEXT PRIMARY KEY,
  user_id TEXT,
  device_name TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS identity_keys (
  id INTEGER PRIMARY KEY,
  public_key BLOB NOT NULL,
  private_key BLOB NOT NULL,
  registration_id INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS signed_pre_keys (
  id INTEGER PRIMARY KEY,
  key_pair BLOB NOT NULL,
  signature BLOB NOT NULL,
  timestamp INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS pre_keys (
  id INTEGER PRIMARY KEY,
  key_pair BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS sessions (
  address TEXT NOT NULL,
  device_id INTEGER NOT NULL,
  record BLOB NOT NULL,
  PRIMARY KEY (address, device_id)
);
CREATE TABLE IF NOT EXISTS sender_keys (
  group_id TEXT NOT NULL,
  sender_address TEXT NOT NULL,
  sender_device INTEGER NOT NULL,
  record BLOB NOT NULL,
  PRIMARY KEY (group_id, sender_address, sender_device)
);
CREATE TABLE IF NOT EXISTS known_identities (
  address TEXT PRIMARY KEY,
  identity_key BLOB NOT NULL,
  trusted INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE IF NOT EXISTS relay_config (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
)sql");
}

}  // namespace dorvane
