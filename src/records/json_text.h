// The text forms shared by the reader's messages and the writer: reals, JSON strings, and the
// quoted description of a string inside an error message.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dorvane {

// Shortest digits that read back to the same double. Plain decimal for 1e-5 <= |x| < 1e16 and
// zero (a whole number keeps ".0"); otherwise d[.ddd]e±N. Non-finite values come out as NaN, inf
// and -inf (the JSON writer puts null in their place).
std::string format_real(double value);

// The position of the first character from `from` on that a JSON string must escape (a control
// character, '"' or '\\'), or the text's size.
std::size_t next_json_escape(std::string_view text, std::size_t from);

// Writes the escape of a character next_json_escape stops at, at most kJsonEscapeMax bytes, and
// answers where it ends.
inline constexpr std::size_t kJsonEscapeMax = 6;
char* write_json_escape(char* at, unsigned char c);

// Appends the JSON string form: \" \\ \b \t \n \f \r, other controls as \u00xx, the rest as UTF-8.
void append_json_string(std::string& out, std::string_view text);

// The quoted form used in messages: escapes ", \, tab, CR, LF and NUL by letter, any other control
// or non-printing character (combining marks, format characters) as \u{hex}; the rest unchanged.
std::string quote_for_message(std::string_view text);

}  // namespace dorvane
