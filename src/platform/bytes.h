// Byte-level helpers shared by every layer: secrets compared in constant time, random hex
// texts, hexadecimal digits and UTF-8 checking.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dorvane {

inline constexpr std::string_view kHexDigitsLower = "0123456789abcdef";
inline constexpr std::string_view kHexDigitsUpper = "0123456789ABCDEF";

// The value of one hexadecimal digit (either case), or -1.
int hex_digit_value(char c);

// Equal texts, compared (OpenSSL's CRYPTO_memcmp) in time that does not depend on where they
// differ. Texts of different lengths are unequal at once: their lengths are no secret.
bool same_secret(std::string_view a, std::string_view b);

// 2 * bytes lower-case hexadecimal digits from the secure random source.
std::string random_hex(std::size_t bytes);

// The index of the first byte of the first invalid UTF-8 sequence (overlong forms, surrogates and
// anything past U+10FFFF count as invalid), or nothing when the text is valid.
std::optional<std::size_t> invalid_utf8_index(std::string_view text);

// The text with each invalid UTF-8 sequence replaced by U+FFFD; a valid text comes back as it is.
std::string valid_utf8(std::string_view text);

}  // namespace dorvane
