// Protection of secrets at rest (private keys, the relay password, Google tokens) with a master key
// that belongs to the signed-in user: kept in the desktop secret service (libsecret) when one
// answers, otherwise in a key file readable only by the user (0600) in the data folder.
//
// A protected value is text: the marker "dvs1:" and the standard base64 of an AES-256-GCM sealed
// box of the secret. The marker tells a protected value from one stored in the clear by an earlier
// version, and lets the form change later under a new marker.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace dorvane {

inline constexpr std::string_view kProtectedMarker = "dvs1:";

struct SecretStoreConfig {
  std::filesystem::path data_dir;  // the key file's folder
  bool use_secret_service = true;  // false: the key file only (tests, machines without a desktop)
};

// Says where the master key lives. Nothing is read or created until the first protect/unprotect;
// calling it again forgets the key in memory.
void configure_secret_store(SecretStoreConfig config);

// The protected form of a secret (any bytes).
Result<std::string> protect(std::string_view secret);
// The secret back; fails for a value without the marker, a damaged value, or another user's key.
Result<std::string> unprotect(std::string_view stored);
bool is_protected(std::string_view stored);

// The file that holds the master key when no secret service is used.
std::filesystem::path secret_key_file(const std::filesystem::path& data_dir);

}  // namespace dorvane
