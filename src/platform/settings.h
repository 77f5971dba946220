// Build settings (outside addresses, client credentials). Each defaults to the CMake cache entry
// of the same name and may be overridden at run time by DORVANE_<NAME> (upper-cased), so tests can
// point the program at loopback servers.
#pragma once
#include <string>
#include <string_view>

namespace dorvane {

// Known names: relay_base_url, relay_ca_file, google_client_id, google_client_secret,
// oauth_redirect_uri, oauth_listen_address, places_api_key, places_base_url, google_auth_base_url,
// google_token_url, google_api_base_url.
std::string setting(std::string_view name);

}  // namespace dorvane
