// Invoice numbers: "INV-" and a decimal sequence number of at least four digits. One sequence per
// device, over the invoices of every workspace.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "platform/result.h"

namespace dorvane {

// The sequence number of an invoice number: "INV-" then an optional sign and decimal digits, and
// nothing else, within 64 bits. Anything else is no number of this sequence.
std::optional<int64_t> parse_invoice_number(std::string_view text);

// The number that follows the highest one stored (INV-0001 when none counts). Computed in 64 bits,
// so INV-2147483647 is followed by INV-2147483648.
Result<std::string> next_invoice_number(Connection& conn);

}  // namespace dorvane
