// The synchronisation engine's state: database handles, relay credentials, one relay client, the
// mode and the last run; and what runs on it: sync runs, modes, status, the relay commands' bodies
// and the two background tasks.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "platform/result.h"
#include "platform/runtime.h"
#include "platform/state_registry.h"
#include "records/json_reader.h"
#include "records/relay_records.h"
#include "sync/relay_client.h"

namespace dorvane {

enum class SyncMode { Manual, Auto };

// The relay account this device's registration was accepted under, and why the last attempt
// failed; both kept in the key database too. The device counts as registered only under the
// account of its current credentials: stored credentials alone prove nothing to the relay.
struct RelayRegistration {
  std::optional<std::string> accepted_as;
  std::optional<std::string> error;
};

// Each part has a lock of its own. A lock is held only to copy or replace its part, never across
// a network wait, and never together with another of these locks. Nothing outside the manager
// takes them: the parts are read and replaced through the functions below, the credentials
// always handed out as a copy.
class SyncManager {
 public:
  SyncManager(DbState main_db, CryptoDbState key_db, std::optional<RelayCredentials> credentials = std::nullopt,
              RelayRegistration registration = {});
  SyncManager(const SyncManager&) = delete;
  SyncManager& operator=(const SyncManager&) = delete;

  const DbState& main_db() const { return main_db_; }
  const CryptoDbState& key_db() const { return key_db_; }

  // Serves the status, login and registration exchanges.
  RelayClient& client() { return client_; }

  std::optional<RelayCredentials> credentials() const;
  void set_credentials(RelayCredentials credentials);

  RelayRegistration registration() const;
  void set_registration(RelayRegistration registration);

  SyncMode mode() const;
  void set_mode(SyncMode mode);

  // One sync run; failures are reported inside the result, which the manager also keeps.
  SyncResult run();

  // Never waits for the manager's own locks (a busy part reads as unset); waits for the databases.
  SyncManagerStatus status() const;

 private:
  friend struct SyncManagerTestAccess;

  DbState main_db_;
  CryptoDbState key_db_;

  // Guards the credentials and the registration: the status reads the two together.
  mutable std::mutex credentials_mutex_;
  std::optional<RelayCredentials> credentials_;
  RelayRegistration registration_;

  RelayClient client_;
  // The runs' own client, used under run_mutex_ alone, with its own count of answers: the run
  // reached the relay when it got one. It sends through client_'s connections, so a run after
  // the registration, or after another run, does not begin with a handshake of its own.
  RelayClient run_client_{ConnectionsOf{client_}};

  mutable std::mutex mode_mutex_;
  SyncMode mode_ = SyncMode::Manual;

  // Guards the time of the last run and of the last run the relay answered.
  mutable std::mutex last_sync_mutex_;
  std::optional<std::string> last_sync_;
  std::optional<std::string> relay_reached_at_;

  mutable std::mutex last_result_mutex_;
  std::optional<SyncResult> last_sync_result_;

  // Held for a whole run: a second caller waits for the running one, so two runs never read the
  // same cursors and never push or apply the same operations twice.
  std::mutex run_mutex_;
};

// The state handle commands receive as `sm`.
using SyncManagerState = std::shared_ptr<SyncManager>;
template <>
struct is_state<SyncManagerState> : std::true_type {};

// Never fails: unreadable credentials leave the manager without any.
SyncManagerState new_sync_manager(const DbState& main_db, const CryptoDbState& key_db);

// This device's id from the key database, or "Device not initialized: {}".
Result<std::string> read_device_id(const SyncManager& manager);

SyncMode get_mode(const SyncManager& manager);
void set_mode(SyncManager& manager, SyncMode mode);

// One sync run (SyncManager::run).
SyncResult run_sync(SyncManager& manager);

// SyncManager::status.
SyncManagerStatus get_sync_manager_status(const SyncManager& manager);

// Stores the user name and the protected password and replaces the manager's credentials.
Status save_credentials(SyncManager& manager, const std::string& username, const std::string& password);

// The relay password from its stored form (protected, or in the clear from an earlier version).
Result<std::string> reveal_relay_password(std::string_view stored);

// Registers this device at the relay, then stores the credentials and that the relay accepted
// them; answers the relay's user id. A refusal is kept as the registration's error. Without a
// relay address nothing is sent and nothing kept.
Result<std::string> register_device(SyncManager& manager, const std::string& username, const std::string& password,
                                    const std::string& device_name);

// The local status beside the relay's counters, or why the relay could not be asked.
Json probe_relay(SyncManager& manager);

// The devices registered to the stored account, in the relay's order; "No credentials set"
// without stored credentials.
Result<std::vector<RemoteDevice>> relay_devices(SyncManager& manager);

// "+12" → 12, "-3" → -3; anything but an optional sign and decimal digits within 64 bits → 0.
int64_t parse_decimal_or_zero(const std::string& text);

inline constexpr std::chrono::milliseconds kStartupSyncDelay{3'000};
inline constexpr std::chrono::milliseconds kAutoSyncPeriod{300'000};

// One sync after the start-up delay (when credentials are stored, whatever the mode), and one
// every period in auto mode, the wait restarting after each run. Neither is awaited.
void start_sync_tasks(Runtime& runtime, const SyncManagerState& manager);

}  // namespace dorvane
