// The one JSON writer: compact, keys of a record in declaration order, an absent optional as null,
// a non-finite real as null, reals in their shortest round-trip form. Hand-assembled objects
// (Json values) come out with their keys in ascending byte order.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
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
inline void write_json(std::string& out, double real) {
  // A whole number below 2^53 is written as format_real writes it, its digits and ".0", without the
  // texts format_real builds: amounts and prices are mostly whole, and a list writes one per row.
  if (real != 0.0 && std::fabs(real) < 9007199254740992.0 && real == std::trunc(real)) {
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, static_cast<int64_t>(real));
    out.append(digits, written.ptr);
    out.append(".0", 2);
  } else if (std::isfinite(real)) {
    out += format_real(real);
  } else {
    out += "null";
  }
}
template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
void write_json(std::string& out, I integer) {
  out += std::to_string(integer);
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
