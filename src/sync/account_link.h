// What makes the devices of one account one: the account secret (kept protected in the key
// database, handed on only inside device links), the workspaces every device of the account
// leaves sealed under it at the relay and takes from there, and the one local user id the
// account has on all its devices.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.h"
#include "platform/result.h"
#include "records/account_records.h"
#include "sync/invite_crypto.h"
#include "sync/relay_client.h"

namespace dorvane {

// At most this many secrets of the account are kept (the current one among them); a list naming
// more is made up and taken from nowhere.
inline constexpr std::size_t kMaxAccountSecrets = 16;

// The account secret this device holds, if any.
Result<std::optional<Bytes>> read_account_secret(const CryptoDbState& key_db);
// Keeps the offered secret when none is held yet; a secret already held is never replaced.
// Answers the one held afterwards.
Result<Bytes> keep_account_secret(const CryptoDbState& key_db, const Bytes& offered);
// The secret a device code carries is the account's: it becomes the one this device seals with,
// and one it held before (it made a code of its own once) is kept among the former ones, so the
// texts it sealed with that one still open here and the account learns it (see below).
Status take_account_secret(const CryptoDbState& key_db, const Bytes& account_secret);

// Every secret this device holds for the account: the one it seals with first, then the former
// ones and those other devices of the account had (learnt from the account's texts). Empty when
// it holds none.
Result<std::vector<Bytes>> account_secrets(const CryptoDbState& key_db);

// The local user of the relay account (the user of that name), if there is one.
Result<std::optional<std::string>> account_user_id(Connection& conn, const std::string& username);

// Every workspace the user is a member of on this device, with its usable key; the local default
// workspace is never handed on, as no invite leads into it.
Result<std::vector<LinkedWorkspace>> account_workspaces(Connection& conn, const std::string& user_id);

// Takes the handed workspaces this device lacks: the key (a key already held is never swapped,
// and a workspace held with another key is passed over), the workspace row and the user's
// membership. Answers the workspaces it added; to be called inside a transaction.
Result<std::vector<Workspace>> take_linked_workspaces(Connection& conn, const std::string& user_id,
                                                      const std::vector<LinkedWorkspace>& workspaces);

// Every local reference to the user old_id names new_id instead: the user row itself, sessions,
// memberships, the records' creators and assignees, invites. To be called inside a transaction;
// fails when new_id is already another local user. The records that travel are rewritten as
// resolve_former_user does, so the change goes to every device of their workspaces.
Status rewrite_user_references(Connection& conn, const std::string& old_id, const std::string& new_id);

// The links between the local user ids the person has had on the account's devices, as this
// device knows them (its own, and those the account's secret lists carried), and the adding of
// more (bounded; answers whether any was new).
Result<std::vector<UserIdLink>> user_id_links(const CryptoDbState& key_db);
Result<bool> note_user_id_links(const CryptoDbState& key_db, const std::vector<UserIdLink>& more);
// Every id the links make one person with `own`, `own` first.
std::vector<std::string> one_person_ids(const std::vector<UserIdLink>& links, const std::string& own);
// The one id the person has on every device of the account, whatever order the codes were made
// and redeemed in: of the ids linked with `own`, the least one no link leads away from (the id a
// code handed on), or the least of them all where every one does (two devices that took each
// other's id at once). Every device that knows the same links comes to the same id.
std::string account_user_of(const std::vector<UserIdLink>& links, const std::string& own);

// The id this device's user had before it was linked to the account: the records and team rows
// it pushed under that id name the person on the other devices until they name the account's id.
Status note_former_user_id(const CryptoDbState& key_db, const std::string& old_id);
Result<std::vector<std::string>> former_user_ids(const CryptoDbState& key_db);

// Every synchronised record here that names old_id (creator, assignee, owner, a team row's user)
// names new_id instead, each change logged through the change tracker's one writer as an update
// of those columns. The linked device holds every workspace its old id can appear in, so what it
// pushes reaches every device of the account and every member of those workspaces, whose rows
// then name the one person; a record made elsewhere under the old id that arrives later is
// rewritten at a later run. Answers how many records changed; to be called inside a transaction.
Result<int64_t> resolve_former_user(Connection& conn, const std::string& old_id, const std::string& new_id);

// One sync run's exchange of the account's workspaces, for a device that holds the account
// secret: rewrites what still names this device's former user id, learns the secrets of the
// account's other devices from their texts, takes every workspace of the relay's texts this device
// lacks, then leaves a text for each workspace it holds that no text under its own secret names
// yet (so a text the relay lost goes again) and, while the account has had more than one secret,
// the list of them under each one. A text that opens with none of the secrets held changes
// nothing and is reported in the errors.
struct AccountExchange {
  uint32_t taken = 0;   // workspaces added here
  uint32_t posted = 0;  // texts left at the relay
  std::vector<std::string> errors;
};
AccountExchange exchange_account_workspaces(const DbState& main_db, const CryptoDbState& key_db, RelayClient& client,
                                            const RelayCredentials& credentials);

// A device link is all or nothing across both databases and across the program ending inside
// it. Once its text has opened, the link is kept in the key database before the relay is asked
// to confirm it; its end removes it. A link still kept (the confirm failed, or the program ended
// before the end) is finished by the next redeem of the same code or at the start of the next
// sync run: the confirm again (a relay that no longer knows the code as unspent has spent it for
// this device, or let it lapse: the link goes on), then every step, each of them done only once
// however often they are begun.
struct PendingDeviceLink {
  std::string relay_code;
  Bytes secret;         // the code's secret half
  std::string sealed;   // the text the relay handed out
  std::string user_id;  // this device's user when the code was typed
};
Status keep_pending_device_link(const CryptoDbState& key_db, const PendingDeviceLink& link);
Result<std::optional<PendingDeviceLink>> pending_device_link(const CryptoDbState& key_db);
// Confirms and completes the kept link; answers the workspaces it added. A confirm that failed
// keeps the link for the next try; any other failure ends it.
Result<std::vector<Workspace>> finish_device_link(const DbState& main_db, const CryptoDbState& key_db,
                                                  RelayClient& client, const RelayCredentials& credentials,
                                                  const PendingDeviceLink& link);
// The kept link finished, if there is one.
Status finish_pending_device_link(const DbState& main_db, const CryptoDbState& key_db, RelayClient& client,
                                  const RelayCredentials& credentials);

// Test seam: a link stops after this step as if the program had been killed there.
enum class DeviceLinkStep { never = 0, kept, confirmed, main_written, secret_taken };
void set_device_link_cut(DeviceLinkStep step);
// Fails as the cut link does when the seam names this step.
Status device_link_cut_after(DeviceLinkStep step);

}  // namespace dorvane
