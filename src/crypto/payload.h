// Sealed payloads: one change record encrypted and authenticated with its workspace's 32-byte key
// (AES-256-GCM). Binary form: 12-byte random nonce, ciphertext, 16-byte tag; the text form that the
// relay stores is the standard padded base64 of those bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace dorvane {

using Bytes = std::vector<uint8_t>;
// A 32-byte AES-256-GCM key, whatever it seals: a workspace's records, the stored secrets (the
// master key), a browser tab's calls, or one use a key was derived for.
using SealingKey = std::array<uint8_t, 32>;
// The key of one workspace, as `workspace_keys` stores it and every member holds it.
using WorkspaceKey = SealingKey;

// The associated data of every sealed change record. Every device that is to exchange payloads with
// this one uses the same bytes; changing them cuts a build off from every other device for good.
inline constexpr std::string_view kPayloadLabel = "dorvane";

inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kTagSize = 16;

// The length of seal_payload_text's answer for a plaintext of that many bytes: nonce, ciphertext
// and tag, in padded base64.
constexpr std::size_t sealed_text_size(std::size_t plaintext_bytes) {
  return (kNonceSize + plaintext_bytes + kTagSize + 2) / 3 * 4;
}

inline std::span<const uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// nonce ‖ ciphertext ‖ tag. Fails with "Encryption failed: {}" when the cipher refuses the input.
Result<Bytes> seal_payload(const SealingKey& key, std::span<const uint8_t> plaintext,
                           std::span<const uint8_t> associated_data);

// The plaintext, or "Ciphertext too short" (under 12 bytes) or "Decryption failed: {}" (too short
// for the tag, another key or label, any altered byte).
Result<Bytes> open_payload(const SealingKey& key, std::span<const uint8_t> sealed,
                           std::span<const uint8_t> associated_data);

// The text form used on the wire, sealed with kPayloadLabel.
Result<std::string> seal_payload_text(const SealingKey& key, std::string_view plaintext);
// Reads the text form strictly (padded, canonical base64) and opens it with kPayloadLabel.
Result<std::string> open_payload_text(const SealingKey& key, std::string_view text);

// HKDF-SHA256 of a secret into a 32-byte sealing key: the salt names what the key is for, the
// info binds it to one thing (a workspace, an account), so a key made for one use opens nothing of
// another. Fails with "Key derivation failed".
Result<SealingKey> derive_key(std::span<const uint8_t> secret, std::string_view salt, std::string_view info);

// A stored key_b64 text is a usable key only when it decodes (strictly) to exactly 32 bytes.
std::optional<WorkspaceKey> decode_workspace_key(std::string_view key_b64);
std::string encode_workspace_key(const WorkspaceKey& key);

}  // namespace dorvane
