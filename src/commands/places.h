// Address completion: suggestions from the local address cache, the addresses stored with
// contacts and companies, and Google Places; and the details of one place, cached locally.
#pragma once

#include <string>
#include <vector>

#include "platform/result.h"
#include "records/google_records.h"
#include "records/json_reader.h"

namespace dorvane {

// The five address parts of a details reply's address components.
Result<PlaceAddress> place_address_from_reply(const Json& reply);

// Local suggestions first, then Google's unless one repeats a local description; cut to 8.
std::vector<PlaceSuggestion> merge_suggestions(std::vector<PlaceSuggestion> local,
                                               const std::vector<PlaceSuggestion>& from_google);

}  // namespace dorvane
