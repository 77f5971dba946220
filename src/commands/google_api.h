// The Gmail thread reader and the Google Calendar event reader: read-only calls with the access
// token of the connected account; nothing is kept between calls.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace dorvane {

// The Gmail search for the mail from or to one address: the address quoted (its own '"'
// removed), so its characters cannot add search operators. No address: the empty search.
std::string gmail_search_expression(const std::optional<std::string>& contact_email);

// RFC 3339 in UTC with the offset written +00:00: seconds, then 3, 6 or 9 digits of the
// fraction when there is one.
std::string rfc3339_utc(std::chrono::system_clock::time_point when);

}  // namespace dorvane
