// The one JSON writer: compact, keys of a record in declaration order, an absent optional as null,
// a non-finite real as null, reals in their shortest round-trip form. Hand-assembled objects
// (Json values) come out with their keys in ascending byte order.
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "records/json_text.h"
#include "records/record.h"

namespace dorvane {

using Json = nlohmann::json;

void write_json(std::string& out, const Json& value);

inline void write_json(std::string& out, const std::string& text) { append_json_string(out, text); }
inline void write_json(std::string& out, const char* text) { append_json_string(out, text); }
inline void write_json(std::string& out, bool flag) { out += flag ? "true" : "false"; }

// Room for any number's text as write_json writes it: the digits of an int64 with their sign, or a
// real's shortest digits with a sign, a point and an exponent.
inline constexpr std::size_t kNumberTextMax = 32;

// Writes a number as write_json writes it, at `at`, which has kNumberTextMax bytes of room, and
// answers where it ends: for writers that do not write into a std::string.
inline char* write_json_number(char* at, double real) {
  // A whole number below 2^53 is written as format_real writes it, its digits and ".0", without the
  // texts format_real builds: amounts and prices are mostly whole, and a list writes one per row.
  if (real != 0.0 && std::fabs(real) < 9007199254740992.0 && real == std::trunc(real)) {
    char* end = std::to_chars(at, at + kNumberTextMax, static_cast<int64_t>(real)).ptr;
    std::memcpy(end, ".0", 2);
    return end + 2;
  }
  const std::string text = std::isfinite(real) ? format_real(real) : "null";
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}
template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
char* write_json_number(char* at, I integer) {
  return std::to_chars(at, at + kNumberTextMax, integer).ptr;
}

inline void write_json(std::string& out, double real) {
  char text[kNumberTextMax];
  out.append(text, write_json_number(text, real));
}
template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
void write_json(std::string& out, I integer) {
  char text[kNumberTextMax];
  out.append(text, write_json_number(text, integer));
}

// A value whose text is already in this writer's form (see is_written_form): it goes in as it
// stands.
struct WrittenJson {
  std::string_view text;
};
inline void write_json(std::string& out, const WrittenJson& written) { out += written.text; }

// Whether text is, byte for byte, what this writer writes for the value parse_json reads from it,
// so that it need not be read and written again: no white space, object keys in ascending byte
// order and none twice, texts without escapes, integers of at most 18 digits and no minus zero,
// no reals, at most 16 levels. Anything else answers false and takes the long way.
bool is_written_form(std::string_view text);

template <class T>
void write_json(std::string& out, const std::optional<T>& value);
template <class T>
void write_json(std::string& out, const std::vector<T>& list);
template <class T, std::enable_if_t<is_record_v<T>, int> = 0>
void write_json(std::string& out, const T& record);

template <class T>
void write_json(std::string& out, const std::optional<T>& value) {
  if (value)
    write_json(out, *value);
  else
    out += "null";
}

template <class T>
void write_json(std::string& out, const std::vector<T>& list) {
  out.push_back('[');
  bool first = true;
  for (const auto& element : list) {
    if (!first) out.push_back(',');
    first = false;
    write_json(out, element);
  }
  out.push_back(']');
}

template <class T, std::enable_if_t<is_record_v<T>, int>>
void write_json(std::string& out, const T& record) {
  out.push_back('{');
  bool first = true;
  for_each_field<T>([&](const auto& desc) {
    if (!first) out.push_back(',');
    first = false;
    // A key is a field name of the record, which never needs an escape.
    out.push_back('"');
    out.append(desc.key);
    out.append("\":", 2);
    write_json(out, record.*(desc.member));
    return true;
  });
  out.push_back('}');
}

template <class T>
std::string to_json_text(const T& value) {
  std::string out;
  out.reserve(128);
  write_json(out, value);
  return out;
}

// One row's JSON text while it is written: each piece goes in through a pointer into room made
// for it, and the whole row joins the answer in one append. Appending each key and value to the
// answer's std::string went through the library's out-of-line appends twice or three times a
// field, which was most of what a row cost beyond reading its columns.
class RowText {
 public:
  // At least n bytes of room after what is written; write into them, then wrote().
  char* room(std::size_t n) {
    if (size_ - used_ < n) grow(n);
    return buffer_.get() + used_;
  }
  void wrote(const char* end) { used_ = static_cast<std::size_t>(end - buffer_.get()); }
  void put(std::string_view text) {
    char* at = room(text.size());
    std::memcpy(at, text.data(), text.size());
    wrote(at + text.size());
  }
  // The text in JSON string form, as append_json_string writes it.
  void put_json_string(std::string_view text) {
    // Room for the text as it stands and its quotes; an escape makes room for itself and the rest.
    char* at = room(text.size() + 2);
    *at++ = '"';
    std::size_t plain = 0;
    for (std::size_t i = next_json_escape(text, 0); i < text.size(); i = next_json_escape(text, i + 1)) {
      std::memcpy(at, text.data() + plain, i - plain);
      wrote(at + (i - plain));
      at = room(kJsonEscapeMax + (text.size() - i) + 1);
      at = write_json_escape(at, static_cast<unsigned char>(text[i]));
      plain = i + 1;
    }
    std::memcpy(at, text.data() + plain, text.size() - plain);
    at += text.size() - plain;
    *at++ = '"';
    wrote(at);
  }
  // A value of a record's field, as write_json writes it.
  template <class V>
  void put_json(const V& value) {
    if constexpr (std::is_same_v<V, bool>) {
      put(value ? "true" : "false");
    } else if constexpr (std::is_arithmetic_v<V>) {
      wrote(write_json_number(room(kNumberTextMax), value));
    } else if constexpr (is_optional_v<V>) {
      if (value)
        put_json(*value);
      else
        put("null");
    } else {
      std::string text;
      write_json(text, value);
      put(text);
    }
  }
  std::string_view text() const { return {buffer_.get(), used_}; }
  void clear() { used_ = 0; }

 private:
  // Room that is written before it is read is never cleared first.
  void grow(std::size_t n) {
    const std::size_t size = std::max(size_ * 2, used_ + n);
    std::unique_ptr<char[]> grown(new char[size]);
    std::memcpy(grown.get(), buffer_.get(), used_);
    buffer_ = std::move(grown);
    size_ = size;
  }
  // Room for a row of most lists, small enough for the allocator's quickest blocks.
  std::size_t size_ = 1000;
  std::unique_ptr<char[]> buffer_{new char[size_]};
  std::size_t used_ = 0;
};

// An answer already written as JSON text: the array of a list's Row records, each as this writer
// writes that record. Its text is the answer as it stands: handed on, it is moved, never copied,
// which at tens of megabytes costs as much as writing it. Row names the answer's type.
template <class Row>
struct JsonRows {
  std::string text;
};
template <class Row>
void write_json(std::string& out, const JsonRows<Row>& written) {
  out += written.text;
}
template <class Row>
std::string to_json_text(JsonRows<Row>&& written) {
  return std::move(written.text);
}

}  // namespace dorvane
