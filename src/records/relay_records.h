// Records of the relay's replies, of sync runs and status, and of the invite commands' answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/account_records.h"
#include "records/json_reader.h"
#include "records/record.h"
#include "records/reply_reader.h"

namespace dorvane {

// Reply of /sync/status: the relay's counters for the account.
struct SyncStatusResponse {
  int64_t last_sequence = 0;
  int64_t total_operations = 0;
  int64_t device_count = 0;
};
DORVANE_RECORD(SyncStatusResponse, last_sequence, total_operations, device_count);

// One device of the relay's list; its texts are the relay's, passed on unchanged.
struct RemoteDevice {
  std::string device_id;
  std::string device_name;
  std::string registered_at;
  std::string last_seen;
};
DORVANE_RECORD(RemoteDevice, device_id, device_name, registered_at, last_seen);

// Reply of /devices/login.
struct LoginResponse {
  std::string user_id;
  bool is_new_user = false;
  std::vector<RemoteDevice> devices;
};
DORVANE_RECORD(LoginResponse, user_id, is_new_user, devices);

// Reply of GET /devices/lookup/{name}: whether the relay has an account of that name.
struct DeviceLookupResponse {
  bool found = false;
  std::optional<std::string> user_id;
  std::optional<std::string> username;
};
DORVANE_RECORD(DeviceLookupResponse, found, user_id, username);

// An account the relay knows, as a look-up answers it.
struct RelayAccount {
  std::string user_id;
  std::string username;
};
DORVANE_RECORD(RelayAccount, user_id, username);

// The outcome of one sync run.
struct SyncResult {
  uint32_t pushed = 0;
  uint32_t pulled = 0;
  std::vector<std::string> errors;
  std::string timestamp;
  int64_t pending_outbound = 0;  // this device's operations still to push when the run ended
  bool more_inbound = false;     // the run stopped with more at the relay still to pull
  int64_t held_dropped = 0;      // changes from other devices the run gave up (also among errors)
};
DORVANE_RECORD(SyncResult, pushed, pulled, errors, timestamp, pending_outbound, more_inbound, held_dropped);

// A snapshot of the synchroniser for the settings screen.
struct SyncManagerStatus {
  std::string mode;
  bool registered = false;
  std::optional<std::string> device_id;
  int64_t pending_outbound = 0;
  int64_t server_sequence = 0;
  std::optional<std::string> last_sync;
  std::optional<SyncResult> last_sync_result;
  std::optional<std::string> registration_error;  // why the relay refused or could not take it
  int64_t held_inbound = 0;                       // pulled operations waiting for a record not here yet
  std::optional<std::string> held_oldest;         // since when the oldest of them waits (UTC)
  bool relay_configured = false;                  // a relay address is set; without one sync is off
  std::optional<std::string> relay_reached_at;    // when a run last had an answer from the relay
};
DORVANE_RECORD(SyncManagerStatus, mode, registered, device_id, pending_outbound, server_sequence, last_sync,
               last_sync_result, registration_error, held_inbound, held_oldest, relay_configured, relay_reached_at);

// One local invite row as list_invite_codes answers it; fields in ascending key order.
struct InviteCode {
  std::string code;
  std::string created_at;
  std::string id;
  std::optional<std::string> role_name;
  std::optional<std::string> used_at;
  std::optional<std::string> used_by;
};
DORVANE_RECORD(InviteCode, code, created_at, id, role_name, used_at, used_by);

// Answer of redeem_invite_code; fields in ascending key order. sync_error: why the sync run the
// redeem ends with did not bring everything (the records then come at the next sync); null when
// it ran clean.
struct RedeemResult {
  std::optional<std::string> sync_error;
  std::string workspace_id;
  std::string workspace_name;
};
DORVANE_RECORD(RedeemResult, sync_error, workspace_id, workspace_name);

// Answer of redeem_device_link: the workspaces the code added here, and sync_error as above.
struct DeviceLinkResult {
  std::optional<std::string> sync_error;
  std::vector<Workspace> workspaces;
};
DORVANE_RECORD(DeviceLinkResult, sync_error, workspaces);

// --- replies of the invite, device-link and account endpoints ---------------------------------

// An error reply's text; a reply whose error is no text reads as none.
struct RelayErrorReply {
  std::optional<std::string> error;
};
DORVANE_RECORD(RelayErrorReply, error);

// /devices/register, also when it answers 409: a user id that is no text reads as none.
struct RegisterReply {
  std::optional<Json> user_id;
};
DORVANE_RECORD(RegisterReply, user_id);

// /invites/create. The invite replies keep their members as JSON: one that is there but is not a
// text counts as absent, and the command names which one it lacks.
struct InviteCreateReply {
  std::optional<Json> code;
};
DORVANE_RECORD(InviteCreateReply, code);

// /invites/redeem.
struct InviteRedeemReply {
  std::optional<Json> workspace_id;
  std::optional<Json> workspace_name;
  std::optional<Json> role;
  std::optional<Json> workspace_key;
};
DORVANE_RECORD(InviteRedeemReply, workspace_id, workspace_name, role, workspace_key);

// /devices/link/create.
struct DeviceLinkCodeReply {
  std::string code;
};
DORVANE_RECORD(DeviceLinkCodeReply, code);

// /devices/link/redeem.
struct DeviceLinkTextReply {
  std::string sealed;
};
DORVANE_RECORD(DeviceLinkTextReply, sealed);

// /account/workspaces/post.
struct AccountTextPosted {
  int64_t sequence = 0;
};
DORVANE_RECORD(AccountTextPosted, sequence);

// One of the account's sealed texts, numbered by the relay.
struct AccountText {
  int64_t sequence = 0;
  std::string sealed;
};
DORVANE_RECORD(AccountText, sequence, sealed);

// /account/workspaces/pull.
struct AccountTextList {
  std::vector<AccountText> texts;
  std::optional<bool> more;  // a relay that pages: texts past this page are left
};
DORVANE_RECORD(AccountTextList, texts, more);

}  // namespace dorvane
