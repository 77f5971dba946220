// The one argument reader. Strict about kinds, lenient about keys: members a record does not list
// are skipped unread, the first failure ends the read, and no defaults are supplied. The failure
// texts are the ones the web application shows:
//   "invalid type: {}, expected {}", "invalid value: {}, expected {}",
//   "missing field `{}`", "invalid length {}, expected {}".
//
// Parsed values come from nlohmann::json, which keeps unsigned, negative and real numbers apart and
// stores object members sorted by key, so members are visited in ascending byte order. When a
// JSON object repeats a key the parser keeps the last value: the last one wins.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/result.h"
#include "records/record.h"

namespace dorvane {

using Json = nlohmann::json;

// Objects and arrays nest at most this deep in one parsed text.
inline constexpr int kMaxJsonDepth = 128;

// Parses JSON text; the error is the parser's message, or "recursion limit exceeded" for a text
// nested deeper than kMaxJsonDepth. A repeated key keeps its last value.
Result<Json> parse_json(std::string_view text);

// A parser message without the input it quotes (see parse_json).
std::string without_echoed_input(std::string message);

// "null", "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_value(const Json& value);
std::string invalid_type(const Json& value, std::string_view expected);
std::string invalid_value(const Json& value, std::string_view expected);

template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

// A read failure: the message, or nothing on success.
using ReadError = std::optional<std::string>;

template <class T>
ReadError read_json(const Json& value, T& out);

template <class T>
std::string expected_word() {
  if constexpr (std::is_same_v<T, std::string>)
    return "a string";
  else if constexpr (std::is_same_v<T, bool>)
    return "a boolean";
  else if constexpr (std::is_same_v<T, double>)
    return "f64";
  else if constexpr (std::is_same_v<T, int32_t>)
    return "i32";
  else if constexpr (std::is_same_v<T, int64_t>)
    return "i64";
  else if constexpr (std::is_same_v<T, uint32_t>)
    return "u32";
  else if constexpr (std::is_same_v<T, uint64_t>)
    return "usize";
  else if constexpr (is_vector<T>::value)
    return "a sequence";
  else if constexpr (is_record_v<T>)
    return std::string("struct ") + RecordTraits<T>::name;
  else
    static_assert(sizeof(T) == 0, "no reader for this type");
}

// "struct Name with N elements" ("with 1 element" for a record of one field).
template <class T>
std::string array_form_expected() {
  constexpr std::size_t n = field_count<T>();
  return std::string("struct ") + RecordTraits<T>::name + " with " + std::to_string(n) +
         (n == 1 ? " element" : " elements");
}

namespace detail {

template <class I>
ReadError read_integer(const Json& v, I& out) {
  if (v.is_number_float()) return invalid_type(v, expected_word<I>());
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<I>::max())) return invalid_value(v, expected_word<I>());
    out = static_cast<I>(u);
    return std::nullopt;
  }
  if (v.is_number_integer()) {
    int64_t s = v.get<int64_t>();
    if constexpr (std::is_unsigned_v<I>) {
      if (s < 0) return invalid_value(v, expected_word<I>());
      if (static_cast<uint64_t>(s) > std::numeric_limits<I>::max()) return invalid_value(v, expected_word<I>());
    } else {
      if (s < std::numeric_limits<I>::min() || s > std::numeric_limits<I>::max())
        return invalid_value(v, expected_word<I>());
    }
    out = static_cast<I>(s);
    return std::nullopt;
  }
  return invalid_type(v, expected_word<I>());
}

}  // namespace detail

// Object form: members in ascending key order, then required fields checked in declaration order.
template <class T>
ReadError read_record_object(const Json& object, T& out) {
  constexpr std::size_t n = field_count<T>();
  std::array<bool, n> seen{};
  for (auto it = object.begin(); it != object.end(); ++it) {
    const std::string& key = it.key();
    ReadError error;
    std::size_t index = 0;
    for_each_field<T>([&](const auto& desc) {
      if (key == desc.key) {
        error = read_json(it.value(), out.*(desc.member));
        seen[index] = true;
        return false;
      }
      ++index;
      return true;
    });
    if (error) return error;
  }
  ReadError missing;
  std::size_t index = 0;
  for_each_field<T>([&](const auto& desc) {
    using M = typename std::decay_t<decltype(desc)>::member_type;
    if (!is_optional_v<M> && !seen[index]) {
      missing = std::string("missing field `") + desc.key + "`";
      return false;
    }
    ++index;
    return true;
  });
  return missing;
}

// Array form: element i is field i; every field needs its element, extra elements are refused.
template <class T>
ReadError read_record_array(const Json& array, T& out) {
  ReadError error;
  std::size_t index = 0;
  for_each_field<T>([&](const auto& desc) {
    if (index >= array.size()) {
      error = "invalid length " + std::to_string(index) + ", expected " + array_form_expected<T>();
      return false;
    }
    error = read_json(array[index], out.*(desc.member));
    ++index;
    return !error;
  });
  if (error) return error;
  if (array.size() > field_count<T>())
    return "invalid length " + std::to_string(array.size()) + ", expected fewer elements in array";
  return std::nullopt;
}

template <class T>
ReadError read_json(const Json& v, T& out) {
  if constexpr (std::is_same_v<T, Json>) {
    out = v;
    return std::nullopt;
  } else if constexpr (is_optional_v<T>) {
    if (v.is_null()) {
      out.reset();
      return std::nullopt;
    }
    typename T::value_type inner{};
    if (auto e = read_json(v, inner)) return e;
    out = std::move(inner);
    return std::nullopt;
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!v.is_string()) return invalid_type(v, "a string");
    out = v.get_ref<const std::string&>();
    return std::nullopt;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!v.is_boolean()) return invalid_type(v, "a boolean");
    out = v.get<bool>();
    return std::nullopt;
  } else if constexpr (std::is_same_v<T, double>) {
    if (v.is_number_float())
      out = v.get<double>();
    else if (v.is_number_unsigned())
      out = static_cast<double>(v.get<uint64_t>());
    else if (v.is_number_integer())
      out = static_cast<double>(v.get<int64_t>());
    else
      return invalid_type(v, "f64");
    return std::nullopt;
  } else if constexpr (std::is_integral_v<T>) {
    return detail::read_integer(v, out);
  } else if constexpr (is_vector<T>::value) {
    if (!v.is_array()) return invalid_type(v, "a sequence");
    T list;
    list.reserve(v.size());
    for (const auto& element : v) {
      typename T::value_type item{};
      if (auto e = read_json(element, item)) return e;
      list.push_back(std::move(item));
    }
    out = std::move(list);
    return std::nullopt;
  } else if constexpr (is_record_v<T>) {
    T record{};
    ReadError e;
    if (v.is_object())
      e = read_record_object(v, record);
    else if (v.is_array())
      e = read_record_array(v, record);
    else
      e = invalid_type(v, expected_word<T>());
    if (e) return e;
    out = std::move(record);
    return std::nullopt;
  } else {
    static_assert(sizeof(T) == 0, "no reader for this type");
  }
}

// Reads a whole value; convenient where a Result is wanted.
template <class T>
Result<T> read_as(const Json& value) {
  T out{};
  if (auto e = read_json(value, out)) return fail(*e);
  return out;
}

}  // namespace dorvane
