// Invoice numbers: "INV-" and a decimal sequence number of at least four digits. One sequence per
// device, over the invoices of every workspace.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "platform/result.h"

namespace dorvane {

// The sequence number of an invoice number: "INV-" then an optional sign and decimal digits, and
// nothing else, of any length. Answered as its plain signed decimal text: no plus sign, no leading
// zeros, "0" for zero ("INV-+0042" is "42", "INV--0" is "0"). Anything else is no number of this
// sequence.
std::optional<std::string> parse_invoice_number(std::string_view text);

// The number that follows the highest one stored (INV-0001 when none counts). Numbers are read,
// compared and counted at any width, so INV-9223372036854775807 is followed by
// INV-9223372036854775808 and that by INV-9223372036854775809: numbering never repeats.
Result<std::string> next_invoice_number(Connection& conn);

}  // namespace dorvane
