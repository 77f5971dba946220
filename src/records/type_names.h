// The name of a value type as the web application's command contract spells it (TypeScript
// notation): "string", "number", "boolean", "unknown" for free JSON, "X[]" for a list,
// "X | null" for an optional value, and a record's own name for a record.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "records/json_reader.h"
#include "records/json_writer.h"
#include "records/record.h"

namespace dorvane {

template <class T>
struct is_json_rows : std::false_type {};
template <class Row>
struct is_json_rows<JsonRows<Row>> : std::true_type {
  using row = Row;
};

template <class T>
std::string type_name() {
  if constexpr (std::is_same_v<T, Json>) {
    return "unknown";
  } else if constexpr (is_optional_v<T>) {
    return type_name<typename T::value_type>() + " | null";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "string";
  } else if constexpr (std::is_same_v<T, bool>) {
    return "boolean";
  } else if constexpr (std::is_arithmetic_v<T>) {
    return "number";
  } else if constexpr (is_vector<T>::value) {
    std::string inner = type_name<typename T::value_type>();
    if (inner.find(' ') != std::string::npos) inner = "(" + inner + ")";
    return inner + "[]";
  } else if constexpr (is_json_rows<T>::value) {
    return type_name<typename is_json_rows<T>::row>() + "[]";
  } else if constexpr (is_record_v<T>) {
    return RecordTraits<T>::name;
  } else {
    static_assert(sizeof(T) == 0, "no contract name for this value type");
  }
}

}  // namespace dorvane
