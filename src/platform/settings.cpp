/*
 * Resolves a setting by name: a compiled-in default must exist, and an environment variable
 * derived from the name then overrides it. The default is looked up first, so an unknown name
 * throws even if a matching variable is set.
 */
#include "platform/settings.h"

#include <cctype>
#include <cstdlib>
#include <stdexcept>

#include "build_settings.h"

namespace dorvane {

namespace {

// Null marks an unknown name; a new setting needs its line here before its variable can take
// effect.
const char* build_default(std::string_view name) {
  if (name == "relay_base_url") return DORVANE_DEFAULT_RELAY_BASE_URL;
  if (name == "relay_ca_file") return DORVANE_DEFAULT_RELAY_CA_FILE;
  if (name == "google_client_id") return DORVANE_DEFAULT_GOOGLE_CLIENT_ID;
  if (name == "google_client_secret") return DORVANE_DEFAULT_GOOGLE_CLIENT_SECRET;
  if (name == "oauth_redirect_uri") return DORVANE_DEFAULT_OAUTH_REDIRECT_URI;
  if (name == "oauth_listen_address") return DORVANE_DEFAULT_OAUTH_LISTEN_ADDRESS;
  if (name == "places_api_key") return DORVANE_DEFAULT_PLACES_API_KEY;
  if (name == "places_base_url") return DORVANE_DEFAULT_PLACES_BASE_URL;
  if (name == "google_auth_base_url") return DORVANE_DEFAULT_GOOGLE_AUTH_BASE_URL;
  if (name == "google_token_url") return DORVANE_DEFAULT_GOOGLE_TOKEN_URL;
  if (name == "google_api_base_url") return DORVANE_DEFAULT_GOOGLE_API_BASE_URL;
  return nullptr;
}

}  // namespace

std::string setting(std::string_view name) {
  const char* fallback = build_default(name);
  if (fallback == nullptr) throw std::invalid_argument("unknown setting: " + std::string(name));
  std::string env = "DORVANE_";
  for (char c : name) env.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  // getenv returns null only for an unset variable, so one set to an empty text still replaces the
  // default.
  if (const char* value = std::getenv(env.c_str())) return value;
  return fallback;
}

}  // namespace dorvane
