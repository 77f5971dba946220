// The codes and sealed texts that carry keys from one device to another through the relay, which
// reads none of them:
//   - invite codes ("RELAYCODE-SECRET"): the secret half is drawn by the issuing device, shown to
//     the user after the relay's code and never sent; the workspace key travels only sealed with a
//     key derived from it, so whoever types the whole code can read it and the relay cannot;
//   - device codes, of the same form: every workspace of the account, its secret and its person,
//     handed from one of its devices to another;
//   - the account's texts, sealed under the account secret: one workspace each, or the secrets the
//     account has had, so its devices read each other's texts whichever secret sealed them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/payload.h"
#include "platform/result.h"

namespace dorvane {

inline constexpr std::size_t kInviteSecretBytes = 16;

// RFC 4648 base32 without padding: upper-case letters and 2-7 only, so the text survives the
// upper-casing that redeem applies to the typed code.
std::string base32_encode(std::span<const uint8_t> bytes);
// Strict: the alphabet above only, no padding, unused trailing bits zero.
std::optional<Bytes> base32_decode(std::string_view text);

// A fresh secret and its text form.
Bytes new_invite_secret();

// What the invite hands over, sealed for it as base64 text: the workspace key, the workspace's
// name and the granted role. The sealing key is HKDF-SHA256 of the secret, bound to the workspace
// id, so the relay (which carries the text) can neither read nor change any of it, nor move it to
// another workspace.
struct InviteGrant {
  WorkspaceKey key{};
  std::string workspace_name;
  std::string role;
  bool sealed_details = true;  // false: an older invite that sealed the key alone
};
Result<std::string> seal_invite_grant(const InviteGrant& grant, std::span<const uint8_t> secret,
                                      std::string_view workspace_id);
// The grant back; fails unless the text opens with this secret. An older invite that sealed only
// the key opens with sealed_details false and no name or role.
Result<InviteGrant> open_invite_grant(std::string_view sealed, std::span<const uint8_t> secret,
                                      std::string_view workspace_id);

// What a device code hands to another device of the same account: every workspace of the
// account, the account secret (see below), the account's local user id and the person's display
// name, sealed as base64 text under a key derived from the code's secret and bound to the relay
// account, so the relay (which carries the text) learns neither a key nor a name, and a text made
// for one account does not open for another. A text of an earlier build carries the workspaces
// alone and opens with the other parts empty.
struct LinkedWorkspace {
  std::string id;
  std::string name;
  std::string role;
  WorkspaceKey key{};
};
struct DeviceLinkGrant {
  std::vector<LinkedWorkspace> workspaces;
  std::optional<Bytes> account_secret;
  std::optional<std::string> user_id;
  std::optional<std::string> display_name;
};
Result<std::string> seal_device_link(const DeviceLinkGrant& grant, std::span<const uint8_t> secret,
                                     std::string_view account);
Result<DeviceLinkGrant> open_device_link(std::string_view sealed, std::span<const uint8_t> secret,
                                         std::string_view account);

// The account secret: 32 random bytes made at the account's first device link and handed only
// inside device links. Every workspace a device of the account holds is left at the relay as one
// text sealed under a key derived from it (HKDF-SHA256, bound to the relay account), so the
// account's other devices take the workspaces they lack while the relay reads none of them.
inline constexpr std::size_t kAccountSecretBytes = 32;
Result<std::string> seal_account_workspace(const LinkedWorkspace& workspace, std::span<const uint8_t> account_secret,
                                           std::string_view account);
Result<LinkedWorkspace> open_account_workspace(std::string_view sealed, std::span<const uint8_t> account_secret,
                                               std::string_view account);
// The secrets an account has had (two devices that each made one before they were linked have
// two): left sealed under each of them, so a device holding any one learns the others and opens
// every text of the account. Sealed apart from the workspace texts: neither opens as the other.
// The same text carries the account's user id links: a device that took another id at a link
// says which id it had, so every device that had that id (it handed it on in a code of its own)
// comes to the same one (see account_link.h).
struct UserIdLink {
  std::string from;  // the id the device's user had
  std::string to;    // the id it took
  bool operator==(const UserIdLink&) const = default;
};
struct AccountSecretList {
  std::vector<Bytes> secrets;
  std::vector<UserIdLink> user_ids;
};
Result<std::string> seal_account_secrets(const std::vector<Bytes>& secrets, const std::vector<UserIdLink>& user_ids,
                                         std::span<const uint8_t> account_secret, std::string_view account);
Result<AccountSecretList> open_account_secrets(std::string_view sealed, std::span<const uint8_t> account_secret,
                                               std::string_view account);

// A typed code split at its last hyphen into the relay's code and the secret.
struct InviteCodeParts {
  std::string relay_code;
  Bytes secret;
};
std::optional<InviteCodeParts> split_invite_code(std::string_view code);

}  // namespace dorvane
