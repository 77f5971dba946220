// The device identity in the key database: creation, read-back, the bundle, and what is stored.
#include "crypto/device.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <iterator>

#include "crypto/base64.h"
#include "crypto/key_store.h"
#include "crypto/secret_store.h"
#include "db/statement.h"
#include "records/json_reader.h"
#include "records/json_writer.h"
#include "support/temp_dir.h"

namespace dorvane {
namespace {

using testing::TempDir;

// Creates a device identity in a key database of its own for each test and checks what comes back
// and what lies on disk. The fixture points the secret store at a temporary directory, opens the
// database there and sets up its tables; only then can init_device_keys run. load_device_info and
// load_pre_key_bundle read the stored rows back. The helpers open protected secrets and derive
// public keys from them, so that stored pairs can be checked against each other.
struct KeyDatabase {
  // Declared before the connection and so destroyed after it: the database is closed before its
  // directory goes.
  TempDir dir;
  Connection conn;
  KeyDatabase() {
    // The setting is not tied to an object, so every new fixture has to point it at its own
    // directory before any key is protected.
    configure_secret_store({dir.path(), false});
    auto c = open_connection(dir.path() / "dorvane_crypto.db");
    // A constructor cannot use the fatal assertions, as they return a value; an exception stops
    // the test instead.
    if (!c) throw std::runtime_error(c.error());
    conn = std::move(*c);
    if (auto s = key_store_schema(conn); !s) throw std::runtime_error(s.error());
  }
  int64_t count(const std::string& table) { return *query_one<int64_t>(conn, "SELECT COUNT(*) FROM " + table); }
};

// Derives the public half with OpenSSL directly. The secret must be the raw 32 bytes, which the
// caller checks first, since OpenSSL gives no key for another length.
Blob ed25519_public_of(const Blob& secret) {
  EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, secret.data(), secret.size());
  Blob pub(32);
  size_t len = 32;
  EVP_PKEY_get_raw_public_key(key, pub.data(), &len);
  EVP_PKEY_free(key);
  return pub;
}

// Copies by range in both directions, because protected and plain bytes alike may contain zeros.
Blob unprotected(const Blob& stored) {
  auto plain = unprotect(std::string(stored.begin(), stored.end()));
  if (!plain) throw std::runtime_error(plain.error());
  return Blob(plain->begin(), plain->end());
}

TEST(DeviceKeys, FreshDatabaseHasNoDevice) {
  KeyDatabase k;
  auto info = load_device_info(k.conn);
  ASSERT_TRUE(info);
  // The outer result says that the read worked, the inner one that there is no device yet. The
  // bundle has no such middle state and reports an error.
  EXPECT_FALSE(*info);
  auto bundle = load_pre_key_bundle(k.conn);
  ASSERT_FALSE(bundle);
  EXPECT_EQ(bundle.error(), "Query returned no rows");
}

TEST(DeviceKeys, InitializeCreatesTheIdentityOnce) {
  KeyDatabase k;
  auto info = init_device_keys(k.conn, "Laptop", std::nullopt);
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->device_id.size(), 36u);
  // In a UUID the version digit follows eight digits, a hyphen, four digits and another hyphen,
  // which puts it at index 14.
  EXPECT_EQ(info->device_id[14], '4');
  EXPECT_EQ(info->device_name, "Laptop");
  EXPECT_GE(info->registration_id, 1u);
  EXPECT_LE(info->registration_id, 16379u);
  EXPECT_EQ(info->identity_public_key.size(), 44u);
  EXPECT_EQ(info->identity_public_key.back(), '=');
  // Exactly one padding character means 32 bytes; two would mean 31.
  EXPECT_NE(info->identity_public_key[42], '=');
  EXPECT_EQ(info->created_at.size(), 19u);
  EXPECT_EQ(*query_one<std::optional<std::string>>(k.conn, "SELECT user_id FROM device_info"), std::nullopt);

  auto again = load_device_info(k.conn);
  ASSERT_TRUE(again && *again);
  EXPECT_EQ(to_json_text(**again), to_json_text(*info));

  // Joins all stored keys and the device id into one text. In SQLite, joining with NULL gives
  // NULL, so an empty table would spoil the whole snapshot instead of passing unseen.
  auto snapshot = [&] {
    return *query_one<std::string>(k.conn,
                                   "SELECT (SELECT group_concat(hex(private_key)) FROM identity_keys) || "
                                   "(SELECT group_concat(hex(key_pair)) FROM signed_pre_keys) || "
                                   "(SELECT group_concat(key_pair) FROM pre_keys) || "
                                   "(SELECT group_concat(device_id) FROM device_info)");
  };
  std::string before = snapshot();
  auto second = init_device_keys(k.conn, "Other", std::string("u1"));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "Device already initialized");
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(k.count("device_info"), 1);
}

TEST(DeviceKeys, BundleListsTheSignedPreKeyAndHundredOneTimeKeys) {
  KeyDatabase k;
  auto info = init_device_keys(k.conn, "Phone", std::string("user-1"));
  ASSERT_TRUE(info);
  auto bundle = load_pre_key_bundle(k.conn);
  ASSERT_TRUE(bundle) << bundle.error();
  EXPECT_EQ(bundle->device_id, info->device_id);
  EXPECT_EQ(bundle->registration_id, info->registration_id);
  EXPECT_EQ(bundle->identity_key, info->identity_public_key);
  EXPECT_EQ(bundle->signed_pre_key_id, 1u);
  EXPECT_EQ(bundle->signed_pre_key_public,
            *query_one<std::string>(k.conn, "SELECT value FROM relay_config WHERE key = 'spk_public'"));
  ASSERT_EQ(bundle->one_time_pre_keys.size(), 100u);
  for (uint32_t i = 0; i < 100; ++i) {
    EXPECT_EQ(bundle->one_time_pre_keys[i].id, i + 1);
    EXPECT_EQ(bundle->one_time_pre_keys[i].public_key.size(), 44u);
  }
  auto identity = base64_decode(bundle->identity_key);
  auto spk = base64_decode(bundle->signed_pre_key_public);
  auto signature = base64_decode(bundle->signed_pre_key_signature);
  ASSERT_TRUE(identity && spk && signature);
  ASSERT_EQ(signature->size(), 64u);
  // The signature covers the raw bytes of the signed pre-key, not its base64 text. Flipping a
  // single bit below must break it.
  EXPECT_TRUE(verify_ed25519(*identity, *spk, *signature));
  Blob other_message = *spk;
  other_message[0] ^= 1;
  EXPECT_FALSE(verify_ed25519(*identity, other_message, *signature));

  // Reading the bundle uses up no one-time key: a second read gives the same text.
  auto second = load_pre_key_bundle(k.conn);
  ASSERT_TRUE(second);
  EXPECT_EQ(to_json_text(*second), to_json_text(*bundle));

  // Rows that cannot be read leave the bundle; the others stay.
  ASSERT_TRUE(execute(k.conn, "UPDATE pre_keys SET key_pair = 'not json' WHERE id = 3"));
  // This row and the next are valid JSON, but one lacks the public half and the other holds a
  // number there.
  ASSERT_TRUE(execute(k.conn, "UPDATE pre_keys SET key_pair = '{\"secret\":\"x\"}' WHERE id = 4"));
  ASSERT_TRUE(execute(k.conn, "UPDATE pre_keys SET key_pair = '{\"public\":5}' WHERE id = 5"));
  auto partial = load_pre_key_bundle(k.conn);
  ASSERT_TRUE(partial);
  ASSERT_EQ(partial->one_time_pre_keys.size(), 97u);
  // With ids 3, 4 and 5 gone the list runs 1, 2, 6, so index 2 holds id 6.
  EXPECT_EQ(partial->one_time_pre_keys[2].id, 6u);
}

TEST(DeviceKeys, PrivateHalvesAreStoredOnlyProtected) {
  KeyDatabase k;
  ASSERT_TRUE(init_device_keys(k.conn, "Desk", std::nullopt));
  auto identity = *query_one<std::tuple<Blob, Blob>>(k.conn, "SELECT public_key, private_key FROM identity_keys");
  Blob identity_secret = unprotected(std::get<1>(identity));
  ASSERT_EQ(identity_secret.size(), 32u);
  EXPECT_EQ(ed25519_public_of(identity_secret), std::get<0>(identity));

  Blob spk_secret = unprotected(*query_one<Blob>(k.conn, "SELECT key_pair FROM signed_pre_keys"));
  auto spk_public = base64_decode(
      *query_one<std::string>(k.conn, "SELECT value FROM relay_config WHERE key = 'spk_public'"));
  ASSERT_EQ(spk_secret.size(), 32u);
  auto derived = x25519_public_key(spk_secret);
  ASSERT_TRUE(derived && spk_public);
  // The two halves live in different tables, the secret in signed_pre_keys and the public one in
  // relay_config, and must still belong together.
  EXPECT_EQ(Blob(derived->begin(), derived->end()), *spk_public);

  std::vector<Blob> secrets{identity_secret, spk_secret};
  auto pairs = *query_all<std::string>(k.conn, "SELECT key_pair FROM pre_keys ORDER BY id");
  for (const auto& text : pairs) {
    auto pair = *parse_json(text);
    ASSERT_EQ(text.rfind("{\"public\":", 0), 0u);  // "public" stands first
    // The one-time secrets sit inside JSON text, so their protected bytes are base64 encoded and
    // have to be decoded before they can be opened.
    auto stored = base64_decode(pair["secret"].get<std::string>());
    ASSERT_TRUE(stored);
    Blob secret = unprotected(*stored);
    auto pub = x25519_public_key(secret);
    EXPECT_EQ(base64_encode(*pub), pair["public"].get<std::string>());
    secrets.push_back(secret);
  }

  k.conn = Connection();  // closes the file
  std::ifstream file(k.dir.path() / "dorvane_crypto.db", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // An empty read would let every search below succeed without having looked at anything.
  ASSERT_GT(bytes.size(), 0u);
  // The identity, the signed pre-key and the hundred one-time keys make 102 secrets, each searched
  // for as raw bytes and as base64.
  for (const Blob& secret : secrets) {
    EXPECT_EQ(bytes.find(std::string(secret.begin(), secret.end())), std::string::npos);
    EXPECT_EQ(bytes.find(base64_encode(secret)), std::string::npos);
  }
}

TEST(DeviceKeys, FailurePartWayLeavesNothingAndCanBeRetried) {
  KeyDatabase k;
  // A row in the way of the 50th one-time key makes creation fail late.
  ASSERT_TRUE(execute(k.conn, "INSERT INTO pre_keys (id, key_pair) VALUES (50, 'in the way')"));
  auto failed = init_device_keys(k.conn, "Desk", std::nullopt);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "UNIQUE constraint failed: pre_keys.id");
  for (const char* table : {"identity_keys", "signed_pre_keys", "relay_config", "device_info"})
    EXPECT_EQ(k.count(table), 0) << table;
  // The one row left is the planted one, so one-time keys written before the clash are undone too.
  EXPECT_EQ(k.count("pre_keys"), 1);

  // With the obstacle gone the same call succeeds, so the failed attempt did not mark the device
  // as initialized.
  ASSERT_TRUE(execute(k.conn, "DELETE FROM pre_keys"));
  auto retried = init_device_keys(k.conn, "Desk", std::nullopt);
  ASSERT_TRUE(retried) << retried.error();
  EXPECT_EQ(k.count("pre_keys"), 100);
  EXPECT_EQ(k.count("identity_keys"), 1);
}

}  // namespace
}  // namespace dorvane
