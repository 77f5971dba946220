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

// The account secret this device holds, if any.
Result<std::optional<Bytes>> read_account_secret(const CryptoDbState& key_db);
// Keeps the offered secret when none is held yet; a secret already held is never replaced.
// Answers the one held afterwards.
Result<Bytes> keep_account_secret(const CryptoDbState& key_db, const Bytes& offered);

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
// memberships, the records' creators and assignees, invites, and the values of change-log
// operations not pushed yet. To be called inside a transaction; fails when new_id is already
// another local user.
Status rewrite_user_references(Connection& conn, const std::string& old_id, const std::string& new_id);

// One sync run's exchange of the account's workspaces, for a device that holds the account
// secret: takes every workspace of the relay's texts this device lacks, then leaves a text for
// each workspace this device holds that no text names yet (so a text the relay lost goes again).
// A text that does not open with the secret is passed over: it changes nothing.
struct AccountExchange {
  uint32_t taken = 0;   // workspaces added here
  uint32_t posted = 0;  // texts left at the relay
  std::vector<std::string> errors;
};
AccountExchange exchange_account_workspaces(const DbState& main_db, const CryptoDbState& key_db, RelayClient& client,
                                            const RelayCredentials& credentials);

}  // namespace dorvane
