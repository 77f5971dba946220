#include "records/plain_json_scan.h"

namespace dorvane {

namespace {

bool continuation(unsigned char c, unsigned char low = 0x80, unsigned char high = 0xBF) {
  return c >= low && c <= high;
}

// The bytes of one UTF-8 sequence starting at a byte of 0x80 or more, 0 if it is not one the
// parser takes (the same table: no overlong forms, no surrogates, nothing past U+10FFFF).
std::size_t sequence_length(const char* at, const char* end) {
  const auto* u = reinterpret_cast<const unsigned char*>(at);
  const auto left = static_cast<std::size_t>(end - at);
  const unsigned char c = u[0];
  if (c >= 0xC2 && c <= 0xDF) return left >= 2 && continuation(u[1]) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    const unsigned char low = c == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = c == 0xED ? 0x9F : 0xBF;
    return left >= 3 && continuation(u[1], low, high) && continuation(u[2]) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    const unsigned char low = c == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = c == 0xF4 ? 0x8F : 0xBF;
    return left >= 4 && continuation(u[1], low, high) && continuation(u[2]) && continuation(u[3]) ? 4 : 0;
  }
  return 0;
}

}  // namespace

const char* PlainJsonScan::printable_ascii_run(const char* at, const char* end) {
  while (at < end) {
    const auto c = static_cast<unsigned char>(*at);
    if (c < 0x20 || c > 0x7e || c == '\\' || c == '"') break;
    ++at;
  }
  return at;
}

const char* PlainJsonScan::utf8_run(const char* at, const char* end) {
  while (at < end) {
    const auto c = static_cast<unsigned char>(*at);
    if (c < 0x20 || c == '\\' || c == '"') break;
    if (c < 0x80) {
      ++at;
      continue;
    }
    const std::size_t length = sequence_length(at, end);
    if (length == 0) break;
    at += length;
  }
  return at;
}

}  // namespace dorvane
