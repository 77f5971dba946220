// Commands of this device: its identity and pre-keys, and its change log.
#include "commands/dispatcher.h"
#include "crypto/device.h"
#include "db/statement.h"
#include "records/sync_records.h"
#include "sync/change_tracker.h"
#include "sync/workspace_sync.h"

namespace dorvane {

namespace {

// What the coming runs will push, the same operations pending_outbound counts.
Result<std::vector<OplogEntry>> get_unsynced_ops(DbState db, std::optional<int64_t> limit) {
  auto guard = lock_db(db);
  if (!guard) return guard.take_error();
  return list_pending_operations(guard->conn(), limit.value_or(50));
}

// A whole-table back-fill can take long, so it runs on a worker thread: it holds the database lock
// as every command does, and the window's thread stays free meanwhile.
Result<int64_t> sync_force_resync(DbState db) {
  auto guard = lock_db(db);
  if (!guard) return guard.take_error();
  return force_resync(guard->conn());
}

Result<DeviceInfo> initialize_device(CryptoDbState crypto_db, std::string device_name,
                                     std::optional<std::string> user_id) {
  auto guard = lock_db(crypto_db);
  if (!guard) return guard.take_error();
  return init_device_keys(guard->conn(), device_name, user_id);
}

Result<std::optional<DeviceInfo>> get_device_info(CryptoDbState crypto_db) {
  auto guard = lock_db(crypto_db);
  if (!guard) return guard.take_error();
  return load_device_info(guard->conn());
}

Result<PreKeyBundle> get_pre_key_bundle(CryptoDbState crypto_db) {
  auto guard = lock_db(crypto_db);
  if (!guard) return guard.take_error();
  return load_pre_key_bundle(guard->conn());
}

}  // namespace

void register_device_commands(CommandTable& table) {
  table.add(make_command<&initialize_device>("initialize_device", Mode::Inline, {"cryptoDb", "deviceName", "userId"}));
  table.add(make_command<&get_device_info>("get_device_info", Mode::Inline, {"cryptoDb"}));
  table.add(make_command<&get_pre_key_bundle>("get_pre_key_bundle", Mode::Inline, {"cryptoDb"}));
  table.add(make_command<&get_unsynced_ops>("get_unsynced_ops", Mode::Inline, {"db", "limit"}));
  table.add(make_command<&sync_force_resync>("sync_force_resync", Mode::Worker, {"db"}));
}

}  // namespace dorvane
