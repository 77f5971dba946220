// Standard base64 (RFC 4648) with "=" padding.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dorvane {

std::string base64_encode(std::span<const uint8_t> bytes);
inline std::string base64_encode(std::string_view bytes) {
  return base64_encode(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// Strict: padded, the standard alphabet only, no white space, and canonical (unused bits zero),
// so one byte string has exactly one accepted text.
std::optional<std::vector<uint8_t>> base64_decode(std::string_view text);

}  // namespace dorvane
