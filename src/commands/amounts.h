// The check every write of an amount makes, before anything is stored: a value that is not a
// finite number (an overflow of a product or sum, or an infinite input) is refused, since no other
// device could store it and the JSON that carries it has no word for it; so is a value beyond
// kAmountLimit either way, since the sums the screens show (a pipeline stage's total, an invoice's
// lines) must stay finite over any number of records.
#pragma once

#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "platform/result.h"

namespace dorvane {

// The largest amount a record may hold, either way: far above any real amount, and so far below
// the largest double that no count of rows can add up to an overflow.
inline constexpr double kAmountLimit = 1e15;

// The first of the named amounts that is not finite, or beyond kAmountLimit, refuses the write:
// "{name} is not a finite number" or "{name} is too large".
inline Status check_amounts(std::initializer_list<std::pair<const char*, std::optional<double>>> amounts) {
  for (const auto& [name, value] : amounts) {
    if (!value) continue;
    if (!std::isfinite(*value)) return fail(std::string(name) + " is not a finite number");
    if (std::fabs(*value) > kAmountLimit) return fail(std::string(name) + " is too large");
  }
  return {};
}

}  // namespace dorvane
