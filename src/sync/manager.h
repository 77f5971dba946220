// The synchronisation engine's state: database handles, relay credentials, mode and the last run.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "db/connection.h"
#include "platform/runtime.h"

namespace dorvane {

struct RelayCredentials {
  std::string username;
  std::string password;
  std::string device_id;
};

enum class SyncMode { Manual, Auto };

struct SyncManager {
  DbState main_db;
  CryptoDbState key_db;

  std::mutex credentials_mutex;
  std::optional<RelayCredentials> credentials;

  std::mutex mode_mutex;
  SyncMode mode = SyncMode::Manual;

  std::mutex last_sync_mutex;
  std::optional<std::string> last_sync;
};

// The state handle commands receive as `sm`.
using SyncManagerState = std::shared_ptr<SyncManager>;

// Never fails: unreadable credentials leave the manager without any.
SyncManagerState new_sync_manager(const DbState& main_db, const CryptoDbState& key_db);

// One sync 3 seconds after start (when credentials are stored), and one every 300 seconds in auto
// mode. Neither is awaited.
void start_sync_tasks(Runtime& runtime, const SyncManagerState& manager);

}  // namespace dorvane
