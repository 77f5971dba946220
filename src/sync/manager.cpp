#include "sync/manager.h"

#include <chrono>
#include <cstdio>

#include "db/statement.h"

namespace dorvane {

SyncManagerState new_sync_manager(const DbState& main_db, const CryptoDbState& key_db) {
  auto manager = std::make_shared<SyncManager>();
  manager->main_db = main_db;
  manager->key_db = key_db;
  auto guard = lock_db(key_db);
  if (!guard) return manager;
  auto& conn = guard->conn();
  auto username = query_one<std::string>(conn, "SELECT value FROM relay_config WHERE key = 'username'");
  if (!username) return manager;
  auto password = query_one<std::string>(conn, "SELECT value FROM relay_config WHERE key = 'password'");
  if (!password) return manager;
  auto device_id = query_one<std::string>(conn, "SELECT device_id FROM device_info LIMIT 1");
  if (!device_id) return manager;
  manager->credentials = RelayCredentials{*username, *password, *device_id};
  return manager;
}

namespace {

bool has_credentials(SyncManager& manager) {
  std::lock_guard lock(manager.credentials_mutex);
  return manager.credentials.has_value();
}

void auto_sync_tick(Runtime& runtime, SyncManagerState manager) {
  runtime.after(std::chrono::seconds(300), [&runtime, manager] { auto_sync_tick(runtime, manager); });
}

}  // namespace

void start_sync_tasks(Runtime& runtime, const SyncManagerState& manager) {
  runtime.after(std::chrono::seconds(3), [manager] {
    if (!has_credentials(*manager)) {
      std::fprintf(stderr, "[startup] No credentials saved, skipping initial sync\n");
      return;
    }
  });
  auto_sync_tick(runtime, manager);
}

}  // namespace dorvane
