// Invite codes: issued through the relay for a workspace, redeemed by another account's device,
// which then holds the workspace, its key and a membership. The code the user passes on is the
// relay's code, a hyphen and a secret that only the two devices ever see (see invite_crypto.h).
//
// Device codes have the same form and hand every workspace of the account from one of its
// devices to another; the relay keeps them for the same account only.
#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "commands/accounts.h"
#include "commands/dispatcher.h"
#include "commands/member_names.h"
#include "crypto/payload.h"
#include "crypto/workspace_keys.h"
#include "db/migrations.h"
#include "db/statement.h"
#include "platform/util.h"
#include "records/relay_records.h"
#include "sync/account_link.h"
#include "sync/change_tracker.h"
#include "sync/invite_crypto.h"
#include "sync/manager.h"
#include "sync/relay_client.h"
#include "sync/workspace_sync.h"

namespace dorvane {

namespace {

// Where only the relay names a workspace (an invite from an older build), the name it gives is kept
// to this much, as any relay text shown to a person is.
constexpr std::size_t kRelayWorkspaceNameBytes = 200;

struct StoredCredentials {
  std::string username;
  std::string password;
};

Result<StoredCredentials> read_relay_credentials(const CryptoDbState& crypto_db) {
  auto guard = lock_db(crypto_db);
  if (!guard) return guard.take_error();
  auto username = query_one<std::string>(guard->conn(), "SELECT value FROM relay_config WHERE key = 'username'");
  if (!username) return fail("No relay credentials found. Please sync first.");
  auto stored = query_one<std::string>(guard->conn(), "SELECT value FROM relay_config WHERE key = 'password'");
  if (!stored) return fail("No relay password found.");
  auto password = reveal_relay_password(*stored);
  if (!password) return fail("No relay password found.");
  return StoredCredentials{std::move(*username), std::move(*password)};
}

std::string ascii_lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string ascii_upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

struct InviteRole {
  std::string name;                    // sent to the relay, lower-cased
  std::optional<std::string> role_id;  // stored with the local invite row
};

// The named role, or the default role when none is named.
InviteRole invite_role(Connection& conn, const std::optional<std::string>& role_id) {
  if (role_id) {
    auto name = query_one<std::string>(conn, "SELECT name FROM roles WHERE id = ?1", *role_id);
    return {name ? ascii_lower(*name) : "member", role_id};
  }
  auto row = query_one<std::tuple<std::string, std::string>>(
      conn, "SELECT id, name FROM roles WHERE is_default = 1 ORDER BY name LIMIT 1");
  if (!row) return {"member", std::nullopt};
  return {ascii_lower(std::get<1>(*row)), std::get<0>(*row)};
}

// A reply member that counts only as a text: absent, null or another value is none.
std::optional<std::string> text_of(const std::optional<Json>& value) {
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// What a redeem answers beside its result: why the sync run it ends with did not bring everything.
std::optional<std::string> sync_error_of(const SyncResult& run) {
  if (run.errors.empty()) return std::nullopt;
  std::string detail;
  for (const auto& e : run.errors) detail += (detail.empty() ? "" : "; ") + e;
  return with_detail("The sync that brings the records did not finish: they come at the next sync.", detail);
}

Result<std::string> generate_invite_code(SyncManagerState sm, std::string user_id, std::optional<std::string> role_id,
                                         std::optional<std::string> workspace_id) {
  const DbState& db = sm->main_db();
  auto credentials = read_relay_credentials(sm->key_db());
  if (!credentials) return credentials.take_error();
  const std::string ws = workspace_id.value_or("default");
  if (ws == "default") return fail("No invite can be made for the default workspace");

  std::string name = "Workspace";
  std::optional<WorkspaceKey> key;
  InviteRole role;
  {
    auto guard = lock_db(db);
    if (!guard) return guard.take_error();
    Connection& conn = guard->conn();
    if (auto n = query_one<std::string>(conn, "SELECT name FROM workspaces WHERE id = ?1", ws)) name = *n;
    key = read_workspace_key(conn, ws);
    role = invite_role(conn, role_id);
  }
  if (!key) return fail("The workspace has no usable key to share");
  // What this device has not pushed yet (a member removed, a list made) goes first, so the device
  // that redeems the code pulls it before it writes its own member row. A run that fails leaves it
  // for the next: the code works all the same.
  (void)run_sync(*sm);

  Bytes secret = new_invite_secret();
  // The name and role travel sealed beside the key: the plain copies the relay keeps are only
  // for the relay's own use, and the redeeming device never takes them from there.
  auto wrapped = seal_invite_grant(InviteGrant{*key, name, role.name}, secret, ws);
  if (!wrapped) return wrapped.take_error();

  RelayClient client;
  Json body{{"password", credentials->password}, {"role", role.name},
            {"username", credentials->username}, {"workspace_id", ws},
            {"workspace_key", *wrapped},         {"workspace_name", name}};
  auto reply = client.post_json("/invites/create", body);
  if (!reply) return fail("Relay error: " + reply.error());
  if (!reply->success()) return fail("Relay error: " + body_for_log(reply->body, credentials->password));
  auto parsed = read_reply<InviteCreateReply>(reply->body);
  if (!parsed) return fail(kDecodeError);
  auto relay_code = text_of(parsed->code);
  if (!relay_code) return fail("No code in response");
  const std::string code = *relay_code + "-" + base32_encode(secret);

  auto guard = lock_db(db);
  if (!guard) return guard.take_error();
  // The row keeps the code as the user received it, so a sign-up on this device can use it.
  auto kept = execute(
      guard->conn(),
      "INSERT OR IGNORE INTO workspace_invites (id, code, workspace_id, role_id, created_by, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
      new_uuid(), code, ws, role.role_id, user_id, now_timestamp());
  if (!kept) return kept.take_error();
  return code;
}

// The joiner's own team row in the workspace. Every device ends with one row for the person: the
// row a member added by their user name has (which names nobody yet) becomes theirs, under their
// own name and the role the code grants; where that row was removed, the id create_team_member
// would give them now (free_member_row_id), or a row added again by that name under an id of its
// own before that rule; a new row where none is. A row that names someone already stays theirs
// (this device joined before, or it is the owner's row and this device is one of the owner's
// account). Run once more after the workspace's records came in, which may bring the removal: a
// row of theirs written before it is gone then, and the next one is taken. Answers whether it
// wrote anything (a change-log operation that is still to be pushed).
Result<bool> settle_joined_member(Connection& conn, const std::string& workspace_id, const std::string& user_id,
                                  const std::string& user_name, const std::string& role) {
  auto named = query_one<bool>(conn, "SELECT COUNT(*) > 0 FROM team_members WHERE workspace_id = ?1 AND user_id = ?2",
                               workspace_id, user_id);
  if (!named) return named.take_error();
  if (*named) return false;
  auto display = query_one<std::string>(conn, "SELECT display_name FROM users WHERE id = ?1", user_id);
  const std::string display_name = display ? *display : user_name;
  const std::string now = now_timestamp();
  auto free_id = free_member_row_id(conn, workspace_id, user_name);
  if (!free_id) return free_id.take_error();
  std::string member_id = std::move(*free_id);
  auto holder = query_optional<std::optional<std::string>>(conn, "SELECT user_id FROM team_members WHERE id = ?1",
                                                           member_id);
  if (!holder) return holder.take_error();
  if (*holder && **holder) return false;
  bool claim = holder->has_value();
  if (!claim) {
    // Added by name again after a removal, by a build that gave such a row an id of its own.
    auto rows = query_all<std::tuple<std::string, std::string>>(
        conn, "SELECT id, display_name FROM team_members WHERE workspace_id = ?1 AND user_id IS NULL ORDER BY id",
        workspace_id);
    if (!rows) return rows.take_error();
    const std::string key = member_name_key(user_name);
    for (const auto& [id, listed] : *rows) {
      if (member_name_key(listed) != key) continue;
      member_id = id;
      claim = true;
      break;
    }
  }
  if (claim) {
    auto before = stored_record(conn, "team_member", member_id);
    if (!before) return before.take_error();
    auto taken = execute(conn,
                         "UPDATE team_members SET user_id = ?1, role = ?2, display_name = ?3, updated_at = ?4 "
                         "WHERE id = ?5 AND user_id IS NULL",
                         user_id, role, display_name, now, member_id);
    if (!taken) return taken.take_error();
    if (auto logged = log_stored_row(conn, "team_member", member_id, WriteOp::update, *before); !logged)
      return logged.take_error();
    return true;
  }
  // The row travels like any team member's, so every device of the workspace lists who joined.
  auto inserted = execute(conn,
                          "INSERT INTO team_members (id, user_id, workspace_id, role, display_name, created_at, "
                          "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)",
                          member_id, user_id, workspace_id, role, display_name, now);
  if (!inserted) return inserted.take_error();
  if (auto logged = log_stored_row(conn, "team_member", member_id, WriteOp::create); !logged)
    return logged.take_error();
  return true;
}

// What a join leaves for the step after its sync: who joined, under which name and role.
struct Joined {
  RedeemResult result;
  std::string user_name;
  std::string role;
  bool added = false;  // the membership is new: the join, not a second redeem of a member
};

Result<Joined> join_by_invite(DbState db, CryptoDbState crypto_db, std::string user_id, std::string code) {
  auto credentials = read_relay_credentials(crypto_db);
  if (!credentials) return credentials.take_error();
  auto parts = split_invite_code(ascii_upper(code));
  if (!parts) return fail("Invalid invite code");

  RelayClient client;
  Json body{{"code", parts->relay_code}, {"password", credentials->password}, {"username", credentials->username}};
  auto reply = client.post_json("/invites/redeem", body);
  if (!reply) return fail("Relay error: " + reply.error());
  if (!reply->success()) {
    std::string text = body_for_log(reply->body, credentials->password);
    if (auto parsed = read_reply<RelayErrorReply>(reply->body); parsed && parsed->error)
      return fail(body_for_log(*parsed->error, credentials->password));
    return fail("Failed to redeem invite: " + text);
  }
  auto parsed = read_reply<InviteRedeemReply>(reply->body);
  if (!parsed) return fail(kDecodeError);
  auto workspace_id = text_of(parsed->workspace_id);
  if (!workspace_id) return fail("No workspace_id");
  auto relay_name = text_of(parsed->workspace_name);
  if (!relay_name) return fail("No workspace_name");
  std::string wrapped = text_of(parsed->workspace_key).value_or("");
  if (*workspace_id == "default") return fail("An invite cannot lead into the default workspace");
  // The workspace id is bound into the sealing, so a relay that names another one fails here.
  auto grant = open_invite_grant(wrapped, parts->secret, *workspace_id);
  if (!grant) return grant.take_error();
  // An older invite sealed the key alone: its name can only be the relay's, and it grants no more
  // than the plain member role whatever the relay says.
  // The relay's copy is outside text shown on every screen: cleaned and bounded like its other texts.
  const std::string workspace_name = grant->sealed_details ? grant->workspace_name
                                                           : shown_relay_text(*relay_name, kRelayWorkspaceNameBytes);
  const std::string role = grant->sealed_details ? grant->role : "member";
  const WorkspaceKey& key = grant->key;

  const std::string now = now_timestamp();
  auto guard = lock_db(db);
  if (!guard) return guard.take_error();
  Connection& conn = guard->conn();
  // A key already held for the workspace is never swapped for another: the records sealed with it
  // would become unreadable, and a relay could use it to split the workspace.
  if (auto held = read_workspace_key(conn, *workspace_id); held && *held != key)
    return fail("This device already holds a different key for that workspace");
  // The key, the membership and the member row that travels are kept together or not at all.
  return in_transaction(conn, [&]() -> Result<Joined> {
    // Joining without the key would leave every record of the workspace unreadable here.
    if (auto stored = store_workspace_key(conn, *workspace_id, key); !stored) return stored.take_error();
    if (auto listed = execute(
            conn, "INSERT OR IGNORE INTO workspaces (id, name, owner_id, created_at) VALUES (?1, ?2, ?3, ?4)",
            *workspace_id, workspace_name, user_id, now);
        !listed)
      return listed.take_error();
    // General before any list of the workspace arrives: its tasks then have their list here.
    if (auto seeded = seed_default_task_list(conn, *workspace_id); !seeded) return seeded.take_error();
    Joined joined{RedeemResult{std::nullopt, *workspace_id, workspace_name}, credentials->username, role};
    auto member = query_one<bool>(conn,
                                  "SELECT COUNT(*) > 0 FROM workspace_members WHERE workspace_id = ?1 AND user_id = ?2",
                                  *workspace_id, user_id);
    if (!member) return member.take_error();
    if (*member) return joined;
    if (auto r = execute(
            conn,
            "INSERT INTO workspace_members (id, workspace_id, user_id, role, joined_at) VALUES (?1, ?2, ?3, ?4, ?5)",
            new_uuid(), *workspace_id, user_id, role, now);
        !r)
      return r.take_error();
    if (auto settled = settle_joined_member(conn, *workspace_id, user_id, credentials->username, role); !settled)
      return settled.take_error();
    joined.added = true;
    return joined;
  });
}

// Joins by the invite, then runs a sync, so the workspace's records are here when the caller
// shows it; a run that did not finish is said in sync_error. The joiner's row is settled again
// once the records are in, and what that changed goes out with one more run.
Result<RedeemResult> redeem_invite_code(SyncManagerState sm, std::string user_id, std::string code) {
  auto joined = join_by_invite(sm->main_db(), sm->key_db(), user_id, std::move(code));
  if (!joined) return joined.take_error();
  SyncResult run = run_sync(*sm);
  Result<bool> settled = false;
  if (joined->added) {
    auto guard = lock_db(sm->main_db());
    if (!guard) return guard.take_error();
    Connection& conn = guard->conn();
    settled = in_transaction(conn, [&] {
      return settle_joined_member(conn, joined->result.workspace_id, user_id, joined->user_name, joined->role);
    });
  }
  if (!settled) return settled.take_error();
  if (*settled) {
    SyncResult sent = run_sync(*sm);
    run.errors.insert(run.errors.end(), sent.errors.begin(), sent.errors.end());
  }
  joined->result.sync_error = sync_error_of(run);
  return std::move(joined->result);
}

// A code as typed: blanks inside it (a code copied across lines, typed in groups) are no part
// of it, and the letters may come in either case.
std::string typed_code(const std::string& code) {
  std::string out;
  for (unsigned char c : code)
    if (!std::isspace(c)) out.push_back(static_cast<char>(std::toupper(c)));
  return out;
}

Result<std::string> create_device_link(SyncManagerState sm, std::string user_id) {
  auto credentials = sm->credentials();
  if (!credentials) return fail("No relay credentials found. Please sync first.");
  // What this device has not pushed yet would be missing on the other one, whose first run
  // pulls everything: it goes first, and a code that could not carry it is not made.
  SyncResult sent = run_sync(*sm);
  if (!sent.errors.empty()) {
    auto guard = lock_db(sm->main_db());
    if (!guard) return guard.take_error();
    auto pending = count_pending_operations(guard->conn());
    if (!pending) return pending.take_error();
    if (*pending > 0)
      return fail("This device's changes could not be sent first, so the code would not carry them: " +
                  sent.errors.front());
  }
  DeviceLinkGrant grant;
  {
    auto guard = lock_db(sm->main_db());
    if (!guard) return guard.take_error();
    auto list = account_workspaces(guard->conn(), user_id);
    if (!list) return list.take_error();
    grant.workspaces = std::move(*list);
    auto display = query_optional<std::string>(guard->conn(), "SELECT display_name FROM users WHERE id = ?1", user_id);
    if (!display) return display.take_error();
    grant.display_name = *display;
  }
  if (grant.workspaces.empty()) return fail("This device holds no workspace to hand on");
  grant.user_id = user_id;
  // The first link of the account makes its secret; every later one hands on the same.
  auto account_secret = keep_account_secret(sm->key_db(), random_bytes(kAccountSecretBytes));
  if (!account_secret) return account_secret.take_error();
  grant.account_secret = std::move(*account_secret);
  Bytes secret = new_invite_secret();
  auto sealed = seal_device_link(grant, secret, credentials->username);
  if (!sealed) return sealed.take_error();
  RelayClient client;
  auto relay_code = relay_create_device_link(client, *credentials, *sealed);
  if (!relay_code) return relay_code.take_error();
  return *relay_code + "-" + base32_encode(secret);
}

// Whether the code would change anything here: a workspace to add, the account's user id or its
// secret. One that brings nothing is left unspent.
Result<bool> link_brings_something(SyncManager& sm, const DeviceLinkGrant& grant, const std::string& user_id) {
  const std::string account_user = grant.user_id.value_or(user_id);
  if (account_user != user_id) return true;
  if (grant.account_secret) {
    auto held = read_account_secret(sm.key_db());
    if (!held) return held.take_error();
    if (!*held || **held != *grant.account_secret) return true;
  }
  auto guard = lock_db(sm.main_db());
  if (!guard) return guard.take_error();
  for (const auto& w : grant.workspaces) {
    if (w.id == "default") continue;
    auto held = read_workspace_key(guard->conn(), w.id);
    if (held && *held != w.key) continue;  // never swapped: nothing to take
    auto member = query_one<bool>(guard->conn(),
                                  "SELECT COUNT(*) > 0 FROM workspace_members WHERE workspace_id = ?1 AND user_id = ?2",
                                  w.id, user_id);
    if (!member) return member.take_error();
    if (!held || !*member) return true;
  }
  return false;
}

Result<DeviceLinkResult> redeem_device_link(SyncManagerState sm, std::string user_id, std::string code) {
  auto credentials = sm->credentials();
  if (!credentials) return fail("No relay credentials found. Please sync first.");
  auto parts = split_invite_code(typed_code(code));
  if (!parts) return fail("Invalid device code");
  RelayClient client;
  auto pending = pending_device_link(sm->key_db());
  if (!pending) return pending.take_error();
  // The same code typed again after its link was cut short (a lost confirm answer, the program
  // ended): the link kept here is finished, whatever the relay now says of the code.
  const bool again = *pending && (*pending)->relay_code == parts->relay_code && (*pending)->secret == parts->secret;
  if (*pending && !again)
    if (auto finished = finish_pending_device_link(sm->main_db(), sm->key_db(), client, *credentials); !finished)
      return finished.take_error();
  PendingDeviceLink link;
  if (again) {
    link = std::move(**pending);
  } else {
    auto sealed = relay_redeem_device_link(client, *credentials, parts->relay_code);
    if (!sealed) return sealed.take_error();
    // Until the text has opened here and the relay has confirmed the link the code is not spent: a
    // mistyped secret, a lost answer or a code that brings nothing leaves it for the next try.
    auto grant = open_device_link(*sealed, parts->secret, credentials->username);
    if (!grant) return grant.take_error();
    auto brings = link_brings_something(*sm, *grant, user_id);
    if (!brings) return brings.take_error();
    if (!*brings) return fail("This device already holds every workspace of this code");
    link = PendingDeviceLink{parts->relay_code, parts->secret, std::move(*sealed), user_id};
    // Kept before the confirm: from here on the link finishes, at this redeem or a later one.
    if (auto kept = keep_pending_device_link(sm->key_db(), link); !kept) return kept.take_error();
    if (auto stopped = device_link_cut_after(DeviceLinkStep::kept); !stopped) return stopped.take_error();
  }
  // The account's person is one user on all its devices: this device's local user takes the id
  // the code carries, with everything it made here, and what it pushed under its own id is
  // rewritten for the other devices too.
  auto taken = finish_device_link(sm->main_db(), sm->key_db(), client, *credentials, link);
  if (!taken) return taken.take_error();
  DeviceLinkResult result;
  result.workspaces = std::move(*taken);
  // Everything the account's other devices pushed comes in before the caller shows anything.
  result.sync_error = sync_error_of(run_sync(*sm));
  return result;
}

Result<std::vector<InviteCode>> list_invite_codes(DbState db) {
  auto guard = lock_db(db);
  if (!guard) return guard.take_error();
  return query_readable<InviteCode>(guard->conn(),
                                    "SELECT i.code, i.created_at, i.id, r.name as role_name, i.used_at, i.used_by "
                                    "FROM workspace_invites i LEFT JOIN roles r ON i.role_id = r.id "
                                    "ORDER BY i.created_at DESC LIMIT 20");
}

}  // namespace

void register_invite_commands(CommandTable& table) {
  table.add(make_command<&generate_invite_code>("generate_invite_code", Mode::Worker,
                                                {"sm", "userId", "roleId", "workspaceId"}));
  table.add(make_command<&redeem_invite_code>("redeem_invite_code", Mode::Worker, {"sm", "userId", "code"}));
  table.add(make_command<&list_invite_codes>("list_invite_codes", Mode::Inline, {"db"}));
  table.add(make_command<&create_device_link>("create_device_link", Mode::Worker, {"sm", "userId"}));
  table.add(make_command<&redeem_device_link>("redeem_device_link", Mode::Worker, {"sm", "userId", "code"}));
}

}  // namespace dorvane
