// The check every write of an amount makes: a value that is not a finite number (an overflow of a
// product or sum, or an infinite input) is refused before anything is stored, since no other
// device could store it and the JSON that carries it has no word for it.
#pragma once

#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "platform/result.h"

namespace dorvane {

// The first of the named amounts that is not finite refuses the write: "{name} is not a finite number".
inline Status check_finite(std::initializer_list<std::pair<const char*, std::optional<double>>> amounts) {
  for (const auto& [name, value] : amounts) {
    if (value && !std::isfinite(*value)) return fail(std::string(name) + " is not a finite number");
  }
  return {};
}

}  // namespace dorvane
