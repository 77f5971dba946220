#include "records/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unicode/uchar.h>

#include "platform/bytes.h"

namespace dorvane {

std::string format_real(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));  // e.g. "-1.2345e+07"
  bool negative = false;
  if (!sci.empty() && sci[0] == '-') {
    negative = true;
    sci.remove_prefix(1);
  }
  size_t epos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, epos))
    if (c != '.') digits.push_back(c);
  int exponent = std::atoi(std::string(sci.substr(epos + 1)).c_str());

  std::string out = negative ? "-" : "";
  if (exponent >= -5 && exponent < 16) {
    if (exponent < 0) {
      out += "0.";
      out.append(static_cast<size_t>(-exponent - 1), '0');
      out += digits;
    } else {
      size_t int_len = static_cast<size_t>(exponent) + 1;
      if (digits.size() <= int_len) {
        out += digits;
        out.append(int_len - digits.size(), '0');
        out += ".0";
      } else {
        out += digits.substr(0, int_len);
        out += '.';
        out += digits.substr(int_len);
      }
    }
  } else {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    out += std::to_string(std::abs(exponent));
  }
  return out;
}

// Eight bytes are tested at a time: a list answer writes tens of megabytes of plain text, and a
// byte at a time was most of its cost. The bytes past the last whole word are tested as the last
// eight bytes of the text, which overlap words already found plain, so that only a text shorter
// than a word goes byte by byte.
std::size_t next_json_escape(std::string_view text, std::size_t from) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  // A byte is flagged when it is below 0x20 or equals either character; a flag may also fall on a
  // later byte of a word that has a true one, so such a word is then looked at byte by byte.
  const auto flagged = [&](std::size_t at) {
    uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    const uint64_t quote = word ^ (kOnes * '"');
    const uint64_t backslash = word ^ (kOnes * '\\');
    return (((word - kOnes * 0x20) | (quote - kOnes) | (backslash - kOnes)) & ~word & kHigh) != 0;
  };
  std::size_t i = from;
  for (; i + 8 <= text.size(); i += 8)
    if (flagged(i)) break;
  // Out of the loop without a flagged word, fewer than eight bytes are left.
  if (i + 8 > text.size() && i < text.size() && text.size() >= 8 && !flagged(text.size() - 8)) return text.size();
  for (; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == '"' || c == '\\') return i;
  }
  return i;
}

char* write_json_escape(char* at, unsigned char c) {
  const auto two = [&](char second) {
    at[0] = '\\';
    at[1] = second;
    return at + 2;
  };
  switch (c) {
    case '"':
      return two('"');
    case '\\':
      return two('\\');
    case '\b':
      return two('b');
    case '\t':
      return two('t');
    case '\n':
      return two('n');
    case '\f':
      return two('f');
    case '\r':
      return two('r');
    default:
      std::memcpy(at, "\\u00", 4);
      at[4] = kHexDigitsLower[c >> 4];
      at[5] = kHexDigitsLower[c & 0xF];
      return at + 6;
  }
}

void append_json_string(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  // Runs of characters that need no escape go in whole.
  std::size_t plain = 0;
  for (std::size_t i = next_json_escape(text, 0); i < text.size(); i = next_json_escape(text, i + 1)) {
    out.append(text.data() + plain, i - plain);
    plain = i + 1;
    char escape[kJsonEscapeMax];
    out.append(escape, write_json_escape(escape, static_cast<unsigned char>(text[i])));
  }
  out.append(text.data() + plain, text.size() - plain);
  out.push_back('"');
}

namespace {

// Decodes one UTF-8 sequence; invalid bytes come back as themselves (U+FFFD never appears in
// parsed JSON, which is validated, but messages must not crash on odd input either).
char32_t next_code_point(std::string_view s, size_t& i) {
  auto b0 = static_cast<unsigned char>(s[i]);
  int len = b0 < 0x80 ? 1 : (b0 >> 5) == 6 ? 2 : (b0 >> 4) == 14 ? 3 : (b0 >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + static_cast<size_t>(len) > s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0x3F);
  i += static_cast<size_t>(len);
  return cp;
}

// A character that does not print on its own: controls, format characters, separators other
// than the plain space, surrogates, private use and unassigned code points, and every
// grapheme-extending character (combining marks and the like), which would join the character
// before it. Unicode's own tables (ICU) decide.
bool non_printing(char32_t cp) {
  auto c = static_cast<UChar32>(cp);
  if (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND)) return true;
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return true;
    case U_SPACE_SEPARATOR:
      return cp != U' ';
    default:
      return false;
  }
}

}  // namespace

std::string quote_for_message(std::string_view text) {
  std::string out = "\"";
  size_t i = 0;
  while (i < text.size()) {
    size_t start = i;
    char32_t cp = next_code_point(text, i);
    switch (cp) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case 0:
        out += "\\0";
        continue;
      default:
        break;
    }
    if (non_printing(cp)) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
      out += buf;
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  out += '"';
  return out;
}

}  // namespace dorvane
