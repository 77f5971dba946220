// A cursor for the plain readings of JSON: readers that take the usual form of a text in one pass
// and stand aside on anything else, which their strict twins then read. Every method answers
// false where the text leaves the narrow grammar the cursor knows (texts without escapes,
// integers that fit by their length, the literals and the punctuation), and the caller then
// answers nothing. White space before a token is skipped; what each reader takes of the tokens,
// and in which shape, is its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dorvane {

// The characters a plain text may hold, besides having no escape and no control character.
enum class PlainText {
  PrintableAscii,  // 0x20 to 0x7e only, which reads the same in any JSON reader
  Utf8,            // any UTF-8 sequence nlohmann's parser takes (no overlong form, no surrogate)
};

// An integer as written: its sign and its digits' value.
struct PlainInteger {
  bool negative = false;
  uint64_t magnitude = 0;
};

class PlainJsonScan {
 public:
  explicit PlainJsonScan(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

  // True when the text is written between quotes as it stands: no escape is needed and it holds
  // only the characters chars allows.
  static bool is_plain(std::string_view text, PlainText chars) {
    const char* end = text.data() + text.size();
    return (chars == PlainText::PrintableAscii ? printable_ascii_run(text.data(), end) : utf8_run(text.data(), end)) ==
           end;
  }

  void space() {
    while (at_ < end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
  }
  // Only white space is left.
  bool at_end() {
    space();
    return at_ == end_;
  }
  // The next token's first character, '\0' at the end (which no token begins with).
  char next() {
    space();
    return at_ < end_ ? *at_ : '\0';
  }
  bool peek(char c) { return next() == c; }
  bool take(char c) {
    if (!peek(c)) return false;
    ++at_;
    return true;
  }
  bool literal(std::string_view word) {
    space();
    if (static_cast<std::size_t>(end_ - at_) < word.size() || std::string_view(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  // A text without escapes holding only the characters `chars` allows; out is its content as
  // written, which is also its value.
  bool text(std::string_view& out, PlainText chars) {
    if (!take('"')) return false;
    const char* begin = at_;
    at_ = chars == PlainText::PrintableAscii ? printable_ascii_run(at_, end_) : utf8_run(at_, end_);
    if (at_ == end_ || *at_ != '"') return false;
    out = std::string_view(begin, static_cast<std::size_t>(at_ - begin));
    ++at_;
    return true;
  }
  // A member's name and the colon after it.
  bool name(std::string_view& out, PlainText chars) { return text(out, chars) && take(':'); }

  // -?(0|[1-9][0-9]*) without fraction or exponent, of at most max_digits digits, or at most
  // max_negative_digits with a minus (0: no minus taken). Lengths below 20 keep the value in 64
  // bits.
  bool integer(PlainInteger& out, std::size_t max_digits, std::size_t max_negative_digits = 0) {
    space();
    const bool negative = at_ < end_ && *at_ == '-';
    if (negative) {
      if (max_negative_digits == 0) return false;
      ++at_;
    }
    const char* digits = at_;
    if (at_ == end_ || *at_ < '0' || *at_ > '9') return false;
    if (*at_ == '0')
      ++at_;
    else
      while (at_ < end_ && *at_ >= '0' && *at_ <= '9') ++at_;
    if (static_cast<std::size_t>(at_ - digits) > (negative ? max_negative_digits : max_digits)) return false;
    if (at_ < end_ && (*at_ == '.' || *at_ == 'e' || *at_ == 'E')) return false;
    uint64_t value = 0;
    for (const char* d = digits; d < at_; ++d) value = value * 10 + static_cast<uint64_t>(*d - '0');
    out = {negative, value};
    return true;
  }

  // open, the items separated by commas, close; each() reads one item.
  template <class Each>
  bool list(char open, char close, Each&& each) {
    if (!take(open)) return false;
    if (take(close)) return true;
    do {
      if (!each()) return false;
    } while (take(','));
    return take(close);
  }
  // An object; member(name) reads the value of each member.
  template <class Member>
  bool object(PlainText names, Member&& member) {
    return list('{', '}', [&] {
      std::string_view key;
      return name(key, names) && member(key);
    });
  }

 private:
  // Where the run of characters a text may hold ends (at its closing quote if it is plain).
  static const char* printable_ascii_run(const char* at, const char* end);
  static const char* utf8_run(const char* at, const char* end);

  const char* at_;
  const char* end_;
};

}  // namespace dorvane
