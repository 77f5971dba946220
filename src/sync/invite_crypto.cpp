/*
 * Turns keys, names and ids into sealed base64 texts and back, and splits typed codes into their
 * two halves. Sealing builds a JSON text, derives a key from a secret, a label and a context (the
 * workspace id or the account), seals the text with the label as associated data and encodes the
 * result. Opening runs the same steps backwards and checks the members before it answers. Invites
 * do this in their own pair of functions; device links, account workspaces and account secrets
 * share seal_json_under and open_json_under. Both sides must pass the same secret, label and
 * context, or the text does not open.
 */
#include "sync/invite_crypto.h"

#include <memory>

#include "crypto/base64.h"
#include "platform/util.h"
#include "records/json_reader.h"
#include "records/json_writer.h"

namespace dorvane {

namespace {

constexpr char kBase32Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
// The associated data of a sealed invite key, and the salt of its derivation: neither may ever
// change, or codes issued by one build cannot be redeemed by another.
constexpr std::string_view kInviteLabel = "dorvane-invite";
// The same for the account's workspaces handed from one of its devices to another.
constexpr std::string_view kDeviceLinkLabel = "dorvane-device-link";
// The same for one workspace left at the relay for the account's devices.
constexpr std::string_view kAccountWorkspaceLabel = "dorvane-account-workspace";
// The same for the list of the account's secrets.
constexpr std::string_view kAccountSecretsLabel = "dorvane-account-secrets";

// The inverse of kBase32Alphabet, so the two must change together: 'A' is 0, 'Z' 25, '2' 26 and
// '7' 31. Lower-case letters, 0, 1, 8, 9 and '=' answer -1.
int base32_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= '2' && c <= '7') return c - '2' + 26;
  return -1;
}

// The workspace id is part of the derivation, so the same secret gives another key for another
// workspace.
Result<SealingKey> derive_wrapping_key(std::span<const uint8_t> secret, std::string_view workspace_id) {
  return derive_key(secret, kInviteLabel, workspace_id);
}

}  // namespace

std::string base32_encode(std::span<const uint8_t> bytes) {
  std::string out;
  uint32_t buffer = 0;
  int bits = 0;
  for (uint8_t b : bytes) {
    // At most 4 bits wait when a byte comes in, so no more than 12 are pending and 32 bits are
    // plenty. Bits already written stay in the buffer above them; the mask with 31 cuts them off.
    buffer = (buffer << 8) | b;
    bits += 8;
    while (bits >= 5) {
      out.push_back(kBase32Alphabet[(buffer >> (bits - 5)) & 31]);
      bits -= 5;
    }
  }
  // The last 1 to 4 bits are filled up with zeros on the right. The byte 0xFF gives 31, then 111
  // widened to 11100, which is 28: the text "74". A 16-byte secret gives 25 full characters and
  // one for the last 3 bits, 26 in all.
  if (bits > 0) out.push_back(kBase32Alphabet[(buffer << (5 - bits)) & 31]);
  return out;
}

// Empty text decodes to no bytes. "74" gives the ten bits 11111111 00: one byte 0xFF and two zero
// bits, accepted. "75" ends in 01 and is refused, as is "A", whose 5 bits make no byte.
std::optional<Bytes> base32_decode(std::string_view text) {
  Bytes out;
  uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    int v = base32_value(c);
    if (v < 0) return std::nullopt;
    buffer = (buffer << 5) | static_cast<uint32_t>(v);
    bits += 5;
    // A plain if is enough: at most 7 bits wait before a character adds 5, so no more than one
    // byte is ready at a time.
    if (bits >= 8) {
      out.push_back(static_cast<uint8_t>((buffer >> (bits - 8)) & 0xFF));
      bits -= 8;
    }
  }
  // Leftover bits must be fewer than a character's worth and all zero: one text per byte string.
  if (bits >= 5 || (buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

Bytes new_invite_secret() { return random_bytes(kInviteSecretBytes); }

Result<std::string> seal_invite_grant(const InviteGrant& grant, std::span<const uint8_t> secret,
                                      std::string_view workspace_id) {
  auto sealing = derive_wrapping_key(secret, workspace_id);
  if (!sealing) return sealing.take_error();
  // The raw key bytes go in as base64, because JSON strings hold text. open_invite_grant looks for
  // these same three member names.
  const std::string plain = to_json_text(
      Json{{"key", base64_encode(grant.key)}, {"role", grant.role}, {"workspace_name", grant.workspace_name}});
  // The label is bound in a second time as associated data, so open_invite_grant must pass the
  // same one to open_payload.
  auto sealed = seal_payload(*sealing, as_bytes(plain), as_bytes(kInviteLabel));
  if (!sealed) return sealed.take_error();
  return base64_encode(*sealed);
}

Result<InviteGrant> open_invite_grant(std::string_view sealed, std::span<const uint8_t> secret,
                                      std::string_view workspace_id) {
  auto bytes = base64_decode(sealed);
  if (!bytes) return fail("The invite carries no readable workspace key");
  auto sealing = derive_wrapping_key(secret, workspace_id);
  if (!sealing) return sealing.take_error();
  // A wrong secret, another workspace id and an altered text all end here with the same message,
  // since the seal cannot tell them apart.
  auto plain = open_payload(*sealing, *bytes, as_bytes(kInviteLabel));
  if (!plain) return fail("The invite's workspace key does not open with this code");
  InviteGrant grant;
  // The length alone tells the two forms apart. The JSON form is always longer than 32 bytes, as
  // the base64 of its key already takes 44 characters. Name and role stay empty on this path.
  if (plain->size() == 32) {  // an older invite: the key alone
    std::copy(plain->begin(), plain->end(), grant.key.begin());
    grant.sealed_details = false;
    return grant;
  }
  auto json = parse_json(std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
  // Points into json, which lives until the function returns. It stays null when the text does not
  // parse, is no object, or lacks one of the three strings, so all those cases meet in one error
  // below.
  const Json* key_text = nullptr;
  if (json && json->is_object()) {
    auto k = json->find("key");
    auto n = json->find("workspace_name");
    auto r = json->find("role");
    // All three members are checked before one is read, so a partly filled grant is never
    // returned. Members with other names are ignored.
    if (k != json->end() && k->is_string() && n != json->end() && n->is_string() && r != json->end() &&
        r->is_string()) {
      key_text = &*k;
      grant.workspace_name = n->get<std::string>();
      grant.role = r->get<std::string>();
    }
  }
  if (key_text == nullptr) return fail("The invite's sealed details cannot be read");
  auto key = decode_workspace_key(key_text->get<std::string>());
  if (!key) return fail("The invite's workspace key is not 32 bytes long");
  grant.key = *key;
  return grant;
}

namespace {

// Used for device links and for account workspaces alike; linked_workspace_from reads the same
// four names, so a change here has to be made there too.
Json linked_workspace_json(const LinkedWorkspace& w) {
  return Json{{"id", w.id}, {"key", base64_encode(w.key)}, {"name", w.name}, {"role", w.role}};
}

constexpr const char* kUnreadableLink = "The linked workspaces cannot be read";

Result<LinkedWorkspace> linked_workspace_from(const Json& item) {
  if (!item.is_object()) return fail(kUnreadableLink);
  LinkedWorkspace w;
  // Each pair joins a member name to the field it fills, and the loop writes through the pointer
  // into w. All three must be present as strings, though an empty string passes.
  for (auto [member, target] : {std::pair{"id", &w.id}, {"name", &w.name}, {"role", &w.role}}) {
    auto it = item.find(member);
    if (it == item.end() || !it->is_string()) return fail(kUnreadableLink);
    *target = it->get<std::string>();
  }
  auto k = item.find("key");
  if (k == item.end() || !k->is_string()) return fail(kUnreadableLink);
  auto key = decode_workspace_key(k->get<std::string>());
  if (!key) return fail("A linked workspace's key is not 32 bytes long");
  w.key = *key;
  return w;
}

// A missing member and one of another type both answer nullopt, so a part read through here never
// makes the whole text fail.
std::optional<std::string> optional_text(const Json& object, const char* member) {
  auto it = object.find(member);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// A JSON text sealed under a key derived from the secret, bound to the account and to the label,
// so a text of one kind never opens as the other and never under another account.
Result<std::string> seal_json_under(std::span<const uint8_t> secret, std::string_view label, std::string_view account,
                                    const Json& value) {
  // The label goes into the derivation and again into the seal as associated data. Changing a
  // label, or the account string a caller passes, makes texts already sealed unreadable.
  auto sealing = derive_key(secret, label, account);
  if (!sealing) return sealing.take_error();
  const std::string plain = to_json_text(value);
  auto sealed = seal_payload(*sealing, as_bytes(plain), as_bytes(label));
  if (!sealed) return sealed.take_error();
  return base64_encode(*sealed);
}

// The JSON inside a text seal_json_under made; not_base64 and not_opening are what to say otherwise.
Result<Json> open_json_under(std::string_view sealed, std::span<const uint8_t> secret, std::string_view label,
                             std::string_view account, const char* not_base64, const char* not_opening) {
  // Only the first two ways to fail take the caller's wording; a failed derivation passes on its
  // own error. The JSON comes back with its shape unchecked, so each caller tests that it is an
  // object with the members it needs.
  auto bytes = base64_decode(sealed);
  if (!bytes) return fail(not_base64);
  auto sealing = derive_key(secret, label, account);
  if (!sealing) return sealing.take_error();
  auto plain = open_payload(*sealing, *bytes, as_bytes(label));
  if (!plain) return fail(not_opening);
  auto json = parse_json(std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
  if (!json) return fail(kUnreadableLink);
  return std::move(*json);
}

}  // namespace

Result<std::string> seal_device_link(const DeviceLinkGrant& grant, std::span<const uint8_t> secret,
                                     std::string_view account) {
  Json list = Json::array();
  for (const auto& w : grant.workspaces) list.push_back(linked_workspace_json(w));
  Json plain_json{{"workspaces", list}};
  // Absent parts are left out, not written as null: open_device_link refuses a text whose
  // account_secret is present but not a string.
  if (grant.account_secret) plain_json["account_secret"] = base64_encode(*grant.account_secret);
  if (grant.user_id) plain_json["user_id"] = *grant.user_id;
  if (grant.display_name) plain_json["display_name"] = *grant.display_name;
  return seal_json_under(secret, kDeviceLinkLabel, account, plain_json);
}

Result<DeviceLinkGrant> open_device_link(std::string_view sealed, std::span<const uint8_t> secret,
                                         std::string_view account) {
  auto json = open_json_under(sealed, secret, kDeviceLinkLabel, account, "The device code carries nothing readable",
                              "The workspaces do not open with this device code. Check the code on your other "
                              "device (Sync \u2192 Add a Device) and type it again.");
  if (!json) return json.take_error();
  if (!json->is_object()) return fail(kUnreadableLink);
  auto list = json->find("workspaces");
  if (list == json->end() || !list->is_array()) return fail(kUnreadableLink);
  DeviceLinkGrant grant;
  // One unreadable workspace refuses the whole link, so the caller never gets a shortened list
  // without knowing.
  for (const auto& item : *list) {
    auto w = linked_workspace_from(item);
    if (!w) return w.take_error();
    grant.workspaces.push_back(std::move(*w));
  }
  // Absence is fine and leaves the secret empty, but a secret that is present must be base64 of
  // exactly 32 bytes. It is stricter than the two optional texts below, which are simply dropped
  // when they are no strings.
  if (auto it = json->find("account_secret"); it != json->end()) {
    auto decoded = it->is_string() ? base64_decode(it->get<std::string>()) : std::nullopt;
    if (!decoded || decoded->size() != kAccountSecretBytes)
      return fail("The account secret of this code cannot be read");
    grant.account_secret = std::move(*decoded);
  }
  grant.user_id = optional_text(*json, "user_id");
  grant.display_name = optional_text(*json, "display_name");
  // An empty id counts as none, so a caller that finds user_id set can rely on it having text. An
  // empty display name is kept as it is.
  if (grant.user_id && grant.user_id->empty()) grant.user_id.reset();
  return grant;
}

Result<std::string> seal_account_workspace(const LinkedWorkspace& workspace, std::span<const uint8_t> account_secret,
                                           std::string_view account) {
  return seal_json_under(account_secret, kAccountWorkspaceLabel, account, linked_workspace_json(workspace));
}

Result<LinkedWorkspace> open_account_workspace(std::string_view sealed, std::span<const uint8_t> account_secret,
                                               std::string_view account) {
  auto json = open_json_under(sealed, account_secret, kAccountWorkspaceLabel, account,
                              "An account workspace text is not base64",
                              "An account workspace text does not open with the account secret");
  if (!json) return json.take_error();
  // linked_workspace_from also refuses JSON that is not an object, so no check is needed before
  // it.
  return linked_workspace_from(*json);
}

Result<std::string> seal_account_secrets(const std::vector<Bytes>& secrets, const std::vector<UserIdLink>& user_ids,
                                         std::span<const uint8_t> account_secret, std::string_view account) {
  Json list = Json::array();
  // Lengths are not checked here, yet open_account_secrets refuses the whole list if one secret is
  // not 32 bytes long, so callers must pass only full-length secrets.
  for (const auto& s : secrets) list.push_back(base64_encode(s));
  Json plain{{"secrets", list}};
  // Left out when there are none, so the text reads as an earlier build's does.
  if (!user_ids.empty()) {
    Json links = Json::array();
    // A link is written as a two-element array with the old id first and the new one second. The
    // reader goes by position, so swapping them would reverse the link.
    for (const auto& link : user_ids) links.push_back(Json::array({link.from, link.to}));
    plain["user_ids"] = std::move(links);
  }
  return seal_json_under(account_secret, kAccountSecretsLabel, account, plain);
}

Result<AccountSecretList> open_account_secrets(std::string_view sealed, std::span<const uint8_t> account_secret,
                                               std::string_view account) {
  auto json = open_json_under(sealed, account_secret, kAccountSecretsLabel, account, "An account text is not base64",
                              "An account text does not open with the account secret");
  if (!json) return json.take_error();
  // The members are looked up only when the JSON is an object; any other value takes the end
  // iterator and fails in the next check.
  auto list = json->is_object() ? json->find("secrets") : json->end();
  if (!json->is_object() || list == json->end() || !list->is_array())
    return fail("The account's secrets cannot be read");
  AccountSecretList out;
  for (const auto& item : *list) {
    auto decoded = item.is_string() ? base64_decode(item.get<std::string>()) : std::nullopt;
    if (!decoded || decoded->size() != kAccountSecretBytes) return fail("The account's secrets cannot be read");
    out.secrets.push_back(std::move(*decoded));
  }
  // A text without user_ids opens with an empty list, but one that has the member must have it
  // sound: a single bad link refuses the secrets as well.
  if (auto links = json->find("user_ids"); links != json->end()) {
    if (!links->is_array()) return fail("The account's user ids cannot be read");
    for (const auto& link : *links) {
      // The order of the tests matters: the size is known to be 2 before an element is indexed,
      // and both are known to be strings before they are read. An empty id on either side is
      // refused.
      if (!link.is_array() || link.size() != 2 || !link[0].is_string() || !link[1].is_string() ||
          link[0].get<std::string>().empty() || link[1].get<std::string>().empty())
        return fail("The account's user ids cannot be read");
      out.user_ids.push_back(UserIdLink{link[0].get<std::string>(), link[1].get<std::string>()});
    }
  }
  return out;
}

std::optional<InviteCodeParts> split_invite_code(std::string_view code) {
  // The base32 alphabet has no hyphen, so the last one always ends the relay's code, which may
  // hold hyphens itself: "AB-CD-" followed by a secret gives "AB-CD". A code that starts with its
  // only hyphen has no relay part and is refused.
  size_t dash = code.rfind('-');
  if (dash == std::string_view::npos || dash == 0) return std::nullopt;
  auto secret = base32_decode(code.substr(dash + 1));
  // Sixteen bytes means exactly 26 characters, 130 bits of which the last 2 are zero. Nothing is
  // trimmed or upper-cased here, so a lower-case secret or a trailing space answers nullopt; the
  // caller has to tidy the typed text first.
  if (!secret || secret->size() != kInviteSecretBytes) return std::nullopt;
  return InviteCodeParts{std::string(code.substr(0, dash)), std::move(*secret)};
}

}  // namespace dorvane
