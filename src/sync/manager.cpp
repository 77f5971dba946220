#include "sync/manager.h"

#include <charconv>
#include <cstdio>
#include <limits>

#include "crypto/base64.h"
#include "crypto/secret_store.h"
#include "db/statement.h"
#include "platform/util.h"
#include "records/json_text.h"
#include "sync/account_link.h"
#include "sync/change_tracker.h"
#include "sync/held_ops.h"
#include "sync/workspace_sync.h"

namespace dorvane {

namespace {

const char* mode_word(SyncMode mode) { return mode == SyncMode::Auto ? "auto" : "manual"; }

// ["a", "b"]: the start-up line's form of the error list.
std::string bracketed(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ", ";
    out += quote_for_message(texts[i]);
  }
  return out + "]";
}

void startup_sync(SyncManager& manager) {
  if (!relay_configured()) {
    std::fprintf(stderr, "[startup] No relay address set, skipping initial sync\n");
    return;
  }
  if (!manager.credentials()) {
    std::fprintf(stderr, "[startup] No credentials saved, skipping initial sync\n");
    return;
  }
  std::fprintf(stderr, "[startup] Credentials found, running initial sync...\n");
  SyncResult result = run_sync(manager);
  std::fprintf(stderr, "[startup] Sync done: pushed=%u, pulled=%u, errors=%s\n", result.pushed, result.pulled,
               bracketed(result.errors).c_str());
}

void schedule_auto_sync(Runtime& runtime, SyncManagerState manager, std::chrono::milliseconds period) {
  runtime.after(period, [&runtime, manager, period] {
    if (get_mode(*manager) == SyncMode::Auto) (void)run_sync(*manager);  // the run keeps its own result
    schedule_auto_sync(runtime, manager, period);
  });
}

}  // namespace

Result<std::string> reveal_relay_password(std::string_view stored) {
  if (!is_protected(stored)) return std::string(stored);  // written in the clear by an earlier version
  return unprotect(stored);
}

namespace {

// The stored credentials; the reads stop at the first that fails, which leaves none.
std::optional<RelayCredentials> stored_credentials(const CryptoDbState& key_db) {
  auto guard = lock_db(key_db);
  if (!guard) return std::nullopt;
  auto& conn = guard->conn();
  auto username = query_one<std::string>(conn, "SELECT value FROM relay_config WHERE key = 'username'");
  if (!username) return std::nullopt;
  auto stored_password = query_one<std::string>(conn, "SELECT value FROM relay_config WHERE key = 'password'");
  if (!stored_password) return std::nullopt;
  auto password = reveal_relay_password(*stored_password);
  if (!password) return std::nullopt;
  auto device_id = query_one<std::string>(conn, "SELECT device_id FROM device_info LIMIT 1");
  if (!device_id) return std::nullopt;
  return RelayCredentials{*username, *password, *device_id};
}

RelayRegistration stored_registration(const CryptoDbState& key_db) {
  RelayRegistration out;
  auto guard = lock_db(key_db);
  if (!guard) return out;
  auto& conn = guard->conn();
  if (auto v = query_one<std::string>(conn, "SELECT value FROM relay_config WHERE key = 'registered_as'"))
    out.accepted_as = std::move(*v);
  if (auto v = query_one<std::string>(conn, "SELECT value FROM relay_config WHERE key = 'registration_error'"))
    out.error = std::move(*v);
  return out;
}

// Both rows change together; a failure to write them leaves the manager's copy as it was.
Status save_registration(SyncManager& manager, const RelayRegistration& registration) {
  {
    auto guard = lock_db(manager.key_db());
    if (!guard) return guard.take_error();
    Connection& conn = guard->conn();
    auto written = in_transaction(conn, [&]() -> Status {
      for (auto [key, value] : {std::pair{"registered_as", &registration.accepted_as},
                                std::pair{"registration_error", &registration.error}}) {
        auto r = *value ? execute(conn, "INSERT OR REPLACE INTO relay_config (key, value) VALUES (?1, ?2)",
                                  std::string(key), **value)
                        : execute(conn, "DELETE FROM relay_config WHERE key = ?1", std::string(key));
        if (!r) return r.take_error();
      }
      return {};
    });
    if (!written) return written;
  }
  manager.set_registration(registration);
  return {};
}

Result<std::string> register_through(SyncManager& manager, RelayClient& client, const std::string& username,
                                     const std::string& password, const std::string& device_name);

Result<std::string> stored_device_name(const CryptoDbState& key_db) {
  auto guard = lock_db(key_db);
  if (!guard) return guard.take_error();
  auto name = query_one<std::string>(guard->conn(), "SELECT device_name FROM device_info LIMIT 1");
  if (!name) return fail("Device not initialized: " + name.error());
  return std::move(*name);
}

}  // namespace

SyncManager::SyncManager(DbState main_db, CryptoDbState key_db, std::optional<RelayCredentials> credentials,
                         RelayRegistration registration)
    : main_db_(std::move(main_db)),
      key_db_(std::move(key_db)),
      credentials_(std::move(credentials)),
      registration_(std::move(registration)) {}

RelayRegistration SyncManager::registration() const {
  std::lock_guard lock(credentials_mutex_);
  return registration_;
}

void SyncManager::set_registration(RelayRegistration registration) {
  std::lock_guard lock(credentials_mutex_);
  registration_ = std::move(registration);
}

std::optional<RelayCredentials> SyncManager::credentials() const {
  std::lock_guard lock(credentials_mutex_);
  return credentials_;
}

void SyncManager::set_credentials(RelayCredentials credentials) {
  std::lock_guard lock(credentials_mutex_);
  credentials_ = std::move(credentials);
}

SyncMode SyncManager::mode() const {
  std::lock_guard lock(mode_mutex_);
  return mode_;
}

void SyncManager::set_mode(SyncMode mode) {
  std::lock_guard lock(mode_mutex_);
  mode_ = mode;
}

SyncManagerState new_sync_manager(const DbState& main_db, const CryptoDbState& key_db) {
  return std::make_shared<SyncManager>(main_db, key_db, stored_credentials(key_db), stored_registration(key_db));
}

Result<std::string> read_device_id(const SyncManager& manager) {
  auto guard = lock_db(manager.key_db());
  if (!guard) return guard.take_error();
  auto id = query_one<std::string>(guard->conn(), "SELECT device_id FROM device_info LIMIT 1");
  if (!id) return fail("Device not initialized: " + id.error());
  return std::move(*id);
}

SyncMode get_mode(const SyncManager& manager) { return manager.mode(); }

void set_mode(SyncManager& manager, SyncMode mode) { manager.set_mode(mode); }

SyncResult run_sync(SyncManager& manager) { return manager.run(); }

SyncResult SyncManager::run() {
  std::lock_guard run(run_mutex_);
  SyncResult result;
  // The runs' client carries all of this run's requests; the credentials are a copy taken now.
  RelayClient& run_client = run_client_;
  const std::uint64_t answers_before = run_client.answers();
  // A device the relay has not accepted yet (its first registration failed, or it was set up
  // before acceptance was kept) registers under the stored credentials before it exchanges
  // anything; until the relay accepts it, the run fails with the relay's reason.
  Status accepted;
  if (!relay_configured()) {
    accepted = fail(kRelayNotConfigured);
  } else if (auto stored = credentials(); stored && registration().accepted_as != stored->username) {
    auto name = stored_device_name(key_db_);
    auto user_id = name ? register_through(*this, run_client, stored->username, stored->password, *name)
                        : Result<std::string>(name.take_error());
    if (!user_id) accepted = user_id.take_error();
  }
  // Workspaces another device of the account made or joined come first, so this run already
  // pulls their records.
  // A device link the program ended inside is finished first: until then the device is half
  // linked, and its account exchange would speak for the wrong person.
  AccountExchange account;
  if (auto stored = credentials(); stored && accepted) {
    if (auto finished = finish_pending_device_link(main_db_, key_db_, run_client, *stored); !finished)
      account.errors.push_back(finished.error());
    else
      account = exchange_account_workspaces(main_db_, key_db_, run_client, *stored);
  }
  // Whatever the account's exchange met, the workspaces sync: no text at the relay can stop it.
  auto counts = !accepted ? Result<SyncCounts>(accepted.take_error())
                          : sync_workspaces(main_db_, run_client, credentials());
  if (!counts) {
    std::fprintf(stderr, "[sync] workspace sync error: %s\n", counts.error().c_str());
    result.errors.push_back(counts.error());
  } else {
    result.pushed = counts->pushed;
    result.pulled = counts->pulled;
    result.errors = std::move(counts->errors);
    result.more_inbound = counts->more_inbound;
    result.held_dropped = counts->held_dropped;
  }
  result.errors.insert(result.errors.end(), account.errors.begin(), account.errors.end());
  // What still waits to go, so a run that stopped early (its time, a failure) says so.
  if (auto guard = lock_db(main_db_)) {
    if (auto n = count_pending_operations(guard->conn())) result.pending_outbound = *n;
  }
  result.timestamp = now_timestamp();
  {
    std::lock_guard lock(last_sync_mutex_);
    last_sync_ = result.timestamp;
    if (run_client.answers() > answers_before) relay_reached_at_ = result.timestamp;
  }
  {
    std::lock_guard lock(last_result_mutex_);
    last_sync_result_ = result;
  }
  return result;
}

int64_t parse_decimal_or_zero(const std::string& text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return 0;
  for (char c : digits)
    if (c < '0' || c > '9') return 0;
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
  constexpr uint64_t kMaxPositive = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (negative) {
    if (magnitude > kMaxPositive + 1) return 0;
    return magnitude == kMaxPositive + 1 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
  }
  if (magnitude > kMaxPositive) return 0;
  return static_cast<int64_t>(magnitude);
}

SyncManagerStatus get_sync_manager_status(const SyncManager& manager) { return manager.status(); }

SyncManagerStatus SyncManager::status() const {
  SyncManagerStatus status;
  status.mode = "manual";
  if (std::unique_lock lock(mode_mutex_, std::try_to_lock); lock.owns_lock()) status.mode = mode_word(mode_);
  if (std::unique_lock lock(credentials_mutex_, std::try_to_lock); lock.owns_lock()) {
    status.registered = credentials_.has_value() && registration_.accepted_as == credentials_->username;
    if (!status.registered) status.registration_error = registration_.error;
  }
  if (auto id = read_device_id(*this)) status.device_id = std::move(*id);
  if (auto guard = lock_db(main_db_)) {
    Connection& conn = guard->conn();
    if (auto n = count_pending_operations(conn)) status.pending_outbound = *n;
    if (auto held = held_summary(conn)) {
      status.held_inbound = held->count;
      status.held_oldest = std::move(held->oldest);
    }
    if (auto v = query_one<std::string>(conn, "SELECT value FROM sync_server_state WHERE key = 'last_synced_sequence'"))
      status.server_sequence = parse_decimal_or_zero(*v);
  }
  status.relay_configured = relay_configured();
  if (std::unique_lock lock(last_sync_mutex_, std::try_to_lock); lock.owns_lock()) {
    status.last_sync = last_sync_;
    status.relay_reached_at = relay_reached_at_;
  }
  if (std::unique_lock lock(last_result_mutex_, std::try_to_lock); lock.owns_lock())
    status.last_sync_result = last_sync_result_;
  return status;
}

Status save_credentials(SyncManager& manager, const std::string& username, const std::string& password) {
  auto protected_password = protect(password);
  if (!protected_password) return fail("Could not protect the relay password: " + protected_password.error());
  {
    auto guard = lock_db(manager.key_db());
    if (!guard) return guard.take_error();
    Connection& conn = guard->conn();
    // Both rows change together: a new user name beside an old password would be a pair that
    // the next start loads and the relay refuses.
    auto written = in_transaction(conn, [&]() -> Status {
      if (auto r = execute(conn, "INSERT OR REPLACE INTO relay_config (key, value) VALUES ('username', ?1)", username);
          !r)
        return r.take_error();
      if (auto r = execute(conn, "INSERT OR REPLACE INTO relay_config (key, value) VALUES ('password', ?1)",
                           *protected_password);
          !r)
        return r.take_error();
      return {};
    });
    if (!written) return written;
  }
  std::string device_id;
  if (auto id = read_device_id(manager)) device_id = std::move(*id);
  manager.set_credentials(RelayCredentials{username, password, device_id});
  return {};
}

namespace {

// The registration through the given client: a run sends it through its own, whose answers tell
// whether the run reached the relay.
Result<std::string> register_through(SyncManager& manager, RelayClient& client, const std::string& username,
                                     const std::string& password, const std::string& device_name) {
  // Without an address there is nobody to ask; that is no refusal to keep.
  if (!relay_configured()) return fail(kRelayNotConfigured);
  std::string device_id;
  std::string identity_key;
  {
    auto guard = lock_db(manager.key_db());
    if (!guard) return guard.take_error();
    Connection& conn = guard->conn();
    auto id = query_one<std::string>(conn, "SELECT device_id FROM device_info LIMIT 1");
    if (!id) return fail("Device not initialized: " + id.error());
    auto key = query_one<Blob>(conn, "SELECT public_key FROM identity_keys LIMIT 1");
    if (!key) return fail("No identity key: " + key.error());
    device_id = std::move(*id);
    identity_key = base64_encode(*key);
  }
  auto user_id = relay_register(client, username, password, device_id, device_name, identity_key);
  if (!user_id) {
    // What was accepted before stays accepted; the reason is kept for the screens to show.
    RelayRegistration refused = manager.registration();
    refused.error = user_id.error();
    if (auto saved = save_registration(manager, refused); !saved)
      return fail(user_id.error() + "; the reason could not be kept: " + saved.error());
    return user_id;
  }
  if (auto saved = save_credentials(manager, username, password); !saved) return saved.take_error();
  if (auto saved = save_registration(manager, RelayRegistration{username, std::nullopt}); !saved)
    return saved.take_error();
  auto guard = lock_db(manager.main_db());
  if (!guard) return guard.take_error();
  // A device whose log is empty (fresh install of an existing account) offers everything it holds.
  auto count = query_one<int64_t>(guard->conn(), "SELECT COUNT(*) FROM sync_oplog");
  if (!count) return count.take_error();
  if (*count == 0) {
    if (auto offered = force_resync(guard->conn()); !offered) return offered.take_error();
  }
  return user_id;
}

}  // namespace

Result<std::string> register_device(SyncManager& manager, const std::string& username, const std::string& password,
                                    const std::string& device_name) {
  return register_through(manager, manager.client(), username, password, device_name);
}

Json probe_relay(SyncManager& manager) {
  SyncManagerStatus status = get_sync_manager_status(manager);
  Json result{{"device_id", status.device_id ? Json(*status.device_id) : Json(nullptr)},
              {"mode", status.mode},
              {"pending_outbound", status.pending_outbound},
              {"registered", status.registered},
              {"server_sequence", status.server_sequence}};
  // The credentials are a copy: no lock of the manager is held while the request is out.
  auto credentials = manager.credentials();
  auto relay = credentials ? relay_status(manager.client(), *credentials)
                           : Result<SyncStatusResponse>(fail("No credentials set"));
  if (relay) {
    result["relay_connection"] = "ok";
    result["server_device_count"] = relay->device_count;
    result["server_last_seq"] = relay->last_sequence;
    result["server_total_ops"] = relay->total_operations;
  } else {
    result["relay_connection"] = "error";
    result["relay_error"] = relay.error();
  }
  return result;
}

Result<std::vector<RemoteDevice>> relay_devices(SyncManager& manager) {
  auto credentials = manager.credentials();
  if (!credentials) return fail("No credentials set");
  return relay_login(manager.client(), *credentials);
}

void start_sync_tasks(Runtime& runtime, const SyncManagerState& manager) {
  runtime.after(kStartupSyncDelay, [manager] { startup_sync(*manager); });
  schedule_auto_sync(runtime, manager, kAutoSyncPeriod);
}

}  // namespace dorvane
