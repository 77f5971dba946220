#include "commands/invoice_numbering.h"

#include <charconv>
#include <limits>

#include "db/statement.h"

namespace dorvane {

namespace {

constexpr std::string_view kPrefix = "INV-";

// Zero-padded to four characters; a minus sign counts in the width and stands before the zeros.
std::string padded(bool negative, std::string digits) {
  const std::size_t width = negative ? 3 : 4;
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return std::string(kPrefix) + (negative ? "-" : "") + digits;
}

}  // namespace

std::optional<int64_t> parse_invoice_number(std::string_view text) {
  if (text.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  std::string_view digits = text.substr(kPrefix.size());
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (!negative) {
    if (magnitude > kMax) return std::nullopt;
    return static_cast<int64_t>(magnitude);
  }
  if (magnitude > kMax + 1) return std::nullopt;
  if (magnitude == kMax + 1) return std::numeric_limits<int64_t>::min();
  return -static_cast<int64_t>(magnitude);
}

Result<std::string> next_invoice_number(Connection& conn) {
  // Only texts that start with the prefix can count; the rest is read here, not by SQL casts,
  // which would take "INV-12abc" for 12. The rows are scanned in place: a device holds many
  // invoices, and none of their numbers needs to outlive this loop.
  Statement stmt(conn, "SELECT CAST(invoice_number AS TEXT) FROM invoices WHERE substr(invoice_number, 1, 4) = 'INV-'");
  if (!stmt.prepared()) return fail(stmt.prepare_error());
  std::optional<int64_t> counted;
  for (;;) {
    auto row = stmt.step();
    if (!row) return row.take_error();
    if (!*row) break;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
    if (text == nullptr) continue;
    const std::string_view number(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), 0)));
    if (auto n = parse_invoice_number(number); n && (!counted || *n > *counted)) counted = *n;
  }
  const int64_t highest = counted.value_or(0);
  if (highest == std::numeric_limits<int64_t>::max())
    return padded(false, std::to_string(static_cast<uint64_t>(highest) + 1));
  const int64_t next = highest + 1;
  if (next < 0) return padded(true, std::to_string(-static_cast<uint64_t>(next)));
  return padded(false, std::to_string(next));
}

}  // namespace dorvane
