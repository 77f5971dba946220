// This device's identity in the key database: an Ed25519 identity key with a registration id, one
// signed X25519 pre-key and one hundred one-time X25519 pre-keys. Private halves are stored only
// in protected form (crypto/secret_store.h) and never answered or logged.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "platform/result.h"
#include "records/sync_records.h"

namespace dorvane {

inline constexpr int kOneTimePreKeyCount = 100;
inline constexpr uint32_t kMaxRegistrationId = 16379;

// Creates the identity in one transaction: a failure part-way leaves no row behind, so the call can
// simply be tried again. "Device already initialized" when a device exists.
Result<DeviceInfo> init_device_keys(Connection& conn, std::string_view device_name,
                                    const std::optional<std::string>& user_id);

// Nothing when no device (or no identity row) exists.
Result<std::optional<DeviceInfo>> load_device_info(Connection& conn);

Result<PreKeyBundle> load_pre_key_bundle(Connection& conn);

// An Ed25519 signature check (RFC 8032) with a 32-byte public key.
bool verify_ed25519(std::span<const uint8_t> public_key, std::span<const uint8_t> message,
                    std::span<const uint8_t> signature);

// The X25519 public key of a 32-byte secret, or nothing when the library refuses the secret.
std::optional<std::array<uint8_t, 32>> x25519_public_key(std::span<const uint8_t> secret);

}  // namespace dorvane
