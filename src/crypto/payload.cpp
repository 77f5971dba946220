/*
 * Encrypts and decrypts byte strings with AES-256-GCM through OpenSSL, and derives, decodes and
 * encodes the 32-byte keys used for it. The text functions wrap the binary ones: sealing encrypts
 * and then encodes as base64, opening decodes and then decrypts. Each seal or open builds its own
 * cipher context, and failures come back as error results. Sealing and opening must agree on key,
 * associated data and byte layout, so a change to one side needs the same change on the other.
 */
#include "crypto/payload.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <algorithm>
#include <memory>

#include "crypto/base64.h"
#include "platform/util.h"

namespace dorvane {

namespace {

// What the cipher says when it refuses: no more than that the operation failed, so an error text
// never hints at which byte was wrong.
constexpr const char* kCipherError = "aead error";

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The result may hold null when OpenSSL cannot allocate, so callers test it before the first use.
// The deleter frees the context on every early return.
CipherCtx new_ctx() { return CipherCtx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free); }

// OpenSSL takes lengths as int; larger inputs are refused rather than truncated.
bool fits_int(std::size_t n) { return n <= static_cast<std::size_t>(INT32_MAX) - 64; }

}  // namespace

Result<Bytes> seal_payload(const SealingKey& key, std::span<const uint8_t> plaintext,
                           std::span<const uint8_t> associated_data) {
  auto refuse = [] { return fail(std::string("Encryption failed: ") + kCipherError); };
  if (!fits_int(plaintext.size()) || !fits_int(associated_data.size())) return refuse();
  // GCM ciphertext is as long as its plaintext, so the full size is known up front: 5 bytes of
  // plaintext give 12 + 5 + 16 = 33, with the ciphertext at offset 12 and the tag at 17.
  Bytes out(kNonceSize + plaintext.size() + kTagSize);
  // Fresh random bytes for every sealing, drawn from the per-thread store: a nonce is public, and
  // one generator call per operation cost a push a visible share of its time.
  pooled_random_bytes(out.data(), kNonceSize);
  const uint8_t* nonce = out.data();

  CipherCtx ctx = new_ctx();
  int len = 0;
  // The order matters: choose the cipher, then set the nonce length, and only then pass key and
  // nonce, which are read according to the earlier settings.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) != 1)
    return refuse();
  // A null output pointer tells OpenSSL that this input is associated data, authenticated but not
  // encrypted. It has to go in before any plaintext.
  if (!associated_data.empty() && EVP_EncryptUpdate(ctx.get(), nullptr, &len, associated_data.data(),
                                                    static_cast<int>(associated_data.size())) != 1)
    return refuse();
  uint8_t* cipher = out.data() + kNonceSize;
  int written = 0;
  if (!plaintext.empty()) {
    if (EVP_EncryptUpdate(ctx.get(), cipher, &len, plaintext.data(), static_cast<int>(plaintext.size())) != 1)
      return refuse();
    written = len;
  }
  // Adds no ciphertext in GCM mode but completes the tag, so it must precede the tag read below.
  // It also runs for an empty plaintext, whose sealed form is 28 bytes.
  if (EVP_EncryptFinal_ex(ctx.get(), cipher + written, &len) != 1) return refuse();
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                          out.data() + kNonceSize + plaintext.size()) != 1)
    return refuse();
  return out;
}

Result<Bytes> open_payload(const SealingKey& key, std::span<const uint8_t> sealed,
                           std::span<const uint8_t> associated_data) {
  if (sealed.size() < kNonceSize) return fail("Ciphertext too short");
  auto refuse = [] { return fail(std::string("Decryption failed: ") + kCipherError); };
  if (sealed.size() < kNonceSize + kTagSize || !fits_int(sealed.size()) || !fits_int(associated_data.size()))
    return refuse();
  // The length check above keeps this unsigned subtraction from wrapping; 33 sealed bytes leave 33
  // - 12 - 16 = 5.
  std::size_t cipher_size = sealed.size() - kNonceSize - kTagSize;
  const uint8_t* nonce = sealed.data();
  const uint8_t* cipher = sealed.data() + kNonceSize;
  Bytes tag(sealed.end() - kTagSize, sealed.end());

  CipherCtx ctx = new_ctx();
  int len = 0;
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) != 1)
    return refuse();
  if (!associated_data.empty() && EVP_DecryptUpdate(ctx.get(), nullptr, &len, associated_data.data(),
                                                    static_cast<int>(associated_data.size())) != 1)
    return refuse();
  // Holds unverified plaintext until the final call succeeds; a refusal drops it with the
  // function's return.
  Bytes plain(cipher_size);
  int written = 0;
  if (cipher_size > 0) {
    if (EVP_DecryptUpdate(ctx.get(), plain.data(), &len, cipher, static_cast<int>(cipher_size)) != 1) return refuse();
    written = len;
  }
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) != 1)
    return refuse();
  // The tag is checked here; nothing of the plaintext leaves before it verified.
  if (EVP_DecryptFinal_ex(ctx.get(), plain.data() + written, &len) != 1) return refuse();
  return plain;
}

// Five characters seal to 33 bytes and so become 44 characters of base64.
Result<std::string> seal_payload_text(const SealingKey& key, std::string_view plaintext) {
  auto sealed = seal_payload(key, as_bytes(plaintext), as_bytes(kPayloadLabel));
  if (!sealed) return sealed.take_error();
  return base64_encode(*sealed);
}

Result<std::string> open_payload_text(const SealingKey& key, std::string_view text) {
  auto bytes = base64_decode(text);
  if (!bytes) return fail("Payload is not valid base64");
  auto plain = open_payload(key, *bytes, as_bytes(kPayloadLabel));
  if (!plain) return plain.take_error();
  return std::string(plain->begin(), plain->end());
}

Result<SealingKey> derive_key(std::span<const uint8_t> secret, std::string_view salt, std::string_view info) {
  SealingKey out{};
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  if (kdf == nullptr) return fail("Key derivation failed");
  EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
  // The context keeps its own reference to the algorithm, so this one can be released at once.
  EVP_KDF_free(kdf);
  if (ctx == nullptr) return fail("Key derivation failed");
  // The parameters below store pointers, not copies, so these strings must live until the derive
  // call returns.
  std::string digest = "SHA256";
  std::string salt_bytes(salt);
  std::string info_bytes(info);
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest.data(), 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<uint8_t*>(secret.data()), secret.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, salt_bytes.data(), salt_bytes.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info_bytes.data(), info_bytes.size()),
      OSSL_PARAM_construct_end(),
  };
  bool ok = EVP_KDF_derive(ctx, out.data(), out.size(), params) == 1;
  EVP_KDF_CTX_free(ctx);
  if (!ok) return fail("Key derivation failed");
  return out;
}

// Bad base64 and a wrong length, such as 31 or 33 bytes, both give nothing, so callers cannot tell
// them apart.
std::optional<WorkspaceKey> decode_workspace_key(std::string_view key_b64) {
  auto bytes = base64_decode(key_b64);
  if (!bytes || bytes->size() != 32) return std::nullopt;
  WorkspaceKey key{};
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

std::string encode_workspace_key(const WorkspaceKey& key) { return base64_encode(key); }

}  // namespace dorvane
