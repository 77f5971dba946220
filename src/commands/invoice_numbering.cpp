#include "commands/invoice_numbering.h"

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

// Plain decimal texts (no sign, no leading zeros) by value: the longer is larger, else by digits.
bool magnitude_less(std::string_view a, std::string_view b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// One more than a plain decimal magnitude.
std::string magnitude_plus_one(std::string digits) {
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return digits;
    }
    digits[i] = '0';
  }
  return "1" + digits;
}

// One less than a plain decimal magnitude above zero.
std::string magnitude_minus_one(std::string digits) {
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '0') {
      --digits[i];
      break;
    }
    digits[i] = '9';
  }
  std::size_t zeros = digits.find_first_not_of('0');
  return zeros == std::string::npos ? "0" : digits.substr(zeros);
}

// A sequence number as it stands in the text: its sign and its digits without leading zeros ("0"
// for zero, never negative), viewing the text it was read from.
struct NumberView {
  bool negative = false;
  std::string_view magnitude;
};

std::optional<NumberView> scan_invoice_number(std::string_view text) {
  if (text.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  std::string_view digits = text.substr(kPrefix.size());
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::size_t first = digits.find_first_not_of('0');
  if (first == std::string_view::npos) return NumberView{false, "0"};
  return NumberView{negative, digits.substr(first)};
}

}  // namespace

std::optional<std::string> parse_invoice_number(std::string_view text) {
  auto n = scan_invoice_number(text);
  if (!n) return std::nullopt;
  return (n->negative ? "-" : "") + std::string(n->magnitude);
}

Result<std::string> next_invoice_number(Connection& conn) {
  // Only texts that start with the prefix can count; the rest is read here, not by SQL casts,
  // which would take "INV-12abc" for 12. The rows are scanned in place, each number compared where
  // it stands in the row: a device holds many invoices, and only the highest so far is kept.
  Statement stmt(conn, "SELECT CAST(invoice_number AS TEXT) FROM invoices WHERE substr(invoice_number, 1, 4) = 'INV-'");
  if (!stmt.prepared()) return fail(stmt.prepare_error());
  bool counted = false;
  bool highest_negative = false;
  std::string highest_magnitude;
  for (;;) {
    auto row = stmt.step();
    if (!row) return row.take_error();
    if (!*row) break;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
    if (text == nullptr) continue;
    auto n = scan_invoice_number(std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), 0))));
    if (!n) continue;
    bool higher = !counted;
    if (!higher && n->negative != highest_negative)
      higher = highest_negative;
    else if (!higher)
      higher = n->negative ? magnitude_less(n->magnitude, highest_magnitude)
                           : magnitude_less(highest_magnitude, n->magnitude);
    if (!higher) continue;
    counted = true;
    highest_negative = n->negative;
    highest_magnitude.assign(n->magnitude);
  }
  if (!counted || !highest_negative) return padded(false, magnitude_plus_one(counted ? highest_magnitude : "0"));
  std::string magnitude = magnitude_minus_one(highest_magnitude);
  return padded(magnitude != "0", magnitude);
}

}  // namespace dorvane
