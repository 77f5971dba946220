/*
 * Creates the device's long-term identity and its pre-keys, stores them, and reads their public
 * halves back. Creation runs in one transaction, so a failure part-way leaves no half-made device
 * behind. Secrets pass through protect before they reach the database, while public halves are
 * stored readable, and the two load functions return only those. Both loads pair the device row
 * with identity row 1, so they depend on init_device_keys having run.
 */
#include "crypto/device.h"

#include <openssl/evp.h>

#include <memory>

#include "crypto/base64.h"
#include "crypto/payload.h"
#include "crypto/secret_store.h"
#include "db/statement.h"
#include "platform/util.h"
#include "records/json_reader.h"
#include "records/json_writer.h"

namespace dorvane {

namespace {

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
using Key32 = std::array<uint8_t, 32>;

// Derives the public half from a raw secret, for Ed25519 or X25519 as `type` says. Gives nullopt
// when OpenSSL refuses the secret, for instance for its length, or when the public half is not 32
// bytes.
std::optional<Key32> public_of(int type, std::span<const uint8_t> secret) {
  PKey key(EVP_PKEY_new_raw_private_key(type, nullptr, secret.data(), secret.size()), &EVP_PKEY_free);
  if (!key) return std::nullopt;
  Key32 pub{};
  // Goes in as the room in the buffer and comes back as the bytes written.
  std::size_t len = pub.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), pub.data(), &len) != 1 || len != pub.size()) return std::nullopt;
  return pub;
}

// Signs in a single call with no digest named, because Ed25519 does its own hashing and OpenSSL
// offers it only as a one-shot operation.
Result<Blob> ed25519_sign(std::span<const uint8_t> secret, std::span<const uint8_t> message) {
  PKey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, secret.data(), secret.size()), &EVP_PKEY_free);
  MdCtx ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  Blob signature(64);
  std::size_t len = signature.size();
  // The null checks come first, so a failed allocation or key never reaches the OpenSSL calls.
  if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), signature.data(), &len, message.data(), message.size()) != 1 || len != 64)
    return fail("Signing the pre-key failed");
  return signature;
}

// Uniform over 1..16379: 14 random bits, values past the range drawn again.
uint32_t draw_registration_id() {
  for (;;) {
    auto b = random_bytes(2);
    // The bytes FF FF give 16383, which is drawn again; 0 gives the id 1. Folding large values
    // back with a remainder would make the low ids likelier.
    uint32_t v = ((uint32_t(b[0]) << 8) | b[1]) & 0x3FFF;
    if (v < kMaxRegistrationId) return v + 1;
  }
}

// A view without a copy: the bytes must outlive it.
std::string_view as_text(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

Blob as_blob(std::string_view text) { return Blob(text.begin(), text.end()); }

// Holds the secret as raw bytes, so whoever stores a pair must protect it first.
struct X25519Pair {
  Blob secret;
  Key32 public_key{};
};

// Any 32 random bytes will do as the secret, since X25519 itself fixes the bits it needs when the
// key is used.
Result<X25519Pair> new_x25519_pair() {
  X25519Pair pair;
  pair.secret = random_bytes(32);
  auto pub = public_of(EVP_PKEY_X25519, pair.secret);
  if (!pub) return fail("Creating an X25519 key failed");
  pair.public_key = *pub;
  return pair;
}

// Writes to several tables and returns at the first failure without undoing anything, so it must
// run inside the transaction init_device_keys opens.
Result<DeviceInfo> create_identity(Connection& conn, std::string_view device_name,
                                   const std::optional<std::string>& user_id) {
  auto devices = query_one<int64_t>(conn, "SELECT COUNT(*) FROM device_info");
  if (devices && *devices > 0) return fail("Device already initialized");

  // Kept raw in memory for the whole function because it also signs the pre-key below; only its
  // protected form is stored.
  Blob identity_secret = random_bytes(32);
  auto identity_public = public_of(EVP_PKEY_ED25519, identity_secret);
  if (!identity_public) return fail("Creating the identity key failed");
  uint32_t registration_id = draw_registration_id();
  auto protected_identity = protect(as_text(identity_secret));
  if (!protected_identity) return protected_identity.take_error();
  Blob identity_public_blob(identity_public->begin(), identity_public->end());
  // The row takes the fixed id 1, which both load functions join on.
  if (auto r = execute(
          conn, "INSERT INTO identity_keys (id, public_key, private_key, registration_id) VALUES (1, ?1, ?2, ?3)",
          identity_public_blob, as_blob(*protected_identity), registration_id);
      !r)
    return r.take_error();

  auto signed_pre_key = new_x25519_pair();
  if (!signed_pre_key) return signed_pre_key.take_error();
  // The signature covers the 32 raw public bytes, not their base64 text, so a verifier has to
  // decode the key first.
  auto signature = ed25519_sign(identity_secret, signed_pre_key->public_key);
  if (!signature) return signature.take_error();
  auto protected_spk = protect(as_text(signed_pre_key->secret));
  if (!protected_spk) return protected_spk.take_error();
  if (auto r = execute(conn, "INSERT INTO signed_pre_keys (id, key_pair, signature, timestamp) VALUES (1, ?1, ?2, ?3)",
                       as_blob(*protected_spk), *signature, unix_seconds());
      !r)
    return r.take_error();
  // The signed_pre_keys row holds only the protected secret and the signature, so the public half
  // is kept here for load_pre_key_bundle.
  if (auto r = execute(conn, "INSERT OR REPLACE INTO relay_config (key, value) VALUES ('spk_public', ?1)",
                       base64_encode(signed_pre_key->public_key));
      !r)
    return r.take_error();

  // Ids run from 1 to kOneTimePreKeyCount, and one key that fails abandons the whole set-up.
  for (int id = 1; id <= kOneTimePreKeyCount; ++id) {
    auto pair = new_x25519_pair();
    if (!pair) return pair.take_error();
    auto protected_secret = protect(as_text(pair->secret));
    if (!protected_secret) return protected_secret.take_error();
    // Members in this order ("public", then "secret"), compact: the stored form other readers expect.
    std::string key_pair = "{\"public\":";
    append_json_string(key_pair, base64_encode(pair->public_key));
    key_pair += ",\"secret\":";
    // The protected secret is binary, so it is encoded before it goes into JSON text.
    append_json_string(key_pair, base64_encode(*protected_secret));
    key_pair += "}";
    if (auto r = execute(conn, "INSERT INTO pre_keys (id, key_pair) VALUES (?1, ?2)", id, key_pair); !r)
      return r.take_error();
  }

  DeviceInfo info{new_uuid(), std::string(device_name), base64_encode(*identity_public), registration_id,
                  now_timestamp()};
  // This row is what the check at the top counts, so once it is committed a second set-up is
  // refused.
  if (auto r = execute(conn,
                       "INSERT INTO device_info (device_id, user_id, device_name, created_at) VALUES (?1, ?2, ?3, ?4)",
                       info.device_id, user_id, info.device_name, info.created_at);
      !r)
    return r.take_error();
  return info;
}

}  // namespace

// Answers false for a malformed key, a signature of the wrong length and a plain mismatch alike;
// the caller cannot tell them apart.
bool verify_ed25519(std::span<const uint8_t> public_key, std::span<const uint8_t> message,
                    std::span<const uint8_t> signature) {
  PKey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()),
           &EVP_PKEY_free);
  MdCtx ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // Compared with 1 because OpenSSL can report errors as negative values, which would otherwise
  // count as true.
  return key && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
         EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

std::optional<std::array<uint8_t, 32>> x25519_public_key(std::span<const uint8_t> secret) {
  return public_of(EVP_PKEY_X25519, secret);
}

Result<DeviceInfo> init_device_keys(Connection& conn, std::string_view device_name,
                                    const std::optional<std::string>& user_id) {
  return in_transaction(conn, [&] { return create_identity(conn, device_name, user_id); });
}

// A device not yet set up gives an empty optional, not an error; an error means the query itself
// failed.
Result<std::optional<DeviceInfo>> load_device_info(Connection& conn) {
  auto row = query_optional<std::tuple<std::string, std::string, std::string, Blob, uint32_t>>(
      conn,
      "SELECT d.device_id, d.device_name, d.created_at, i.public_key, i.registration_id\n"
      "         FROM device_info d JOIN identity_keys i ON i.id = 1 LIMIT 1");
  if (!row) return row.take_error();
  if (!*row) return std::optional<DeviceInfo>();
  auto& [device_id, device_name, created_at, public_key, registration_id] = **row;
  return std::optional<DeviceInfo>(
      DeviceInfo{device_id, device_name, base64_encode(public_key), registration_id, created_at});
}

// Gathers what another device needs to open a session with this one. The signed pre-key's id and
// signature come from the row with the highest id but its public half from relay_config, so
// replacing that key means writing both together, or the signature will not match.
Result<PreKeyBundle> load_pre_key_bundle(Connection& conn) {
  auto identity = query_one<std::tuple<std::string, Blob, uint32_t>>(
      conn,
      "SELECT d.device_id, i.public_key, i.registration_id\n"
      "             FROM device_info d JOIN identity_keys i ON i.id = 1 LIMIT 1");
  if (!identity) return identity.take_error();
  auto spk = query_one<std::tuple<uint32_t, Blob>>(
      conn, "SELECT id, signature FROM signed_pre_keys ORDER BY id DESC LIMIT 1");
  if (!spk) return spk.take_error();
  auto spk_public = query_one<std::string>(conn, "SELECT value FROM relay_config WHERE key = 'spk_public'");
  if (!spk_public) return spk_public.take_error();

  PreKeyBundle bundle;
  bundle.device_id = std::get<0>(*identity);
  bundle.identity_key = base64_encode(std::get<1>(*identity));
  bundle.registration_id = std::get<2>(*identity);
  bundle.signed_pre_key_id = std::get<0>(*spk);
  bundle.signed_pre_key_signature = base64_encode(std::get<1>(*spk));
  bundle.signed_pre_key_public = *spk_public;

  // Rows one by one: a row that cannot be read is left out, the others still listed.
  Statement stmt(conn, "SELECT id, key_pair FROM pre_keys");
  if (!stmt.prepared()) return fail(stmt.prepare_error());
  for (;;) {
    auto step = stmt.step();
    // Unlike an unreadable row, a failed step ends the whole load, since the rows after it cannot
    // be reached.
    if (!step) return step.take_error();
    if (!*step) break;
    std::tuple<uint32_t, std::string> row;
    // A true result means the row could not be read.
    if (read_row(stmt.get(), row)) continue;
    auto parsed = parse_json(std::get<1>(row));
    if (!parsed || !parsed->is_object()) continue;
    auto pub = parsed->find("public");
    // Rows without a text "public" member are skipped too, so the list can be shorter than the
    // table, or empty.
    if (pub == parsed->end() || !pub->is_string()) continue;
    bundle.one_time_pre_keys.push_back(OneTimePreKey{std::get<0>(row), pub->get<std::string>()});
  }
  return bundle;
}

}  // namespace dorvane
