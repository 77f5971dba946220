// Commands of the Google account connection and the access token shared by the Google readers.
#include "commands/google_auth.h"

#include <openssl/evp.h>

#include "commands/dispatcher.h"
#include "commands/oauth_listener.h"
#include "crypto/base64.h"
#include "crypto/secret_store.h"
#include "db/statement.h"
#include "platform/bytes.h"
#include "platform/http_client.h"
#include "platform/opener.h"
#include "platform/settings.h"
#include "platform/util.h"
#include "records/reply_reader.h"
#include "sync/manager.h"

namespace dorvane {

namespace {

// Two scopes in one string, separated by a space as OAuth requires; build_consent_url
// percent-encodes the whole. The first covers the Gmail thread reader, the second the calendar
// reader.
constexpr const char* kScope =
    "https://www.googleapis.com/auth/gmail.readonly https://www.googleapis.com/auth/calendar.readonly";
// In seconds. It keeps a token from running out between the check in get_google_access_token and
// the moment Google sees it.
constexpr int64_t kRefreshMargin = 60;

// The page the browser shows once the account is connected and stored.
constexpr std::string_view kConnectedPage =
    "<html><body style='font-family:system-ui;text-align:center;padding:60px'><h2>Connected!</h2>"
    "<p>You can close this tab and return to Dorvane.</p></body></html>";
// Shown when the callback itself reports a failure, and also when a good code arrived but the
// exchange or the storing failed.
constexpr std::string_view kFailedPage =
    "<html><body style='font-family:system-ui;text-align:center;padding:60px'><h2>Sign-in failed</h2>"
    "<p>Return to Dorvane to see what went wrong.</p></body></html>";

// Turns standard base64 into the URL form PKCE uses: "+" becomes "-", "/" becomes "_" and the
// trailing "=" goes. A 32-byte input gives 44 characters with one "=", so 43 remain.
std::string base64url(std::span<const uint8_t> bytes) {
  std::string text = base64_encode(bytes);
  while (!text.empty() && text.back() == '=') text.pop_back();
  for (char& c : text) {
    if (c == '+')
      c = '-';
    else if (c == '/')
      c = '_';
  }
  return text;
}

// "%XX" becomes its byte; a "%" without two hex digits stays, and so does "+".
std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: "%41" passes with i + 2 = 2 < 3 and gives "A", while a
    // final "%4" is copied as it stands. The result can be any bytes, which is why
    // judge_oauth_callback checks the UTF-8 afterwards.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_digit_value(text[i + 1]), lo = hex_digit_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// --- stored values ---------------------------------------------------------------------------

// A stored value in the clear: protected values are opened, older clear ones pass as they are.
std::optional<std::string> read_secret_row(Connection& conn, std::string_view key) {
  // The caller must hold the database lock, since the connection comes from its guard. A missing
  // row and a protected value that cannot be opened both come back as nullopt, so callers report
  // an unreadable token just like an absent one.
  auto stored = query_one<std::string>(conn, "SELECT value FROM relay_config WHERE key = ?1", key);
  if (!stored) return std::nullopt;
  if (!is_protected(*stored)) return *stored;
  auto clear = unprotect(*stored);
  if (!clear) return std::nullopt;
  return *clear;
}

// Stores the text exactly as given; the caller protects it first with protect_google_value. The
// caller also holds the lock.
Status write_secret_row(Connection& conn, std::string_view key, const std::string& protected_value) {
  auto r = execute(conn, "INSERT OR REPLACE INTO relay_config (key, value) VALUES (?1, ?2)", key, protected_value);
  if (!r) return r.take_error();
  return {};
}

Result<std::string> protect_google_value(const std::string& value) {
  auto p = protect(value);
  if (!p) return fail("Could not protect the Google tokens: " + p.error());
  return *p;
}

// The redirect address this listener answers: its IP literal and port, the setting's path.
std::string redirect_for(const OAuthListener& listener, const std::string& redirect_setting) {
  std::string path = "/oauth/callback";
  // The search for the path starts after "://", so the slashes of the scheme are not taken for it.
  // A setting without a scheme, or without a slash after the host, keeps the default path.
  if (auto scheme = redirect_setting.find("://"); scheme != std::string::npos) {
    if (auto slash = redirect_setting.find('/', scheme + 3); slash != std::string::npos)
      path = redirect_setting.substr(slash);
  }
  return "http://" + listener.host() + ":" + std::to_string(listener.port()) + path;
}

// --- Google's endpoints ----------------------------------------------------------------------

HttpRequest google_request(std::string url) {
  HttpRequest request;
  request.url = std::move(url);
  request.service = "Google";
  return request;
}

// The redirect_uri must be the very string sent in the consent URL, and the verifier the one whose
// challenge went with it; otherwise Google refuses the code. Each kind of failure has its own
// prefix, which ends up in the text the user sees.
Result<google::TokenResponse> exchange_code(const GoogleSettings& settings, const std::string& code,
                                            const std::string& redirect_uri, const std::string& verifier) {
  HttpClient http;
  HttpRequest request = google_request(settings.token_url);
  request.method = "POST";
  request.headers = {"Content-Type: application/x-www-form-urlencoded"};
  request.body = form_body(code_exchange_fields(settings, code, redirect_uri, verifier));
  auto reply = http.send(request);
  if (!reply) return fail("Token exchange network error: " + reply.error());
  if (!reply->success()) return fail("Token exchange failed: " + reply_error_text(*reply));
  auto tokens = read_reply<google::TokenResponse>(reply->body);
  if (!tokens) return fail(std::string("Token parse: ") + kDecodeError);
  return *tokens;
}

// Best effort: without an answer or a readable one the result is nullopt, and finish_sign_in goes
// on and stores the tokens without an address.
std::optional<std::string> fetch_email(const GoogleSettings& settings, const std::string& access_token) {
  HttpClient http;
  HttpRequest request = google_request(settings.api_base_url + "/oauth2/v2/userinfo");
  request.headers = {"Authorization: Bearer " + access_token};
  auto reply = http.send(request);
  if (!reply) return std::nullopt;
  auto info = read_reply<google::UserInfo>(reply->body);
  if (!info) return std::nullopt;
  return info->email;
}

// Exchanges the code, asks for the address and stores the four values.
Result<GoogleTokens> finish_sign_in(const CryptoDbState& keys, const GoogleSettings& settings, const std::string& code,
                                    const std::string& redirect_uri, const std::string& verifier,
                                    const UnixClock& now) {
  auto tokens = exchange_code(settings, code, redirect_uri, verifier);
  if (!tokens) return tokens.take_error();
  GoogleTokens out;
  out.access_token = tokens->access_token;
  out.refresh_token = tokens->refresh_token;
  out.email = fetch_email(settings, tokens->access_token);
  // Expiry as an absolute time, so it can be compared with the clock later: now 1000 plus 3600
  // gives 4600. The sum is done unsigned because expires_in comes from a reply, and a signed
  // overflow would be undefined behaviour.
  out.expires_at = static_cast<int64_t>(static_cast<uint64_t>(now()) + static_cast<uint64_t>(tokens->expires_in));

  // Protected before the lock is taken: the master key may have to be fetched.
  std::vector<std::pair<std::string, std::string>> rows;
  // Protects one value and queues its row. Nothing is written until every value has been
  // protected, so a failure here leaves the database as it was.
  auto add = [&](const char* key, const std::string& value) -> Status {
    auto p = protect_google_value(value);
    if (!p) return p.take_error();
    rows.emplace_back(key, *p);
    return {};
  };
  if (auto s = add("google_access_token", out.access_token); !s) return s.take_error();
  if (out.refresh_token)
    if (auto s = add("google_refresh_token", *out.refresh_token); !s) return s.take_error();
  if (auto s = add("google_expires_at", std::to_string(out.expires_at)); !s) return s.take_error();
  if (out.email)
    if (auto s = add("google_email", *out.email); !s) return s.take_error();

  // Taken only now, after the network calls and the protecting, so the database is locked just for
  // the writes.
  auto guard = lock_db(keys);
  if (!guard) return guard.take_error();
  for (const auto& [key, value] : rows)
    if (auto s = write_secret_row(guard->conn(), key, value); !s) return s.take_error();
  return out;
}

// --- commands --------------------------------------------------------------------------------

Result<std::string> google_auth_url() {
  GoogleSettings settings = google_settings();
  return build_consent_url(settings, settings.redirect_uri, new_request_state(), new_pkce().challenge);
}

Result<GoogleTokens> google_auth_start(CryptoDbState keys) {
  // Two kinds of failure are kept apart by prefix: an error returned by the sign-in gets "Auth
  // failed: ", a thrown exception gets "Auth task failed: " and does not leave the command.
  try {
    auto tokens = run_google_sign_in(keys, google_settings(), OAuthWait{}, system_unix_seconds);
    if (!tokens) return fail("Auth failed: " + tokens.error());
    return tokens;
  } catch (const std::exception& e) {
    return fail(std::string("Auth task failed: ") + e.what());
  }
}

Result<GoogleAuthStatus> google_auth_status(CryptoDbState keys) {
  // "Connected" means that a token row exists, not that the token is still valid; expiry is dealt
  // with when a reader asks for the token. An address that is missing or cannot be opened leaves
  // email empty without changing connected.
  auto guard = lock_db(keys);
  if (!guard) return guard.take_error();
  GoogleAuthStatus status;
  // The token itself is not opened: its row is all that "connected" needs.
  status.connected =
      query_one<std::string>(guard->conn(), "SELECT value FROM relay_config WHERE key = 'google_access_token'").ok();
  status.email = read_secret_row(guard->conn(), "google_email");
  return status;
}

Status google_auth_disconnect(CryptoDbState keys) {
  auto guard = lock_db(keys);
  if (!guard) return guard.take_error();
  // Deleting a key that has no row succeeds, so disconnecting twice is no error. Removing
  // google_refresh_token also tells a refresh still in progress not to write its token back.
  for (const char* key : {"google_access_token", "google_refresh_token", "google_expires_at", "google_email"}) {
    if (auto removed = execute(guard->conn(), "DELETE FROM relay_config WHERE key = ?1", key); !removed)
      return removed.take_error();
  }
  return {};
}

}  // namespace

int64_t system_unix_seconds() { return unix_seconds(); }

GoogleSettings google_settings() {
  // Filled by position: the order must match the fields of GoogleSettings. All seven are strings,
  // so the compiler would not notice two of them swapped.
  return GoogleSettings{setting("google_client_id"),     setting("google_client_secret"), setting("oauth_redirect_uri"),
                        setting("oauth_listen_address"), setting("google_auth_base_url"), setting("google_token_url"),
                        setting("google_api_base_url")};
}

// Hashes the characters of the verifier text, not the random bytes behind it, because Google
// repeats the hash over the text it receives in the exchange.
std::string pkce_challenge(std::string_view verifier) {
  uint8_t digest[32];
  unsigned int size = 0;
  EVP_Digest(verifier.data(), verifier.size(), digest, &size, EVP_sha256(), nullptr);
  return base64url(std::span<const uint8_t>(digest, size));
}

Pkce new_pkce() {
  // 32 bytes encode to 43 characters, the shortest verifier PKCE allows, so fewer bytes would
  // break the exchange.
  auto bytes = random_bytes(32);
  Pkce pkce;
  pkce.verifier = base64url(bytes);  // 43 unreserved characters
  pkce.challenge = pkce_challenge(pkce.verifier);
  return pkce;
}

std::string new_request_state() { return random_hex(16); }

std::string build_consent_url(const GoogleSettings& settings, const std::string& redirect_uri, const std::string& state,
                              const std::string& code_challenge) {
  // access_type=offline asks for a refresh token, and prompt=consent makes Google issue one again
  // on a repeated sign-in; get_google_access_token cannot renew without it. The challenge and
  // state go in unescaped because base64url and hex contain only URL characters.
  return settings.auth_base_url + "/o/oauth2/v2/auth?client_id=" + settings.client_id +
         "&redirect_uri=" + percent_encode(redirect_uri) + "&response_type=code&scope=" + percent_encode(kScope) +
         "&access_type=offline&prompt=consent&code_challenge=" + code_challenge +
         "&code_challenge_method=S256&state=" + state;
}

// Reads only the request line. Every early "return {}" is the default verdict, Stray, which leaves
// the sign-in waiting; Failed and Code end it.
CallbackVerdict judge_oauth_callback(std::string_view request, std::string_view expected_state) {
  const auto newline = request.find('\n');
  // A request line that did not arrive whole is nobody's redirect.
  if (newline == std::string_view::npos) return {};
  std::string_view line = request.substr(0, newline);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

  std::vector<std::string_view> tokens;
  // Splits the line at runs of blanks, so "GET /cb?code=x HTTP/1.1" gives three tokens and the
  // second is the path. With fewer than two tokens the path is empty, no state is found and the
  // request is Stray.
  for (std::size_t i = 0; i < line.size();) {
    while (i < line.size() && is_blank(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    if (i > start) tokens.push_back(line.substr(start, i - start));
  }
  std::string_view path = tokens.size() >= 2 ? tokens[1] : std::string_view();

  std::string_view query;
  if (auto q = path.find('?'); q != std::string_view::npos) {
    query = path.substr(q + 1);
    // Only the text between the first and the second "?" counts: "/cb?a=1?b=2" leaves "a=1".
    if (auto again = query.find('?'); again != std::string_view::npos) query = query.substr(0, again);
  }
  std::optional<std::string_view> code, state;
  // The "<=" lets the last piece through: with no further "&", amp is set to the size and i
  // becomes size + 1, which ends the loop. An empty query makes one pass over an empty piece.
  for (std::size_t i = 0; i <= query.size();) {
    std::size_t amp = query.find('&', i);
    if (amp == std::string_view::npos) amp = query.size();
    std::string_view piece = query.substr(i, amp - i);
    if (auto eq = piece.find('='); eq != std::string_view::npos) {
      std::string_view key = piece.substr(0, eq), value = piece.substr(eq + 1);
      // The first occurrence of each key wins and later duplicates are ignored. Keys must match
      // whole, and a piece without "=" is skipped.
      if (key == "code" && !code) code = value;
      if (key == "state" && !state) state = value;
    }
    i = amp + 1;
  }
  // The state first: only the browser this sign-in sent to Google knows it.
  if (!state || !same_secret(*state, expected_state)) return {};
  // Checked before the code, so a request carrying both an error and a code counts as failed.
  if (path.find("error=") != std::string_view::npos) return {CallbackVerdict::Kind::Failed, "User denied access"};
  if (!code) return {CallbackVerdict::Kind::Failed, "No authorization code in callback"};
  // The code arrives escaped in the URL and must be sent on in its plain form: "4%2Fab" becomes
  // "4/ab". The state needs no decoding, since it is only hex digits.
  std::string decoded = percent_decode(*code);
  if (auto bad = invalid_utf8_index(decoded))
    return {CallbackVerdict::Kind::Failed, "invalid utf-8 sequence starting at index " + std::to_string(*bad)};
  return {CallbackVerdict::Kind::Code, std::move(decoded)};
}

std::vector<std::pair<std::string, std::string>> code_exchange_fields(const GoogleSettings& settings,
                                                                      const std::string& code,
                                                                      const std::string& redirect_uri,
                                                                      const std::string& code_verifier) {
  return {{"code", code},
          {"client_id", settings.client_id},
          {"client_secret", settings.client_secret},
          {"redirect_uri", redirect_uri},
          {"grant_type", "authorization_code"},
          {"code_verifier", code_verifier}};
}

Result<GoogleTokens> run_google_sign_in(const CryptoDbState& keys, const GoogleSettings& settings,
                                        const OAuthWait& wait, const UnixClock& now) {
  // Both checks come before the listener and the browser, so a setup that cannot work fails
  // without side effects. An empty text from address_refusal means that the address is accepted.
  if (settings.client_id.empty()) return fail(kGoogleNotConfigured);
  if (std::string refusal = address_refusal(settings.auth_base_url, "Google"); !refusal.empty())
    return fail(refusal + " for url (" + settings.auth_base_url + ")");

  // Bound before the browser is sent anywhere: a taken port opens nothing.
  const std::string state = new_request_state();
  // The callback holds its own copy of the state, so it does not depend on this function's local
  // variable. The same value goes into the consent URL below; the two must agree or every redirect
  // would be Stray.
  auto listener = OAuthListener::start(
      settings.listen_address, [state](std::string_view request) { return judge_oauth_callback(request, state); },
      wait.per_connection);
  if (!listener) return listener.take_error();
  // The steady clock keeps the wait at its length even if the system time is changed meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + wait.total;
  // Can be computed only after the bind, when the port is known. This one string serves both the
  // consent URL and the exchange.
  const std::string redirect_uri = redirect_for(**listener, settings.redirect_uri);
  const Pkce pkce = new_pkce();
  (void)open_url(build_consent_url(settings, redirect_uri, state, pkce.challenge));  // the user may copy it

  auto verdict = (*listener)->wait(deadline);
  // The wording matches the default OAuthWait::total of 300000 ms; if that default changes, this
  // text has to change with it.
  if (!verdict) return fail("OAuth timeout — no response within 5 minutes");
  if (verdict->kind == CallbackVerdict::Kind::Failed) {
    (*listener)->answer(std::string(kFailedPage));
    return fail(verdict->text);
  }
  // The browser is kept waiting until the exchange and the storing are done, so the page it gets
  // reflects the real outcome and not merely the arrival of a code.
  auto tokens = finish_sign_in(keys, settings, verdict->text, redirect_uri, pkce.verifier, now);
  (*listener)->answer(std::string(tokens ? kConnectedPage : kFailedPage));
  return tokens;
}

// Reads the stored token under the lock, refreshes it without the lock when it is due, then locks
// again to store the result. The lock is not held during the request, so the stored account may
// change meanwhile; the comparison near the end deals with that.
Result<std::string> get_google_access_token(const CryptoDbState& keys, const UnixClock& now) {
  std::string access_token;
  int64_t expires_at = 0;
  {
    auto guard = lock_db(keys);
    if (!guard) return guard.take_error();
    auto token = read_secret_row(guard->conn(), "google_access_token");
    if (!token) return fail("Google not connected");
    auto expiry = read_secret_row(guard->conn(), "google_expires_at");
    if (!expiry) return fail("No expiry stored");
    access_token = std::move(*token);
    expires_at = parse_decimal_or_zero(*expiry);  // an unreadable expiry counts as due
  }
  // With expires_at = 1000 the stored token is used up to second 939; from 940 on it is refreshed.
  // An expiry read as 0 makes the limit -60, which the present time is well past.
  if (now() < expires_at - kRefreshMargin) return access_token;

  std::string refresh_token;
  {
    // Read only when a refresh is due, so a connection without a refresh token keeps working until
    // its access token runs out.
    auto guard = lock_db(keys);
    if (!guard) return guard.take_error();
    auto stored = read_secret_row(guard->conn(), "google_refresh_token");
    if (!stored) return fail("No refresh token stored. Re-connect Google account.");
    refresh_token = std::move(*stored);
  }

  const GoogleSettings settings = google_settings();
  HttpClient http;
  HttpRequest request = google_request(settings.token_url);
  request.method = "POST";
  request.headers = {"Content-Type: application/x-www-form-urlencoded"};
  request.body = form_body({{"refresh_token", refresh_token},
                            {"client_id", settings.client_id},
                            {"client_secret", settings.client_secret},
                            {"grant_type", "refresh_token"}});
  auto reply = http.send(request);
  if (!reply) return fail("Refresh network error: " + reply.error());
  auto renewed = read_reply<google::RefreshResponse>(reply->body);
  if (!renewed) return fail(std::string("Refresh parse: ") + kDecodeError);

  // Unsigned for the same reason as in finish_sign_in.
  const int64_t new_expiry = static_cast<int64_t>(static_cast<uint64_t>(now()) +
                                                  static_cast<uint64_t>(renewed->expires_in));
  // Protected before the lock is taken again, as in finish_sign_in; both values must be ready
  // before either row is replaced.
  auto protected_token = protect_google_value(renewed->access_token);
  if (!protected_token) return protected_token.take_error();
  auto protected_expiry = protect_google_value(std::to_string(new_expiry));
  if (!protected_expiry) return protected_expiry.take_error();

  auto guard = lock_db(keys);
  if (!guard) return guard.take_error();
  // A disconnect or a new sign-in while the request was out: the account this token belongs to
  // is no longer the stored one, so it is not written back.
  auto current = read_secret_row(guard->conn(), "google_refresh_token");
  // If another account signed in during the request, its own stored token is returned and the
  // renewed one is discarded. After a disconnect there is no token row either, and the caller gets
  // "Google not connected".
  if (!current || !same_secret(*current, refresh_token)) {
    auto stored = read_secret_row(guard->conn(), "google_access_token");
    if (!stored) return fail("Google not connected");
    return *stored;
  }
  // Token and expiry belong together and are both replaced. The refresh token row stays as it is,
  // for the next renewal and for the comparison above in a concurrent call.
  if (auto s = write_secret_row(guard->conn(), "google_access_token", *protected_token); !s) return s.take_error();
  if (auto s = write_secret_row(guard->conn(), "google_expires_at", *protected_expiry); !s) return s.take_error();
  return renewed->access_token;
}

void register_google_auth_commands(CommandTable& table) {
  // The three Inline commands send no HTTP request of their own. google_auth_start is a Worker
  // because it waits for the user in the browser, for up to five minutes by default.
  table.add(make_command<&google_auth_url>("google_auth_url", Mode::Inline));
  table.add(make_command<&google_auth_status>("google_auth_status", Mode::Inline, {"cryptoDb"}));
  table.add(make_command<&google_auth_disconnect>("google_auth_disconnect", Mode::Inline, {"cryptoDb"}));
  table.add(make_command<&google_auth_start>("google_auth_start", Mode::Worker, {"cryptoDb"}));
}

}  // namespace dorvane
