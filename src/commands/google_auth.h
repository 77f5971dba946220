// The Google account connection: sign-in through the browser with a loopback listener (PKCE,
// state checked first), the tokens kept protected in the key database, and the access token
// handed to the Gmail and Calendar readers (refreshed when it has 60 s or less left).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/connection.h"
#include "platform/result.h"
#include "records/google_records.h"

namespace dorvane {

// Unix seconds (UTC); tests pass a fixed clock.
using UnixClock = std::function<int64_t()>;
int64_t system_unix_seconds();

// The settings of the connection, read when a call starts.
struct GoogleSettings {
  std::string client_id;
  std::string client_secret;
  std::string redirect_uri;    // the path of its address is the listener's path
  std::string listen_address;  // "127.0.0.1:8542"; port 0 picks a free port
  std::string auth_base_url;   // consent page: <base>/o/oauth2/v2/auth
  std::string token_url;
  std::string api_base_url;  // user info, Gmail, Calendar
};
GoogleSettings google_settings();

inline constexpr const char* kGoogleNotConfigured =
    "Google sign-in is not configured: no client id (setting google_client_id)";

// A PKCE pair: a random verifier and its S256 challenge (base64url without padding).
struct Pkce {
  std::string verifier;
  std::string challenge;
};
Pkce new_pkce();
std::string pkce_challenge(std::string_view verifier);

// 32 hexadecimal digits from the secure random source.
std::string new_request_state();

std::string build_consent_url(const GoogleSettings& settings, const std::string& redirect_uri, const std::string& state,
                              const std::string& code_challenge);

// What one request on the listener amounts to. The state is checked before anything else: a
// request without this sign-in's state is Stray (closed unanswered; the listener keeps waiting).
struct CallbackVerdict {
  enum class Kind { Stray, Code, Failed };
  Kind kind = Kind::Stray;
  std::string text;  // Code: the decoded code; Failed: the error text
};
CallbackVerdict judge_oauth_callback(std::string_view request, std::string_view expected_state);

// The form fields of the code exchange, in the order they are sent.
std::vector<std::pair<std::string, std::string>> code_exchange_fields(const GoogleSettings& settings,
                                                                      const std::string& code,
                                                                      const std::string& redirect_uri,
                                                                      const std::string& code_verifier);

// How long the listener waits: for the browser in all (from the end of the bind), and for one
// connection to deliver its request line and headers (a slower one is dropped; connections are
// served side by side, so it holds up no other).
struct OAuthWait {
  std::chrono::milliseconds total{300'000};
  std::chrono::milliseconds per_connection{1'000};
};

// The whole sign-in: bind, open the consent page, wait for the redirect, exchange, store, answer
// the browser. The error text is the one google_auth_start puts after "Auth failed: ".
Result<GoogleTokens> run_google_sign_in(const CryptoDbState& keys, const GoogleSettings& settings,
                                        const OAuthWait& wait, const UnixClock& now);

// The access token for a Google call: the stored one while it has more than 60 s left, else a
// refreshed one (stored only while the refresh token it used is still the stored one).
Result<std::string> get_google_access_token(const CryptoDbState& keys, const UnixClock& now = system_unix_seconds);

}  // namespace dorvane
