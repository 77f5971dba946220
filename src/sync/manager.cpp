#include "sync/manager.h"

#include <charconv>
#include <cstdio>
#include <limits>

#include "crypto/base64.h"
#include "crypto/secret_store.h"
#include "db/statement.h"
#include "platform/util.h"
#include "records/json_text.h"
#include "sync/change_tracker.h"
#include "sync/workspace_sync.h"

namespace dorvane {

namespace {

const char* mode_word(SyncMode mode) { return mode == SyncMode::Auto ? "auto" : "manual"; }

bool has_credentials(SyncManager& manager) {
  std::lock_guard lock(manager.credentials_mutex);
  return manager.credentials.has_value();
}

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
  if (!has_credentials(manager)) {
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

SyncManagerState new_sync_manager(const DbState& main_db, const CryptoDbState& key_db) {
  auto manager = std::make_shared<SyncManager>();
  manager->main_db = main_db;
  manager->key_db = key_db;
  auto guard = lock_db(key_db);
  if (!guard) return manager;
  auto& conn = guard->conn();
  auto username = query_one<std::string>(conn, "SELECT value FROM relay_config WHERE key = 'username'");
  if (!username) return manager;
  auto stored_password = query_one<std::string>(conn, "SELECT value FROM relay_config WHERE key = 'password'");
  if (!stored_password) return manager;
  auto password = reveal_relay_password(*stored_password);
  if (!password) return manager;
  auto device_id = query_one<std::string>(conn, "SELECT device_id FROM device_info LIMIT 1");
  if (!device_id) return manager;
  manager->credentials = RelayCredentials{*username, *password, *device_id};
  return manager;
}

Result<std::string> read_device_id(SyncManager& manager) {
  auto guard = lock_db(manager.key_db);
  if (!guard) return guard.take_error();
  auto id = query_one<std::string>(guard->conn(), "SELECT device_id FROM device_info LIMIT 1");
  if (!id) return fail("Device not initialized: " + id.error());
  return std::move(*id);
}

SyncMode get_mode(SyncManager& manager) {
  std::lock_guard lock(manager.mode_mutex);
  return manager.mode;
}

void set_mode(SyncManager& manager, SyncMode mode) {
  std::lock_guard lock(manager.mode_mutex);
  manager.mode = mode;
}

SyncResult run_sync(SyncManager& manager) {
  std::lock_guard run(manager.run_mutex);
  SyncResult result;
  auto counts = sync_workspaces(manager);
  if (!counts) {
    std::fprintf(stderr, "[sync] workspace sync error: %s\n", counts.error().c_str());
    result.errors.push_back(counts.error());
  } else {
    result.pushed = counts->pushed;
    result.pulled = counts->pulled;
    result.errors = std::move(counts->errors);
  }
  result.timestamp = now_timestamp();
  {
    std::lock_guard lock(manager.last_sync_mutex);
    manager.last_sync = result.timestamp;
  }
  {
    std::lock_guard lock(manager.last_result_mutex);
    manager.last_sync_result = result;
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

SyncManagerStatus get_sync_manager_status(SyncManager& manager) {
  SyncManagerStatus status;
  status.mode = "manual";
  if (std::unique_lock lock(manager.mode_mutex, std::try_to_lock); lock.owns_lock())
    status.mode = mode_word(manager.mode);
  if (std::unique_lock lock(manager.credentials_mutex, std::try_to_lock); lock.owns_lock())
    status.registered = manager.credentials.has_value();
  if (auto id = read_device_id(manager)) status.device_id = std::move(*id);
  if (auto guard = lock_db(manager.main_db)) {
    Connection& conn = guard->conn();
    if (auto n = count_pending_operations(conn)) status.pending_outbound = *n;
    if (auto v = query_one<std::string>(conn, "SELECT value FROM sync_server_state WHERE key = 'last_synced_sequence'"))
      status.server_sequence = parse_decimal_or_zero(*v);
  }
  if (std::unique_lock lock(manager.last_sync_mutex, std::try_to_lock); lock.owns_lock())
    status.last_sync = manager.last_sync;
  if (std::unique_lock lock(manager.last_result_mutex, std::try_to_lock); lock.owns_lock())
    status.last_sync_result = manager.last_sync_result;
  return status;
}

Status save_credentials(SyncManager& manager, const std::string& username, const std::string& password) {
  auto protected_password = protect(password);
  if (!protected_password) return fail("Could not protect the relay password: " + protected_password.error());
  {
    auto guard = lock_db(manager.key_db);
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
  std::lock_guard lock(manager.credentials_mutex);
  manager.credentials = RelayCredentials{username, password, device_id};
  return {};
}

Result<std::string> register_device(SyncManager& manager, const std::string& username, const std::string& password,
                                    const std::string& device_name) {
  std::string device_id;
  std::string identity_key;
  {
    auto guard = lock_db(manager.key_db);
    if (!guard) return guard.take_error();
    Connection& conn = guard->conn();
    auto id = query_one<std::string>(conn, "SELECT device_id FROM device_info LIMIT 1");
    if (!id) return fail("Device not initialized: " + id.error());
    auto key = query_one<Blob>(conn, "SELECT public_key FROM identity_keys LIMIT 1");
    if (!key) return fail("No identity key: " + key.error());
    device_id = std::move(*id);
    identity_key = base64_encode(*key);
  }
  auto user_id = relay_register(manager, username, password, device_id, device_name, identity_key);
  if (!user_id) return user_id;
  if (auto saved = save_credentials(manager, username, password); !saved) return saved.take_error();
  auto guard = lock_db(manager.main_db);
  if (!guard) return guard.take_error();
  // A device whose log is empty (fresh install of an existing account) offers everything it holds.
  auto count = query_one<int64_t>(guard->conn(), "SELECT COUNT(*) FROM sync_oplog");
  if (!count || *count == 0) (void)force_resync(guard->conn());
  return user_id;
}

Json probe_relay(SyncManager& manager) {
  SyncManagerStatus status = get_sync_manager_status(manager);
  Json result{{"device_id", status.device_id ? Json(*status.device_id) : Json(nullptr)},
              {"mode", status.mode},
              {"pending_outbound", status.pending_outbound},
              {"registered", status.registered},
              {"server_sequence", status.server_sequence}};
  auto relay = relay_status(manager);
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

void start_sync_tasks(Runtime& runtime, const SyncManagerState& manager, SyncTaskTimes times) {
  runtime.after(times.startup_delay, [manager] { startup_sync(*manager); });
  schedule_auto_sync(runtime, manager, times.auto_period);
}

}  // namespace dorvane
