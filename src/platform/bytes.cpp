/*
 * Checks and repairs UTF-8, and makes and compares hexadecimal and secret texts. Both UTF-8
 * functions walk the text with valid_sequence_at, which judges one sequence at a time; the repair
 * starts from the index the check found, so valid text is only copied.
 */
#include "platform/bytes.h"

#include <openssl/crypto.h>

#include "platform/util.h"

namespace dorvane {

namespace {

// The length of the valid UTF-8 sequence at text[i], or 0 when the bytes there are none.
std::size_t valid_sequence_at(std::string_view text, std::size_t i) {
  auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) return 1;
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
  } else if (b == 0xE0) {
    // A second byte below 0xA0 would encode a value that fits in two bytes, an overlong form: E0
    // 80 80 is refused.
    need = 2, lo = 0xA0;
  } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
    need = 2;
  } else if (b == 0xED) {
    need = 2, hi = 0x9F;  // no surrogates
  } else if (b == 0xF0) {
    need = 3, lo = 0x90;
  } else if (b >= 0xF1 && b <= 0xF3) {
    need = 3;
  } else if (b == 0xF4) {
    need = 3, hi = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= text.size()) return 0;
    auto c = static_cast<unsigned char>(text[i + k]);
    if (c < lo || c > hi) return 0;
    // Only the second byte has a narrowed range; later ones may be anything from 0x80 to 0xBF.
    lo = 0x80, hi = 0xBF;
  }
  return need + 1;
}

}  // namespace

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool same_secret(std::string_view a, std::string_view b) {
  // The size test comes first because CRYPTO_memcmp reads a.size() bytes from both texts.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string random_hex(std::size_t bytes) {
  std::string out;
  out.reserve(bytes * 2);
  for (uint8_t b : random_bytes(bytes)) {
    out.push_back(kHexDigitsLower[b >> 4]);
    out.push_back(kHexDigitsLower[b & 15]);
  }
  return out;
}

std::optional<std::size_t> invalid_utf8_index(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t n = valid_sequence_at(text, i);
    if (n == 0) return i;
    i += n;
  }
  return std::nullopt;
}

std::string valid_utf8(std::string_view text) {
  auto bad = invalid_utf8_index(text);
  if (!bad) return std::string(text);
  std::string out(text.substr(0, *bad));
  out.reserve(text.size() + 16);
  for (std::size_t i = *bad; i < text.size();) {
    std::size_t n = valid_sequence_at(text, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Moves on by one byte only, so a valid character right after a broken start is kept. E2 82
      // followed by "A" becomes two replacement characters and "A".
      ++i;
      continue;
    }
    out.append(text.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace dorvane
