// The sync manager's commands: the relay account, sync runs, modes and status, and the relay's
// account checks the first-run and members screens ask for.
#include "commands/dispatcher.h"
#include "sync/manager.h"

namespace dorvane {

namespace {

Status sync_set_credentials(SyncManagerState sm, std::string username, std::string password) {
  return save_credentials(*sm, username, password);
}

// Without a user name and password it registers again under the stored credentials: the screens
// that offer it after a failed first registration do not hold the password.
Result<std::string> sync_register_device(SyncManagerState sm, std::optional<std::string> username,
                                         std::optional<std::string> password, std::string device_name) {
  if (!username || !password) {
    auto stored = sm->credentials();
    if (!stored) return fail("No credentials set");
    return register_device(*sm, stored->username, stored->password, device_name);
  }
  return register_device(*sm, *username, *password, device_name);
}

Result<std::string> sync_get_mode(SyncManagerState sm) {
  return std::string(get_mode(*sm) == SyncMode::Auto ? "auto" : "manual");
}

Status sync_set_mode(SyncManagerState sm, std::string mode) {
  if (mode == "auto")
    set_mode(*sm, SyncMode::Auto);
  else if (mode == "manual")
    set_mode(*sm, SyncMode::Manual);
  else
    return fail(fill("Invalid mode: {}. Use 'manual' or 'auto'", {mode}));
  return {};
}

Result<SyncResult> sync_now(SyncManagerState sm) { return run_sync(*sm); }

Result<std::vector<RemoteDevice>> sync_refresh_devices(SyncManagerState sm) { return relay_devices(*sm); }

Result<Json> sync_test_relay(SyncManagerState sm) { return probe_relay(*sm); }

// The page's two questions to the relay go through the native client, so they reach whatever the
// relay settings (its address and its own CA) let the sync reach, in the window and the browser.
Status sync_check_account(SyncManagerState sm, std::string username, std::string password) {
  return relay_check_account(sm->client(), username, password);
}

Result<std::optional<RelayAccount>> sync_lookup_account(SyncManagerState sm, std::string username) {
  return relay_lookup_account(sm->client(), username);
}

Result<SyncManagerStatus> get_sync_manager_status_command(SyncManagerState sm) { return get_sync_manager_status(*sm); }

}  // namespace

void register_sync_manager_commands(CommandTable& table) {
  table.add(make_command<&sync_set_credentials>("sync_set_credentials", Mode::Worker, {"sm", "username", "password"}));
  table.add(make_command<&sync_register_device>("sync_register_device", Mode::Worker,
                                                {"sm", "username", "password", "deviceName"}));
  table.add(make_command<&sync_get_mode>("sync_get_mode", Mode::Worker, {"sm"}));
  table.add(make_command<&sync_set_mode>("sync_set_mode", Mode::Worker, {"sm", "mode"}));
  table.add(make_command<&sync_now>("sync_now", Mode::Worker, {"sm"}));
  table.add(make_command<&sync_refresh_devices>("sync_refresh_devices", Mode::Worker, {"sm"}));
  table.add(make_command<&sync_test_relay>("sync_test_relay", Mode::Worker, {"sm"}));
  table.add(make_command<&sync_check_account>("sync_check_account", Mode::Worker, {"sm", "username", "password"}));
  table.add(make_command<&sync_lookup_account>("sync_lookup_account", Mode::Worker, {"sm", "username"}));
  table.add(make_command<&get_sync_manager_status_command>("get_sync_manager_status", Mode::Inline, {"sm"}));
}

}  // namespace dorvane
