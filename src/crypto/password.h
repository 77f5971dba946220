// Password hashing with bcrypt (libxcrypt). New hashes are version "2b", cost 12, with 16 fresh
// random bytes of salt, in the 60-character modular-crypt form "$2b$12$<22 salt><31 hash>".
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace dorvane {

#ifdef DORVANE_FUZZ_BUILD
// The fuzz build hashes at bcrypt's lowest cost, so a sign-up costs microseconds, not a quarter of
// a second; no build that keeps passwords is made this way.
inline constexpr int kPasswordHashCost = 4;
#else
inline constexpr int kPasswordHashCost = 12;
#endif

// The error is the hasher's message: a failing random source or hasher, or a password holding a
// zero byte (crypt reads the password as a C string and would drop everything after it).
Result<std::string> hash_password(std::string_view password);

// Recomputes the hash with the version, cost and salt of the stored text. A stored text that is
// not a well-formed bcrypt hash ("2a", "2b", "2x" or "2y") is an error, not a mismatch.
Result<bool> verify_password(std::string_view password, std::string_view stored_hash);

}  // namespace dorvane
