// The values a create or update command puts into its change-log operation, taken from the input
// record's own field list so that a field added to the record reaches other devices without a
// second list to keep in step.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "records/json_reader.h"
#include "records/record.h"

namespace dorvane {

// A value as JSON: the value itself, or null when it is absent (a column written as NULL).
template <class T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

namespace detail {
template <class T>
inline constexpr bool is_column_value_v = std::is_arithmetic_v<T> || std::is_same_v<T, std::string>;
template <class T>
struct column_value : std::bool_constant<is_column_value_v<T>> {};
template <class T>
struct column_value<std::optional<T>> : std::bool_constant<is_column_value_v<T>> {};
}  // namespace detail

// Each column-valued field of the record under its own name (null when absent), leaving out the
// fields named in `skip`, and then `extra` on top: the columns the command writes itself and the
// defaults it stores in place of an absent field. Fields that hold lists or records are never
// columns (their rows carry operations of their own) and never enter.
template <class T>
Json record_values(const T& record, Json extra, std::initializer_list<std::string_view> skip = {}) {
  Json values = Json::object();
  for_each_field<T>([&](const auto& desc) {
    using Member = typename std::decay_t<decltype(desc)>::member_type;
    if constexpr (detail::column_value<Member>::value) {
      for (std::string_view left_out : skip) {
        if (left_out == desc.key) return true;
      }
      const Member& value = record.*desc.member;
      if constexpr (is_optional_v<Member>)
        values[desc.key] = or_null(value);
      else
        values[desc.key] = value;
    }
    return true;
  });
  for (auto& [key, value] : extra.items()) values[key] = std::move(value);
  return values;
}

}  // namespace dorvane
