// The Google connection: the redirect rules, the consent address, the sign-in against the
// stand-in with the test playing the browser, and the access token's refresh.
#include "commands/google_auth.h"

#include <future>
#include <thread>

#include "commands/google_fixture.h"
#include "platform/http_client.h"
#include "platform/opener.h"
#include "support/reconnecting_holders.h"

namespace dorvane {
namespace {

using testing::KeyDb;
using testing::run_command;
using testing::TestGoogle;
using Kind = CallbackVerdict::Kind;

// Every expiry in these tests is counted from this fixed second, so a lifetime of 3600 must come
// out as exactly 1003600.
constexpr int64_t kNow = 1'000'000;
int64_t fixed_clock() { return kNow; }

// The state is judged first: a request whose state is missing or not exactly s1 is Stray, even
// when it carries an error, so it cannot end the sign-in. With the right state an error outranks a
// code, and a missing code comes last. The error is found as bare text: x=myerror=1 holds "error="
// and counts as a denial.
TEST(GoogleCallback, TheStateDecidesBeforeAnythingElse) {
  struct Case {
    std::string request;
    Kind kind;
    // The code after decoding, or the failure text. A plus stays a plus, a broken escape such as
    // %zz is kept as it came, a second question mark ends the query, and an empty code still
    // counts as a code.
    std::string text;
  } cases[] = {
      {"GET /oauth/callback?code=4%2F0AbC&state=s1 HTTP/1.1\r\nHost: x\r\n\r\n", Kind::Code, "4/0AbC"},
      {"GET /oauth/callback?state=s1&code=a+b HTTP/1.1\r\n", Kind::Code, "a+b"},
      {"GET /oauth/callback?state=s1&code=%zz1 HTTP/1.1\r\n", Kind::Code, "%zz1"},
      {"GET /oauth/callback?state=s1&code=abc?def HTTP/1.1\r\n", Kind::Code, "abc"},
      {"GET /oauth/callback?code&code=x&state=s1 HTTP/1.1\r\n", Kind::Code, "x"},
      {"GET /oauth/callback?code=&state=s1 HTTP/1.1\r\n", Kind::Code, ""},
      {"GET /oauth/callback?code=abc&state=s2 HTTP/1.1\r\n", Kind::Stray, ""},
      {"GET /oauth/callback?code=abc&state=s HTTP/1.1\r\n", Kind::Stray, ""},
      {"GET /oauth/callback?code=abc&state=s1x HTTP/1.1\r\n", Kind::Stray, ""},
      {"GET /oauth/callback?code=abc HTTP/1.1\r\n", Kind::Stray, ""},
      {"GET /oauth/callback?error=access_denied HTTP/1.1\r\n", Kind::Stray, ""},
      {"GET /oauth/callback?error=access_denied&state=s1 HTTP/1.1\r\n", Kind::Failed, "User denied access"},
      {"GET /oauth/callback?code=a&x=myerror=1&state=s1 HTTP/1.1\r\n", Kind::Failed, "User denied access"},
      {"GET /oauth/callback?state=s1 HTTP/1.1\r\n", Kind::Failed, "No authorization code in callback"},
      {"GET /oauth/callback?Code=x&state=s1 HTTP/1.1\r\n", Kind::Failed, "No authorization code in callback"},
      {"GET /favicon.ico HTTP/1.1\r\n\r\n", Kind::Stray, ""},
      {"GET /oauth/callback?code=abc&state=s1", Kind::Stray, ""},  // the request line never ended
      {"GET /oauth/callback?code=abc&sta", Kind::Stray, ""},
      {"", Kind::Stray, ""},
      {"\r\n", Kind::Stray, ""},
  };
  for (const auto& c : cases) {
    auto verdict = judge_oauth_callback(c.request, "s1");
    EXPECT_EQ(verdict.kind, c.kind) << c.request;
    // A stray request has no text worth pinning, so its text is left out of the comparison.
    if (c.kind != Kind::Stray) {
      EXPECT_EQ(verdict.text, c.text) << c.request;
    }
  }
  // %C3 opens a two-byte UTF-8 sequence but %28 is "(", which cannot continue it. The code is
  // therefore refused at index 0 instead of being passed on as broken text.
  auto bad = judge_oauth_callback("GET /cb?state=s1&code=%C3%28 HTTP/1.1\r\n", "s1");
  EXPECT_EQ(bad.kind, Kind::Failed);
  EXPECT_EQ(bad.text, "invalid utf-8 sequence starting at index 0");
}

// Letters, digits and the four marks - . _ ~ pass through, and other bytes become % with two
// uppercase hex digits. The encoding goes by bytes and not characters, so the two bytes of é give
// two escapes.
TEST(GoogleConsent, QueryValuesArePercentEncodedByteByByte) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"a:b", "a%3Ab"},
               {"ana@example.com", "ana%40example.com"},
               {"a+b", "a%2Bb"},
               {"a b", "a%20b"},
               {"AZaz09-._~", "AZaz09-._~"},
               {"100%", "100%25"},
               {"\xC3\xA9", "%C3%A9"},
               {"/?&=\"", "%2F%3F%26%3D%22"}};
  for (const auto& c : cases) EXPECT_EQ(percent_encode(c.in), c.out) << c.in;
  // A space must not turn into a plus, because a reader that decodes percent escapes alone would
  // keep the plus as part of the value.
  EXPECT_EQ(percent_encode("a b").find('+'), std::string::npos);
}

TEST(GoogleConsent, TheAddressCarriesPkceAndTheStateLast) {
  GoogleSettings s;
  s.client_id = "id-1.apps";
  s.auth_base_url = "https://accounts.example";
  // The whole string is compared, so the order of the parameters is pinned too. The colon and
  // slashes of the redirect and the space between the two scopes must be escaped.
  EXPECT_EQ(build_consent_url(s, "http://127.0.0.1:8542/oauth/callback", "00ff", "CH"),
            "https://accounts.example/o/oauth2/v2/auth?client_id=id-1.apps"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A8542%2Foauth%2Fcallback&response_type=code"
            "&scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fgmail.readonly%20https%3A%2F%2Fwww.googleapis.com"
            "%2Fauth%2Fcalendar.readonly&access_type=offline&prompt=consent&code_challenge=CH"
            "&code_challenge_method=S256&state=00ff");

  // The published S256 example pair, and fresh pairs that match it.
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  // Two pairs are drawn so that a constant verifier would be noticed. 43 characters is what 32
  // bytes take in base64url without padding: 256 bits at 6 bits a character, rounded up.
  Pkce a = new_pkce(), b = new_pkce();
  EXPECT_EQ(a.verifier.size(), 43u);
  EXPECT_EQ(a.challenge, pkce_challenge(a.verifier));
  EXPECT_NE(a.verifier, b.verifier);
  std::string state = new_request_state();
  // 32 lowercase hex digits carry 128 bits. They need no escaping, so the state looks the same in
  // the address and in the callback.
  EXPECT_EQ(state.size(), 32u);
  EXPECT_EQ(state.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(state, new_request_state());
}

// The secret holds a space to show that form_body escapes the values like the consent address
// does, with %20 and not a plus.
TEST(GoogleConsent, TheCodeExchangeSendsItsFieldsInOrder) {
  GoogleSettings s;
  s.client_id = "cid";
  s.client_secret = "sec ret";
  EXPECT_EQ(form_body(code_exchange_fields(s, "4/0A", "http://127.0.0.1:9/oauth/callback", "VER")),
            "code=4%2F0A&client_id=cid&client_secret=sec%20ret&redirect_uri=http%3A%2F%2F127.0.0.1%3A9%2Foauth%2F"
            "callback&grant_type=authorization_code&code_verifier=VER");
}

// One sign-in on a worker thread; the test plays the browser on the address the opener got.
class SignIn {
 public:
  // The database is held by reference and used on the worker thread, so it must be declared before
  // the SignIn and outlive it. The default wait allows 20 seconds for the whole sign-in and 300
  // milliseconds for a connection to deliver its request head.
  SignIn(KeyDb& keys, GoogleSettings settings,
         OAuthWait wait = {std::chrono::seconds(20), std::chrono::milliseconds(300)}) {
    // The opener is installed before the worker starts; otherwise the sign-in could reach the
    // opener step first and the test would miss the address.
    set_url_opener([this](const std::string& url) -> Status {
      // A promise takes one value, so a sign-in that opened the browser twice would throw here.
      opened_.set_value(url);
      return {};
    });
    // The settings and the wait are copied into the thread, since the constructor's parameters are
    // gone once it returns.
    worker_ = std::thread([&keys, settings, wait, this] {
      result_.set_value(run_google_sign_in(keys.state, settings, wait, fixed_clock));
    });
  }
  // The join comes first, because the worker uses the promises of this object and may still call
  // the opener. After result() the thread is already joined and only the opener is reset. When a
  // test leaves early on a failed assertion, this blocks until the sign-in ends by itself.
  ~SignIn() {
    if (worker_.joinable()) worker_.join();
    set_url_opener(nullptr);
  }
  // The consent address, once the listener is up.
  std::string opened() {
    // A promise gives out its future once, so this may be called once per sign-in.
    auto f = opened_.get_future();
    EXPECT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    url_ = f.get();
    // The listener's port is learned from the redirect address, so port() and browse() are of use
    // only after opened(); until then the port is 0.
    port_ = testing::port_of(testing::query_value(url_, "redirect_uri"));
    return url_;
  }
  int port() const { return port_; }
  // What the browser is shown for a request line (within the time given, when one is).
  std::string browse(const std::string& target, std::chrono::milliseconds within = {}) {
    // The sending side stays open, as a browser's would. The exchange ends when the listener
    // closes, and a connection closed without a reply reads as an empty string.
    return testing::loopback_exchange(port_, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", false, within);
  }
  // Waits for the sign-in to finish, then joins the worker so the destructor finds nothing left to
  // join. Like opened(), it works once per sign-in.
  Result<GoogleTokens> result() {
    auto r = result_.get_future().get();
    worker_.join();
    return r;
  }

 private:
  // The two promises are how the worker hands values to the test thread. The address and port
  // below are touched by the test thread alone, so they need no lock.
  std::promise<std::string> opened_;
  std::promise<Result<GoogleTokens>> result_{};
  std::thread worker_;
  std::string url_;
  int port_ = 0;
};

GoogleSettings stand_in_settings(const TestGoogle& google) {
  testing::use_google(google);
  return google_settings();
}

// Sends five requests that must not count, then the real redirect, and follows the code from the
// callback through the exchange and the reply page to the stored rows.
TEST(GoogleSignIn, StrayRequestsAreClosedUnansweredAndTheRealRedirectConnects) {
  TestGoogle google;
  KeyDb keys;
  SignIn sign_in(keys, stand_in_settings(google));
  const std::string url = sign_in.opened();
  const std::string state = testing::query_value(url, "state");
  const std::string redirect = testing::query_value(url, "redirect_uri");
  EXPECT_EQ(redirect, "http://127.0.0.1:" + std::to_string(sign_in.port()) + "/oauth/callback");

  EXPECT_EQ(testing::loopback_exchange(sign_in.port(), "", true), "");                         // an empty connection
  // The line is left unfinished and the connection open, so what ends this exchange is the 300
  // millisecond limit on the listener's side.
  EXPECT_EQ(testing::loopback_exchange(sign_in.port(), "GET /oauth/callback?code=x&st"), "");  // stalls mid-line
  EXPECT_EQ(sign_in.browse("/favicon.ico"), "");
  EXPECT_EQ(sign_in.browse("/oauth/callback?error=access_denied"), "");
  // The forged state has the length and alphabet of a real one, so it can be turned away only by
  // comparing the value.
  EXPECT_EQ(sign_in.browse("/oauth/callback?code=forged&state=" + std::string(32, '0')), "");
  EXPECT_EQ(google.log().size(), 0u);  // nothing reached Google yet

  const std::string page = sign_in.browse("/oauth/callback?code=4%2F0AbC&state=" + state);
  // rfind with position 0 tests for a prefix; the same idiom is used in the other tests here.
  EXPECT_EQ(page.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << page;
  EXPECT_NE(page.find("\r\nContent-Type: text/html\r\n"), std::string::npos) << page;
  // The 4 skips the blank line, \r\n\r\n, that separates the headers from the page.
  EXPECT_EQ(page.substr(page.find("\r\n\r\n") + 4),
            "<html><body style='font-family:system-ui;text-align:center;padding:60px'><h2>Connected!</h2>"
            "<p>You can close this tab and return to Dorvane.</p></body></html>");
  auto tokens = sign_in.result();
  ASSERT_TRUE(tokens.ok()) << tokens.error();
  EXPECT_EQ(tokens->access_token, "at-4/0AbC");
  EXPECT_EQ(tokens->refresh_token, "rt-4/0AbC");
  // The reply's lifetime is added to the clock passed in: 1000000 + 3600 = 1003600.
  EXPECT_EQ(tokens->expires_at, kNow + 3600);
  EXPECT_EQ(tokens->email, "ana@example.com");

  auto log = google.log();
  // One sign-in makes exactly two requests: the code exchange, then the user info asked with the
  // new access token.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["target"], "/token");
  const std::string form = log[0]["body"];
  // The verifier is random, so the form is compared up to it and whatever follows the prefix is
  // taken as the verifier.
  const std::string prefix = "code=4%2F0AbC&client_id=test-client.apps&client_secret=test-client-secret&redirect_uri=" +
                             percent_encode(redirect) + "&grant_type=authorization_code&code_verifier=";
  ASSERT_EQ(form.rfind(prefix, 0), 0u) << form;
  // This ties both ends of PKCE together: hashing the verifier sent in the exchange must give the
  // challenge that was in the consent address.
  EXPECT_EQ(pkce_challenge(form.substr(prefix.size())), testing::query_value(url, "code_challenge"));
  EXPECT_EQ(testing::query_value(url, "code_challenge_method"), "S256");
  EXPECT_EQ(log[1]["target"], "/oauth2/v2/userinfo");
  EXPECT_EQ(log[1]["authorization"], "Bearer at-4/0AbC");

  // All four values are protected at rest.
  for (const char* key : {"google_access_token", "google_refresh_token", "google_expires_at", "google_email"})
    EXPECT_TRUE(is_protected(keys.stored(key))) << key;
  EXPECT_EQ(keys.revealed("google_access_token"), "at-4/0AbC");
  EXPECT_EQ(keys.revealed("google_expires_at"), std::to_string(kNow + 3600));
}

// Other programs' connections, idle or stalled in their request line, are served beside the
// browser's: the redirect is answered while they are still open.
TEST(GoogleSignIn, IdleConnectionsDoNotHoldUpTheRedirect) {
  TestGoogle google;
  KeyDb keys;
  // The head limit of 30 seconds is twice the 15 allowed below. A listener that served connections
  // one at a time would sit on the first idle one and fail the test, not pass because the
  // connection expired.
  SignIn sign_in(keys, stand_in_settings(google), {std::chrono::seconds(60), std::chrono::seconds(30)});
  const std::string state = testing::query_value(sign_in.opened(), "state");
  std::vector<int> held;
  // Twelve connections are held: the six even ones send nothing, and the six odd ones stop after
  // 22 bytes, inside the query.
  for (int i = 0; i < 12; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(sign_in.port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a signal that
    // would kill the test process.
    if (i % 2 == 1) (void)!::send(fd, "GET /oauth/callback?st", 22, MSG_NOSIGNAL);
    held.push_back(fd);
  }
  const auto asked = std::chrono::steady_clock::now();
  const std::string page = sign_in.browse("/oauth/callback?code=c&state=" + state);
  const auto took = std::chrono::steady_clock::now() - asked;
  EXPECT_NE(page.find("Connected!"), std::string::npos) << page;
  EXPECT_LT(took, std::chrono::seconds(15)) << "the redirect waited for the idle connections";
  EXPECT_TRUE(sign_in.result().ok());
  // The connections are closed only after the sign-in has finished, so they were held from the
  // client's side the whole time.
  for (int fd : held) ::close(fd);
}

// A program that keeps reopening connections that never send a whole request cannot keep the
// redirect out, whether it holds fewer connections than the listener has places or more.
TEST(GoogleSignIn, ReconnectingHoldersDoNotKeepTheRedirectOut) {
  // With 16 holders nothing has to be closed first. With 200, the test waits until 200 of their
  // connections were closed, which shows places being taken over before the redirect arrives.
  struct Case {
    std::size_t holders;
    std::size_t closed;  // of their connections, before the redirect comes: with more than the
                         // places, the listener is seen taking them over
  } cases[] = {{16, 0}, {200, 200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.holders) + " holders");
    TestGoogle google;
    KeyDb keys;
    // The heads' deadline is long: only taking over their places can close the holders.
    SignIn sign_in(keys, stand_in_settings(google), {std::chrono::seconds(30), std::chrono::seconds(30)});
    const std::string state = testing::query_value(sign_in.opened(), "state");
    testing::ReconnectingHolders holders(sign_in.port(), c.holders);
    // The 20 seconds stay below the 30 of the whole sign-in; a longer wait here could outlast the
    // listener.
    ASSERT_TRUE(holders.wait_until_holding(c.closed, std::chrono::seconds(20)));
    // The time limit makes a redirect that is kept out show up as a failed expectation instead of
    // a test that hangs.
    const std::string page = sign_in.browse("/oauth/callback?code=c&state=" + state, testing::kAnswerWithin);
    EXPECT_NE(page.find("Connected!"), std::string::npos) << page;
    holders.stop();
    EXPECT_TRUE(sign_in.result().ok());
  }
}

// The token reply brings no refresh token and the user info is refused, yet the sign-in succeeds.
// The absent values come back as nullopt, while the rows from an earlier connection stay as they
// were.
TEST(GoogleSignIn, ValuesTheRepliesLackKeepTheirStoredRows) {
  TestGoogle google;
  KeyDb keys;
  keys.put("google_refresh_token", "rt-old");
  keys.put("google_email", "old@example.com");
  google.script("/token", 200, R"({"access_token":"at-2","expires_in":60,"scope":"x"})");
  google.script("/oauth2/v2/userinfo", 401, R"({"error":"unauthorized"})");
  SignIn sign_in(keys, stand_in_settings(google));
  const std::string state = testing::query_value(sign_in.opened(), "state");
  EXPECT_NE(sign_in.browse("/oauth/callback?code=c&state=" + state).find("Connected!"), std::string::npos);
  auto tokens = sign_in.result();
  ASSERT_TRUE(tokens.ok()) << tokens.error();
  EXPECT_EQ(tokens->refresh_token, std::nullopt);
  EXPECT_EQ(tokens->email, std::nullopt);
  EXPECT_EQ(keys.revealed("google_access_token"), "at-2");
  EXPECT_EQ(keys.revealed("google_refresh_token"), "rt-old");
  EXPECT_EQ(keys.revealed("google_email"), "old@example.com");
}

// In each case the page must say the sign-in failed, the same failure must come back from the
// call, and no access token may be stored. A page sent before the exchange was done would already
// say Connected.
TEST(GoogleSignIn, ConnectedIsShownOnlyAfterTheTokensAreStored) {
  struct Case {
    const char* name;
    std::string token_script;  // status and body of /token; empty: the stand-in's default
    std::string callback;      // query after "?", with STATE for the sign-in's state
    std::string error;
    // Whether the sign-in gets as far as the exchange. A denial or a missing code is settled from
    // the callback alone.
    bool token_requested;
  } cases[] = {
      {"refused exchange", "400 {\"error\":\"invalid_grant\"}", "code=c1&state=STATE",
       "Token exchange failed: HTTP 400: invalid_grant", true},
      {"unreadable token reply", "200 {\"token\":1}", "code=c1&state=STATE",
       "Token parse: error decoding response body", true},
      {"denied", "", "error=access_denied&state=STATE", "User denied access", false},
      {"no code", "", "state=STATE", "No authorization code in callback", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestGoogle google;
    KeyDb keys;
    if (!c.token_script.empty()) {
      // The script is split at its first space: "400 {...}" gives status 400, and the rest is the
      // body, which may contain spaces itself.
      auto space = c.token_script.find(' ');
      google.script("/token", std::stoi(c.token_script.substr(0, space)), c.token_script.substr(space + 1));
    }
    SignIn sign_in(keys, stand_in_settings(google));
    const std::string state = testing::query_value(sign_in.opened(), "state");
    std::string query = c.callback;
    // The search is case-sensitive, so it skips the parameter name "state" and replaces the
    // uppercase placeholder after it.
    query.replace(query.find("STATE"), 5, state);
    const std::string page = sign_in.browse("/oauth/callback?" + query);
    EXPECT_NE(page.find("Sign-in failed"), std::string::npos) << page;
    EXPECT_EQ(page.find("Connected!"), std::string::npos);
    auto tokens = sign_in.result();
    ASSERT_FALSE(tokens.ok());
    EXPECT_EQ(tokens.error(), c.error);
    // A failed exchange leaves one request in the log, so the user info is not asked for without a
    // token.
    EXPECT_EQ(google.log().size(), c.token_requested ? 1u : 0u);
    EXPECT_EQ(keys.stored("google_access_token"), "<no row>");
  }
}

TEST(GoogleSignIn, UnusableSettingsAndTakenPortsOpenNoBrowser) {
  TestGoogle google;
  KeyDb keys;
  GoogleSettings settings = stand_in_settings(google);
  // The sign-ins here run on the test's own thread, so a plain flag is enough to tell whether the
  // browser was asked.
  bool opened = false;
  set_url_opener([&](const std::string&) -> Status {
    opened = true;
    return {};
  });

  int taken = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // The port is left at 0, so the system picks a free one, and getsockname() reads it back. The
  // socket stays bound and listening while the sign-in tries the same port.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(taken, 1), 0);
  socklen_t len = sizeof addr;
  getsockname(taken, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string port = std::to_string(ntohs(addr.sin_port));

  GoogleSettings on_taken = settings;
  on_taken.listen_address = "127.0.0.1:" + port;
  auto r = run_google_sign_in(keys.state, on_taken, {}, fixed_clock);
  ASSERT_FALSE(r.ok());
  // Only the start is compared, because the system's own reason follows the colon.
  EXPECT_EQ(r.error().rfind("Failed to bind port " + port + ": ", 0), 0u) << r.error();
  ::close(taken);

  GoogleSettings no_client = settings;
  no_client.client_id = "";
  r = run_google_sign_in(keys.state, no_client, {}, fixed_clock);
  EXPECT_EQ(r.error(), kGoogleNotConfigured);

  GoogleSettings plain = settings;
  plain.auth_base_url = "http://accounts.example.com";
  r = run_google_sign_in(keys.state, plain, {}, fixed_clock);
  EXPECT_EQ(r.error(), "Google address refused: https required for url (http://accounts.example.com)");
  // One check covers the three refusals above: each must come before the opener is called.
  EXPECT_FALSE(opened);

  // Nobody comes back: the wait ends at its limit, with the browser asked once.
  r = run_google_sign_in(keys.state, settings, {std::chrono::milliseconds(100), std::chrono::milliseconds(50)},
                         fixed_clock);
  // The text is fixed and names five minutes even though the limit passed here is 100
  // milliseconds.
  EXPECT_EQ(r.error(), "OAuth timeout — no response within 5 minutes");
  EXPECT_TRUE(opened);
  // The opener refers to a local flag, so it has to be removed before the test returns.
  set_url_opener(nullptr);
}

// A token is served while more than 60 seconds remain: at 61 it is reused, at exactly 60 it is
// refreshed. An expiry that is no whole number, has a leading space or overflows 64 bits leads to
// a refresh and not to an error, while a leading plus is accepted.
TEST(GoogleToken, TheStoredTokenServesUntilSixtySecondsAreLeft) {
  struct Case {
    std::string expiry;
    bool refreshes;
  } cases[] = {{std::to_string(kNow + 61), false},
               {std::to_string(kNow + 60), true},
               {std::to_string(kNow), true},
               {"+" + std::to_string(kNow + 3600), false},
               {"-5", true},
               {"abc", true},
               {"", true},
               {" " + std::to_string(kNow + 3600), true},
               {"12.5", true},
               {"99999999999999999999", true},
               {"+", true}};
  TestGoogle google;
  testing::use_google(google);
  for (const auto& c : cases) {
    SCOPED_TRACE("expiry '" + c.expiry + "'");
    google.clear();
    KeyDb keys;
    keys.put("google_access_token", "at-old");
    keys.put("google_refresh_token", "rt-1");
    keys.put("google_expires_at", c.expiry);
    keys.put("google_email", "ana@example.com");
    auto token = get_google_access_token(keys.state, fixed_clock);
    ASSERT_TRUE(token.ok()) << token.error();
    EXPECT_EQ(*token, c.refreshes ? "at-refreshed-1" : "at-old");
    EXPECT_EQ(google.log().size(), c.refreshes ? 1u : 0u);
    // The remaining checks concern what a refresh sends and stores.
    if (!c.refreshes) continue;
    EXPECT_EQ(
        google.log()[0]["body"],
        "refresh_token=rt-1&client_id=test-client.apps&client_secret=test-client-secret&grant_type=refresh_token");
    EXPECT_EQ(keys.revealed("google_access_token"), "at-refreshed-1");
    EXPECT_EQ(keys.revealed("google_expires_at"), std::to_string(kNow + 3600));
    // A refresh replaces the access token and its expiry; the refresh token and the email must
    // survive it.
    EXPECT_EQ(keys.revealed("google_refresh_token"), "rt-1");
    EXPECT_EQ(keys.revealed("google_email"), "ana@example.com");
  }
}

// The cases follow the order of the checks: access token, expiry, refresh token, then the request
// itself. A missing expiry row is an error, unlike an unreadable one, which leads to a refresh.
TEST(GoogleToken, EachMissingPieceHasItsOwnText) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> rows;
    std::string token_script;  // "STATUS DROP BODY"
    std::string error;
  } cases[] = {
      {"nothing stored", {{"google_refresh_token", "rt"}}, "", "Google not connected"},
      {"no expiry", {{"google_access_token", "at"}, {"google_refresh_token", "rt"}}, "", "No expiry stored"},
      {"no refresh token",
       {{"google_access_token", "at"}, {"google_expires_at", "0"}},
       "",
       "No refresh token stored. Re-connect Google account."},
      {"refused refresh",
       {{"google_access_token", "at"}, {"google_expires_at", "0"}, {"google_refresh_token", "rt"}},
       "400 0 {\"error\":\"invalid_grant\",\"access\":\"x\"}",
       "Refresh parse: error decoding response body"},
      {"dropped refresh",
       {{"google_access_token", "at"}, {"google_expires_at", "0"}, {"google_refresh_token", "rt"}},
       "200 1 {}",
       "Refresh network error: error sending request for url ("},
  };
  TestGoogle google;
  testing::use_google(google);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    google.clear();
    KeyDb keys;
    for (const auto& [k, v] : c.rows) keys.put(k, v);
    if (!c.token_script.empty()) {
      std::istringstream in(c.token_script);
      int status = 0, drop = 0;
      std::string body;
      in >> status >> drop >> body;
      google.script("/token", status, body, 0, drop != 0);
    }
    auto token = get_google_access_token(keys.state, fixed_clock);
    ASSERT_FALSE(token.ok());
    // The comparison covers the expected length only, since the network error goes on with the
    // address that was called.
    EXPECT_EQ(token.error().substr(0, c.error.size()), c.error);
    for (const auto& [k, v] : c.rows) EXPECT_EQ(keys.revealed(k), v) << k;  // nothing rewritten
  }
}

// The stored rows change while a refresh is waiting for its reply. The late token must neither
// overwrite them nor reach the caller.
TEST(GoogleToken, ARefreshThatEndsAfterADisconnectOrANewSignInIsNotWrittenBack) {
  for (bool new_sign_in : {false, true}) {
    SCOPED_TRACE(new_sign_in ? "new sign-in" : "disconnect");
    TestGoogle google;
    testing::use_google(google);
    // The delay of 500 holds the reply back, which leaves time to change the rows while the
    // request is under way.
    google.script("/token", 200, R"({"access_token":"at-late","expires_in":3600})", 500);
    KeyDb keys;
    keys.put("google_access_token", "at-old");
    keys.put("google_expires_at", "0");
    keys.put("google_refresh_token", "rt-old");
    StateRegistry registry;
    registry.manage(keys.state);

    // launch::async forces a thread of its own; a deferred call would not start until get() and
    // the request would never show in the log.
    auto pending = std::async(std::launch::async, [&] { return get_google_access_token(keys.state, fixed_clock); });
    // Polls for up to 5 seconds (500 times 10 ms). Once the request is logged, the refresh has
    // already read the old rows, so the change below falls in the middle of it.
    for (int i = 0; i < 500 && google.log().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(google.log().empty());
    if (new_sign_in) {
      // A new sign-in is imitated by writing its rows directly.
      keys.put("google_access_token", "at-new");
      keys.put("google_refresh_token", "rt-new");
      keys.put("google_expires_at", std::to_string(kNow + 3600));
    } else {
      ASSERT_TRUE(run_command("google_auth_disconnect", {}, registry).ok);
    }
    auto token = pending.get();
    if (new_sign_in) {
      ASSERT_TRUE(token.ok()) << token.error();
      // The caller is given the token of the new sign-in, not at-late from the reply.
      EXPECT_EQ(*token, "at-new");
      EXPECT_EQ(keys.revealed("google_access_token"), "at-new");
      EXPECT_EQ(keys.revealed("google_expires_at"), std::to_string(kNow + 3600));
    } else {
      // With the rows gone, the late refresh reports the same error as a database that was never
      // connected.
      EXPECT_EQ(token.error(), "Google not connected");
      EXPECT_EQ(keys.stored("google_access_token"), "<no row>");
      EXPECT_EQ(keys.stored("google_expires_at"), "<no row>");
    }
  }
}

// Walks one database through empty, connected, connected with an email and disconnected, reading
// the status after each step.
TEST(GoogleAuthCommands, StatusReadsTheRowsAndDisconnectForgetsThem) {
  KeyDb keys;
  StateRegistry registry;
  registry.manage(keys.state);
  auto status = [&] { return run_command("google_auth_status", {}, registry).text; };
  EXPECT_EQ(status(), R"({"connected":false,"email":null})");
  // Only the row counts: the token is not opened (an expired or unreadable one is still there).
  ASSERT_TRUE(
      execute(keys.state.db->conn, "INSERT INTO relay_config (key, value) VALUES ('google_access_token', 'x')").ok());
  EXPECT_EQ(status(), R"({"connected":true,"email":null})");
  keys.put("google_email", "ana@example.com");
  EXPECT_EQ(status(), R"({"connected":true,"email":"ana@example.com"})");
  auto gone = run_command("google_auth_disconnect", {}, registry);
  EXPECT_TRUE(gone.ok);
  EXPECT_EQ(gone.text, "null");
  EXPECT_EQ(status(), R"({"connected":false,"email":null})");
  // Disconnecting with nothing stored is no error and gives the same answer.
  EXPECT_EQ(run_command("google_auth_disconnect", {}, registry).text, "null");

  // An argument the command does not know is passed over and does not make it fail.
  auto url = run_command("google_auth_url", {{"ignored", 1}}, registry);
  ASSERT_TRUE(url.ok);
  EXPECT_NE(url.text.find("/o/oauth2/v2/auth?client_id="), std::string::npos);
}

}  // namespace
}  // namespace dorvane
