#include "records/plain_json_scan.h"

#include <cstring>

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

// Where a run of ASCII a plain text may hold ends: at a control character, a quote, a backslash,
// a byte of 0x80 or more and, if asked, at DEL. Eight bytes at a time while none of them stops
// it, as a payload of kilobytes is read whole.
template <bool stop_at_delete>
const char* ascii_run(const char* at, const char* end) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kHighs = 0x8080808080808080;
  // A byte of the word is zero (exactly for whether any is).
  const auto has_zero = [](uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  while (end - at >= 8) {
    uint64_t x;
    std::memcpy(&x, at, sizeof x);
    uint64_t stops = x | ((x - kOnes * 0x20) & ~x);  // a byte of 0x80 or more, or below 0x20
    if (stop_at_delete) stops |= x + kOnes;          // 0x7f becomes 0x80
    stops = (stops & kHighs) | has_zero(x ^ (kOnes * '"')) | has_zero(x ^ (kOnes * '\\'));
    if (stops != 0) break;
    at += 8;
  }
  for (; at < end; ++at) {
    const auto c = static_cast<unsigned char>(*at);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\' || (stop_at_delete && c == 0x7f)) break;
  }
  return at;
}

}  // namespace

const char* PlainJsonScan::printable_ascii_run(const char* at, const char* end) {
  return ascii_run</*stop_at_delete=*/true>(at, end);
}

const char* PlainJsonScan::utf8_run(const char* at, const char* end) {
  for (;;) {
    at = ascii_run</*stop_at_delete=*/false>(at, end);
    if (at == end || static_cast<unsigned char>(*at) < 0x80) return at;
    const std::size_t length = sequence_length(at, end);
    if (length == 0) return at;
    at += length;
  }
}

}  // namespace dorvane
