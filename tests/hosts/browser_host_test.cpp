// The browser host (dorvane --browser) as a child process, driven over HTTP like a browser would.
#include <gtest/gtest.h>
#include <httplib.h>
#include "build_settings.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "hosts/page_seal.h"
#include "support/child_process.h"
#include "support/reconnecting_holders.h"
#include "support/temp_dir.h"

namespace dorvane {
namespace {

using nlohmann::json;
using testing::ChildProcess;
using testing::TempDir;
namespace fs = std::filesystem;

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class BrowserHost : public ::testing::Test {
 protected:
  void start(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{DORVANE_BINARY, "--browser"};
    args.insert(args.end(), extra.begin(), extra.end());
    host_ = std::make_unique<ChildProcess>(
        args, std::map<std::string, std::string>{{"XDG_DATA_HOME", home_.path().string()},
                                                 {"DORVANE_RELAY_BASE_URL", "https://relay.example.com"}});
    auto first = host_->read_line();
    ASSERT_TRUE(first) << host_->stderr_text();
    std::smatch m;
    ASSERT_TRUE(
        std::regex_match(*first, m, std::regex(R"(http://127\.0\.0\.1:(\d+)(/__dorvane/open\?token=[0-9a-f]{64}))")))
        << *first;
    port_ = std::stoi(m[1]);
    open_path_ = m[2];
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    // The first call waits for the set-up step, which a loaded machine can take seconds over.
    client_->set_read_timeout(std::chrono::seconds(60));
  }

  void TearDown() override {
    if (host_) {
      host_->terminate();
      EXPECT_EQ(host_->wait(), 0) << host_->stderr_text();
    }
  }

  std::string host_header() const { return "127.0.0.1:" + std::to_string(port_); }

  // What the page does: the one-time address for the cookie, then an ask for its tab's key.
  void sign_in() {
    auto res = client_->Get(open_path_.c_str());
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 303);
    ASSERT_EQ(res->get_header_value("Location"), "/");
    std::string set = res->get_header_value("Set-Cookie");
    cookie_ = set.substr(0, set.find(';'));
    page_ = new_tab();
  }

  // One tab of the browser: its id, key and the count of its calls.
  struct Tab {
    std::string id;
    std::string key;
    SealingKey sealing{};
    uint64_t counter = 0;
  };

  // What a newly loaded tab does: ask for a key of its own.
  Tab new_tab() {
    Tab tab;
    auto res = ask_key(bridge_headers());
    EXPECT_TRUE(res);
    if (!res) return tab;
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
    json body = json::parse(res->body, nullptr, false);
    EXPECT_TRUE(body.is_object() && body.size() == 2 && body["tab"].is_string() && body["key"].is_string())
        << res->body;
    if (!body.is_object() || !body["tab"].is_string() || !body["key"].is_string()) return tab;
    tab.id = body["tab"];
    EXPECT_TRUE(std::regex_match(tab.id, std::regex("[0-9a-f]{32}"))) << tab.id;
    take_key(tab, body["key"]);
    return tab;
  }

  static void take_key(Tab& tab, const std::string& key) {
    EXPECT_TRUE(std::regex_match(key, std::regex("[0-9a-f]{64}"))) << key;
    tab.key = key;
    auto sealing = page_sealing_key(key);
    EXPECT_TRUE(sealing) << sealing.error();
    if (sealing) tab.sealing = *sealing;
    tab.counter = 0;
  }

  httplib::Result ask_key(httplib::Headers headers) { return client_->Post("/__dorvane/key", headers, "", ""); }

  httplib::Result post_call(const std::string& body, httplib::Headers headers) {
    return client_->Post("/__dorvane/call", headers, body, "application/json");
  }

  httplib::Headers bridge_headers() const { return {{"Cookie", cookie_}, {"X-Dorvane-Bridge", "1"}}; }

  // A call body as the tab sends it, under the given counter (its next one by default).
  static std::string sealed_body_of(Tab& tab, const std::string& text, std::optional<uint64_t> counter = std::nullopt,
                                    PageSealPart part = PageSealPart::call) {
    uint64_t n = counter ? *counter : ++tab.counter;
    auto sealed = seal_page_text(tab.sealing, part, n, text);
    EXPECT_TRUE(sealed) << sealed.error();
    return json{{"tab", tab.id}, {"counter", n}, {"sealed", sealed ? *sealed : ""}}.dump();
  }
  std::string sealed_body(const std::string& text, std::optional<uint64_t> counter = std::nullopt,
                          PageSealPart part = PageSealPart::call) {
    return sealed_body_of(page_, text, counter, part);
  }
  static std::string call_text(const std::string& cmd, const json& args = json::object()) {
    return json{{"cmd", cmd}, {"args", args}}.dump();
  }

  // The answer text inside a sealed answer to the tab's call with this counter.
  static std::string opened_answer_of(const Tab& tab, const httplib::Result& res, uint64_t counter) {
    if (!res || res->status != 200) return "";
    json body = json::parse(res->body, nullptr, false);
    EXPECT_TRUE(body.is_object() && body.size() == 1 && body["sealed"].is_string()) << res->body;
    if (!body.is_object() || !body["sealed"].is_string()) return "";
    auto text = open_page_text(tab.sealing, PageSealPart::answer, counter, body["sealed"].get<std::string>());
    EXPECT_TRUE(text) << text.error();
    return text ? *text : "";
  }
  std::string opened_answer(const httplib::Result& res, uint64_t counter) {
    return opened_answer_of(page_, res, counter);
  }

  json call_as(Tab& tab, const std::string& cmd, json args = json::object()) {
    auto res = post_call(sealed_body_of(tab, call_text(cmd, args)), bridge_headers());
    EXPECT_TRUE(res);
    if (!res) return nullptr;
    EXPECT_EQ(res->status, 200);
    EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin"));
    return json::parse(opened_answer_of(tab, res, tab.counter), nullptr, false);
  }
  json call(const std::string& cmd, json args = json::object()) { return call_as(page_, cmd, args); }

  TempDir home_;
  TempDir files_;
  std::unique_ptr<ChildProcess> host_;
  std::unique_ptr<httplib::Client> client_;
  int port_ = 0;
  std::string open_path_;
  std::string cookie_;
  Tab page_;
};

TEST_F(BrowserHost, TheOneTimeAddressSetsAStrictCookieAndNothingWorksWithoutIt) {
  start();
  for (const char* path : {"/", "/index.html", "/dorvane-config.js", "/__dorvane/open?token=0000"}) {
    auto res = client_->Get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403) << path;
  }
  auto no_cookie = post_call(R"({"cmd":"check_has_user","args":{}})", {{"X-Dorvane-Bridge", "1"}});
  ASSERT_TRUE(no_cookie);
  EXPECT_EQ(no_cookie->status, 403);
  auto no_cookie_key = ask_key({{"X-Dorvane-Bridge", "1"}});
  ASSERT_TRUE(no_cookie_key);
  EXPECT_EQ(no_cookie_key->status, 403);

  auto opened = client_->Get(open_path_.c_str());
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->status, 303);
  // Addresses land in the browser's history: the key is in none of them.
  EXPECT_EQ(opened->get_header_value("Location"), "/");
  std::string cookie = opened->get_header_value("Set-Cookie");
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);

  auto again = client_->Get(open_path_.c_str());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 403);  // the token worked once
  // Opened again by a browser that holds the cookie (a bookmark of the address): to the application.
  auto bookmarked = client_->Get(open_path_.c_str(), {{"Cookie", cookie.substr(0, cookie.find(';'))}});
  ASSERT_TRUE(bookmarked);
  EXPECT_EQ(bookmarked->status, 303);
  EXPECT_EQ(bookmarked->get_header_value("Location"), "/");
  EXPECT_FALSE(bookmarked->has_header("Set-Cookie"));

  auto forged = client_->Get("/", {{"Cookie", "dorvane_session=" + std::string(64, 'a')}});
  ASSERT_TRUE(forged);
  EXPECT_EQ(forged->status, 403);
}

TEST_F(BrowserHost, EachTabGetsAKeyOfItsOwnAndNoOtherPageGetsOne) {
  start();
  auto opened = client_->Get(open_path_.c_str());
  ASSERT_TRUE(opened);
  std::string set = opened->get_header_value("Set-Cookie");
  cookie_ = set.substr(0, set.find(';'));
  Tab first = new_tab();
  EXPECT_EQ(call_as(first, "check_has_user"), json({{"ok", true}, {"value", false}}));

  // What another page or program can send: refused, and no tab is the worse for it. (A page on
  // another port of 127.0.0.1 has the cookie, but cannot send the header without a preflight.)
  struct Case {
    const char* what;
    httplib::Headers headers;
  } refused[] = {
      {"no bridge header", {{"Cookie", cookie_}}},
      {"no cookie", {{"X-Dorvane-Bridge", "1"}}},
      {"a foreign origin", {{"Cookie", cookie_}, {"X-Dorvane-Bridge", "1"}, {"Origin", "http://127.0.0.1:1"}}},
      {"a fetch from another port", {{"Cookie", cookie_}, {"X-Dorvane-Bridge", "1"}, {"Sec-Fetch-Site", "same-site"}}},
      {"a fetch from another site", {{"Cookie", cookie_}, {"X-Dorvane-Bridge", "1"}, {"Sec-Fetch-Site", "cross-site"}}},
      {"another cookie", {{"Cookie", "dorvane_session=" + std::string(64, 'a')}, {"X-Dorvane-Bridge", "1"}}},
      {"another host name",
       {{"Cookie", cookie_}, {"X-Dorvane-Bridge", "1"}, {"Host", "evil.example:" + std::to_string(port_)}}},
  };
  for (const auto& c : refused) {
    auto res = ask_key(c.headers);
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, 403) << c.what;
    EXPECT_EQ(res->body, "Forbidden\n") << c.what;
  }

  // A second tab, a duplicated one, one opened by another page: each asks, and gets its own key.
  Tab second = new_tab(), third = new_tab();
  EXPECT_EQ((std::set<std::string>{first.id, second.id, third.id}).size(), 3u);
  EXPECT_EQ((std::set<std::string>{first.key, second.key, third.key}).size(), 3u);
  // Their calls interleave, each tab counting under its own key, and every one is answered.
  for (int round = 0; round < 2; ++round) {
    for (Tab* tab : {&second, &first, &third}) {
      EXPECT_EQ(call_as(*tab, "check_has_user"), json({{"ok", true}, {"value", false}})) << round;
    }
  }
  EXPECT_EQ(second.counter, 2u);

  // A tab's call is opened with the key of the tab it names, and only of a tab this run gave one.
  Tab posing = second;
  posing.id = first.id;
  Tab unknown = second;
  unknown.id = std::string(32, '0');
  for (Tab* tab : {&posing, &unknown}) {
    auto res = post_call(sealed_body_of(*tab, call_text("check_has_user")), bridge_headers());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403) << tab->id;
  }
  auto page = client_->Get("/", {{"Cookie", cookie_}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(call_as(first, "check_has_user"), json({{"ok", true}, {"value", false}}));
}

TEST_F(BrowserHost, ServesTheEmbeddedBuildAndTheConfigScriptUnderThePolicy) {
  start();
  sign_in();
  httplib::Headers with_cookie{{"Cookie", cookie_}};
  std::string index = read_text(fs::path(DORVANE_WEB_DIST_DIR) / "index.html");
  for (const char* path : {"/", "/settings/", "/contacts/abc"}) {
    auto res = client_->Get(path, with_cookie);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << path;
    EXPECT_EQ(res->body, index) << path;
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
    std::string policy = res->get_header_value("Content-Security-Policy");
    EXPECT_NE(policy.find("script-src 'self';"), std::string::npos) << policy;
    // The relay is set, yet the page may connect only to its own host.
    EXPECT_NE(policy.find("connect-src 'self';"), std::string::npos) << policy;
  }
  auto config = client_->Get("/dorvane-config.js", with_cookie);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->body,
            "window.__DORVANE_CONFIG__ = {\"relayBaseUrl\": \"https://relay.example.com\", \"bridge\": \"http\", "
            "\"version\": \"" DORVANE_VERSION "\"};\n");
  EXPECT_FALSE(config->get_header_value("Content-Security-Policy").empty());
  // The cookie reaches every port of 127.0.0.1: a page on another one may not load the script.
  EXPECT_EQ(config->get_header_value("Cross-Origin-Resource-Policy"), "same-origin");
  for (const auto& entry : fs::recursive_directory_iterator(DORVANE_WEB_DIST_DIR)) {
    if (!entry.is_regular_file()) continue;
    std::string path = "/" + fs::relative(entry.path(), DORVANE_WEB_DIST_DIR).generic_string();
    auto res = client_->Get(path.c_str(), with_cookie);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->body, read_text(entry.path())) << path;
  }
}

TEST_F(BrowserHost, TheBridgeRefusesCallsThatDoNotComeFromThePage) {
  start();
  sign_in();
  const std::string ok_text = call_text("check_has_user");
  auto other_key = page_sealing_key(std::string(64, '7'));
  ASSERT_TRUE(other_key);
  auto sealed_with = [&](const SealingKey& key, PageSealPart part, uint64_t label, uint64_t counter) {
    auto sealed = seal_page_text(key, part, label, ok_text);
    EXPECT_TRUE(sealed);
    return json{{"tab", page_.id}, {"counter", counter}, {"sealed", sealed ? *sealed : ""}}.dump();
  };
  struct Case {
    const char* what;
    httplib::Headers headers;
    std::string body;
  } cases[] = {
      {"no bridge header", {{"Cookie", cookie_}}, sealed_body(ok_text)},
      {"another bridge header value", {{"Cookie", cookie_}, {"X-Dorvane-Bridge", "yes"}}, sealed_body(ok_text)},
      {"another host name",
       {{"Cookie", cookie_}, {"X-Dorvane-Bridge", "1"}, {"Host", "evil.example:" + std::to_string(port_)}},
       sealed_body(ok_text)},
      {"the host without its port",
       {{"Cookie", cookie_}, {"X-Dorvane-Bridge", "1"}, {"Host", "127.0.0.1"}},
       sealed_body(ok_text)},
      {"a foreign origin",
       {{"Cookie", cookie_}, {"X-Dorvane-Bridge", "1"}, {"Origin", "https://evil.example"}},
       sealed_body(ok_text)},
      {"an opaque origin", {{"Cookie", cookie_}, {"X-Dorvane-Bridge", "1"}, {"Origin", "null"}}, sealed_body(ok_text)},
      {"the origin on another port",
       {{"Cookie", cookie_}, {"X-Dorvane-Bridge", "1"}, {"Origin", "http://127.0.0.1:1"}},
       sealed_body(ok_text)},
      {"a fetch from another port",
       {{"Cookie", cookie_}, {"X-Dorvane-Bridge", "1"}, {"Sec-Fetch-Site", "same-site"}},
       sealed_body(ok_text)},
      // What a page on another loopback port has: the browser sends it the cookie, never the key.
      {"the cookie with an unsealed call", bridge_headers(), ok_text},
      {"the cookie with the key itself and an unsealed call",
       {{"Cookie", cookie_}, {"X-Dorvane-Bridge", "1"}, {"X-Dorvane-Key", page_.key}},
       ok_text},
      {"a call sealed under another key", bridge_headers(), sealed_with(*other_key, PageSealPart::call, 900, 900)},
      {"a call sealed for another counter", bridge_headers(), sealed_with(page_.sealing, PageSealPart::call, 901, 902)},
      {"an answer sent back as a call", bridge_headers(), sealed_with(page_.sealing, PageSealPart::answer, 903, 903)},
      {"a counter of 0", bridge_headers(), sealed_with(page_.sealing, PageSealPart::call, 0, 0)},
      {"the sealed call with more fields", bridge_headers(),
       json{{"tab", page_.id},
            {"counter", 904},
            {"sealed", json::parse(sealed_body(ok_text, 904))["sealed"]},
            {"cmd", "x"}}
           .dump()},
      {"the sealed call without its tab", bridge_headers(),
       json{{"counter", 905}, {"sealed", json::parse(sealed_body(ok_text, 905))["sealed"]}}.dump()},
      {"a sealed call without the cookie", {{"X-Dorvane-Bridge", "1"}}, sealed_body(ok_text)},
      {"the key as the cookie",
       {{"Cookie", "dorvane_session=" + page_.key}, {"X-Dorvane-Bridge", "1"}},
       sealed_body(ok_text)},
  };
  for (const auto& c : cases) {
    auto res = post_call(c.body, c.headers);
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, 403) << c.what;
    EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin")) << c.what;
  }
  auto form = client_->Post("/__dorvane/call", bridge_headers(), sealed_body(ok_text), "text/plain");
  ASSERT_TRUE(form);
  EXPECT_EQ(form->status, 403);
  auto large = post_call(std::string(2 << 20, ' ') + sealed_body(ok_text), bridge_headers());
  ASSERT_TRUE(large);
  EXPECT_TRUE(large->status == 413 || large->status == 403) << large->status;

  httplib::Headers same_origin = bridge_headers();
  same_origin.emplace("Origin", "http://" + host_header());
  same_origin.emplace("Sec-Fetch-Site", "same-origin");
  auto accepted = post_call(sealed_body(ok_text), same_origin);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->status, 200);
  EXPECT_EQ(opened_answer(accepted, page_.counter), R"({"ok":true,"value":false})");
  EXPECT_EQ(accepted->body.find("false"), std::string::npos) << "the answer goes out sealed: " << accepted->body;

  // Each counter is taken once, the very same bytes as well; calls on their own connections may
  // arrive out of order, so an unseen counter a little below the highest still goes through.
  std::map<uint64_t, std::string> sent;
  struct Step {
    const char* what;
    uint64_t counter;
    int status;
  } steps[] = {
      {"a fresh counter", 2000, 200},
      {"the same call again", 2000, 403},
      {"an unseen lower counter", 1990, 200},
      {"that call again", 1990, 403},
      {"a counter taken before the jump", page_.counter, 403},
      {"a jump ahead", 5000, 200},
      {"an unseen counter the window has left", 5000 - kPageCounterWindow, 403},
      {"the lowest unseen counter in the window", 5001 - kPageCounterWindow, 200},
  };
  for (const auto& step : steps) {
    auto& body = sent[step.counter];
    if (body.empty()) body = sealed_body(ok_text, step.counter);
    auto res = post_call(body, bridge_headers());
    ASSERT_TRUE(res) << step.what;
    EXPECT_EQ(res->status, step.status) << step.what;
    if (step.status == 200) {
      EXPECT_EQ(opened_answer(res, step.counter), R"({"ok":true,"value":false})") << step.what;
    }
  }
}

TEST_F(BrowserHost, CallsReachTheDispatcherAndThePlugInsAnswerFromTheCommandLine) {
  fs::path picked = files_.path() / "people.csv";
  std::ofstream(picked) << "first_name,last_name\nAda,Lovelace\n";
  fs::path other = files_.path() / "other.csv";
  std::ofstream(other) << "first_name\nBob\n";
  fs::path urls = files_.path() / "opened.txt";
  start({"--dialog-file", picked.string(), "--opened-urls", urls.string()});
  sign_in();

  // The first call goes out at once: it waits for the set-up step instead of failing.
  EXPECT_EQ(call("check_has_user"), json({{"ok", true}, {"value", false}}));
  // Until the tab signs in, only the sign-in side's commands run.
  EXPECT_EQ(call("csv_preview", {{"filePath", picked.string()}}),
            json({{"ok", false}, {"error", "Signed out: sign in again to go on"}}));
  ASSERT_EQ(call("signup", {{"username", "ann"}, {"password", "correct horse battery"}, {"displayName", "Ann"}})["ok"],
            true);
  EXPECT_EQ(call("x"), json({{"ok", false}, {"error", "Command x not found"}}));
  EXPECT_EQ(call("plugin:fs|read_file"),
            json({{"ok", false}, {"error", "Command plugin:fs|read_file not allowed by ACL"}}));

  // Only what the dialog answered may be read.
  EXPECT_EQ(call("csv_preview", {{"filePath", picked.string()}})["ok"], false);
  EXPECT_EQ(call("plugin:dialog|open", {{"options", {{"multiple", false}}}}),
            json({{"ok", true}, {"value", picked.string()}}));
  json preview = call("csv_preview", {{"filePath", picked.string()}});
  EXPECT_EQ(preview["ok"], true) << preview;
  EXPECT_EQ(call("csv_preview", {{"filePath", other.string()}})["ok"], false);

  EXPECT_EQ(call("plugin:opener|open_url", {{"url", "https://example.com/a b"}})["ok"], false);
  EXPECT_EQ(call("plugin:opener|open_url", {{"url", "https://example.com/docs"}}),
            json({{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(call("plugin:opener|open_url", {{"url", "tel:+1-555-0100"}, {"with", nullptr}})["ok"], true);
  EXPECT_EQ(read_text(urls), "https://example.com/docs\ntel:+1-555-0100\n");
}

// A raw connection to the host, for what no well-behaved client sends.
class RawConnection {
 public:
  explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawConnection() { ::close(fd_); }
  bool connected() const { return connected_; }
  // False once the host has closed its side (or stopped reading).
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // Everything the host writes until it closes the connection, or until the time is up.
  std::string read_until_closed(std::chrono::milliseconds limit, bool* closed = nullptr) {
    std::string out;
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[4096];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        if (closed) *closed = true;
        break;
      }
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }

 private:
  int fd_;
  bool connected_ = false;
};

TEST_F(BrowserHost, ClientsAreBoundedBeforeAndWhileTheirRequestsAreRead) {
  fs::path urls = files_.path() / "opened.txt";
  start({"--opened-urls", urls.string()});
  sign_in();
  using namespace std::chrono;
  const std::string head =
      "POST /__dorvane/call HTTP/1.1\r\nHost: " + host_header() + "\r\nCookie: " + cookie_ +
      "\r\nX-Dorvane-Bridge: 1\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
  auto chunk = [](const std::string& data) {
    std::ostringstream out;
    out << std::hex << data.size() << "\r\n" << data << "\r\n";
    return out.str();
  };
  // A chunked body is held to the same 1 MiB: over it, 413 and nothing dispatched.
  struct Case {
    const char* what;
    std::string url;
    std::size_t padding;
    std::string status;
  } bodies[] = {{"a small chunked call", "https://example.com/small", 10, "HTTP/1.1 200"},
                {"a chunked call over 1 MiB", "https://example.com/large", 2u << 20, "HTTP/1.1 413"}};
  for (const auto& c : bodies) {
    RawConnection raw(port_);
    ASSERT_TRUE(raw.connected());
    const std::string body = sealed_body(R"({"cmd":"plugin:opener|open_url","args":{"url":")" + c.url +
                                         R"("},"pad":")" + std::string(c.padding, 'a') + "\"}");
    std::thread sender([&] {
      if (!raw.send(head)) return;
      for (std::size_t sent = 0; sent < body.size(); sent += 64 * 1024)
        if (!raw.send(chunk(body.substr(sent, 64 * 1024)))) return;
      raw.send("0\r\n\r\n");
    });
    std::string reply = raw.read_until_closed(seconds(30));
    sender.join();
    EXPECT_EQ(reply.substr(0, c.status.size()), c.status) << c.what << ": " << reply.substr(0, 200);
  }
  EXPECT_EQ(read_text(urls), "https://example.com/small\n");

  // Heads over a cap end with 431, at once, however many bytes one write brings; the size counts
  // to the byte (a head of exactly 16 KiB is read).
  const std::string get = "GET / HTTP/1.1\r\nHost: " + host_header() + "\r\nCookie: " + cookie_ + "\r\n";
  std::string many_lines, long_line = "X-Long: " + std::string(64 * 1024, 'a') + "\r\n";
  for (int i = 0; i < 5000; ++i) many_lines += "X-" + std::to_string(i) + ": a\r\n";
  // A head of `size` bytes in all: the request line and cookie, padding lines of about 4,000 bytes
  // (httplib's own cap on a line stays out of the way), the empty line.
  auto head_of = [&](std::size_t size) {
    std::string head = get + "Connection: close\r\n";
    for (std::size_t left = size - head.size() - 2; left > 0;) {
      std::size_t line = left > 4007 ? 4000 : left;
      head += "X-P: " + std::string(line - 7, 'a') + "\r\n";
      left -= line;
    }
    return head + "\r\n";
  };
  ASSERT_EQ(head_of(18'062).size(), 18'062u);
  struct Head {
    const char* what;
    std::string bytes;
    std::string status;
  } heads[] = {{"5000 lines", get + many_lines + "\r\n", "HTTP/1.1 431"},
               {"a line of 64 KiB", get + long_line + "\r\n", "HTTP/1.1 431"},
               {"18,062 bytes", head_of(18'062), "HTTP/1.1 431"},
               {"16 KiB and a byte", head_of(16 * 1024 + 1), "HTTP/1.1 431"},
               {"16 KiB", head_of(16 * 1024), "HTTP/1.1 200"}};
  for (const auto& h : heads) {
    RawConnection raw(port_);
    raw.send(h.bytes);  // one write
    bool closed = false;
    std::string reply = raw.read_until_closed(seconds(10), &closed);
    EXPECT_EQ(reply.substr(0, h.status.size()), h.status) << h.what << ": " << reply.substr(0, 200);
    if (h.status == "HTTP/1.1 431") {
      EXPECT_TRUE(closed) << h.what;
    }
  }

  // 100 clients without the cookie, idle or sending their head a byte at a time, hold up nobody,
  // and each is cut off once the head's deadline has passed.
  std::vector<std::unique_ptr<RawConnection>> idle, slow;
  for (int i = 0; i < 50; ++i) {
    idle.push_back(std::make_unique<RawConnection>(port_));
    slow.push_back(std::make_unique<RawConnection>(port_));
  }
  std::atomic<bool> dripping{true};
  std::thread dripper([&] {
    const std::string text = "GET / HTTP/1.1\r\nX-Slow: " + std::string(4096, 'a');
    for (std::size_t i = 0; dripping && i < text.size(); ++i) {
      for (auto& s : slow) s->send(text.substr(i, 1));
      std::this_thread::sleep_for(milliseconds(100));
    }
  });
  std::this_thread::sleep_for(milliseconds(300));
  auto asked = steady_clock::now();
  auto page = client_->Get("/", {{"Cookie", cookie_}});
  auto took = duration_cast<milliseconds>(steady_clock::now() - asked);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_LT(took.count(), 1000) << "a normal request waited behind the slow clients";
  for (auto* group : {&idle, &slow}) {
    bool closed = false;
    group->front()->read_until_closed(seconds(15), &closed);
    EXPECT_TRUE(closed) << "a client without a whole head was not cut off";
  }
  dripping = false;
  dripper.join();
}

// A program that keeps reopening connections that never send a whole request cannot keep the
// page out: fewer than the host's places leave room, and with more, a new connection takes the
// place of the one waiting longest for its head.
TEST_F(BrowserHost, ReconnectingHoldersDoNotKeepThePageOut) {
  start();
  sign_in();
  EXPECT_EQ(call("check_has_user"), json({{"ok", true}, {"value", false}}));  // the set-up step is done
  struct Case {
    std::size_t holders;
    std::size_t closed;  // of their connections, before the page calls: with more than the places,
                         // the host is seen taking them over
  } cases[] = {{16, 0}, {200, 200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.holders) + " holders");
    testing::ReconnectingHolders holders(port_, c.holders);
    ASSERT_TRUE(holders.wait_until_holding(c.closed, std::chrono::seconds(20)));
    for (int i = 0; i < 3; ++i) {
      // Each call on a connection of its own, as a newly opened tab would make it.
      httplib::Client fresh("127.0.0.1", port_);
      fresh.set_connection_timeout(testing::kAnswerWithin);
      fresh.set_read_timeout(testing::kAnswerWithin);
      fresh.set_write_timeout(testing::kAnswerWithin);
      auto res = fresh.Post("/__dorvane/call", bridge_headers(), sealed_body(call_text("check_has_user")),
                            "application/json");
      ASSERT_TRUE(res) << "call " << i << ": " << httplib::to_string(res.error());
      EXPECT_EQ(res->status, 200);
      EXPECT_EQ(opened_answer(res, page_.counter), R"({"ok":true,"value":false})");
    }
  }
}

TEST_F(BrowserHost, SigningOutSignsOutEveryTabAndReplacesTheCookieAndTheKeys) {
  fs::path urls = files_.path() / "opened.txt";
  start({"--opened-urls", urls.string()});
  sign_in();
  const json account = {{"username", "ann"}, {"password", "correct horse battery"}, {"displayName", "Ann"}};
  json signed_up = call("signup", account);
  ASSERT_EQ(signed_up["ok"], true) << signed_up;
  const std::string session_id = signed_up["value"]["id"];
  // A second tab signs in by checking the stored session, as the page does at start-up.
  Tab other = new_tab();
  EXPECT_EQ(call_as(other, "list_user_workspaces", {{"userId", "u"}}),
            json({{"ok", false}, {"error", "Signed out: sign in again to go on"}}));
  ASSERT_EQ(call_as(other, "validate_session", {{"sessionId", session_id}})["ok"], true);
  ASSERT_EQ(call_as(other, "list_user_workspaces", {{"userId", "u"}})["ok"], true);

  auto out = post_call(sealed_body(call_text("logout", {{"sessionId", session_id}})), bridge_headers());
  const uint64_t logout_counter = page_.counter;
  ASSERT_TRUE(out);
  EXPECT_EQ(out->status, 200);
  EXPECT_EQ(opened_answer(out, logout_counter), R"({"ok":true,"value":null})");
  std::string set = out->get_header_value("Set-Cookie");
  const std::string old_cookie = cookie_, new_cookie = set.substr(0, set.find(';'));
  EXPECT_NE(new_cookie, old_cookie);
  // The new key travels sealed under the old one, for this call only; the tab keeps its id.
  auto new_key = open_page_text(page_.sealing, PageSealPart::key, logout_counter,
                                out->get_header_value("X-Dorvane-Key"));
  ASSERT_TRUE(new_key) << new_key.error();
  EXPECT_NE(*new_key, page_.key);
  Tab renewed = page_;
  take_key(renewed, *new_key);

  // Each call asks the opener to open an address of its own: those that ran are in the file.
  constexpr const char* kCrossed = R"({"ok":false,"error":"The call was sent before signing out and was refused"})";
  constexpr const char* kNewKey =
      R"({"ok":false,"error":"The tab's key was renewed; the call was not run and is sent again"})";
  Tab other_renewed = other;
  struct Case {
    const char* what;
    std::string cookie;
    Tab* tab;
    int status;
    std::string answer;  // when answered; "" for a call that ran
  } cases[] = {{"the old pair", old_cookie, &page_, 403, ""},
               {"the new cookie with the old key", new_cookie, &page_, 403, ""},
               {"the new pair", new_cookie, &renewed, 200, ""},
               {"the old cookie with the new key", old_cookie, &renewed, 200, kCrossed},
               // Another tab's key was retired: its next call brings it a new key and is not run.
               {"another tab with its retired key", new_cookie, &other, 200, kNewKey},
               {"another tab's retired key again", old_cookie, &other, 200, kNewKey},
               {"another tab with its new key", new_cookie, &other_renewed, 200, ""}};
  std::string ran;
  for (auto& c : cases) {
    const std::string url = "https://example.com/" + std::to_string(&c - cases);
    auto res = post_call(sealed_body_of(*c.tab, call_text("plugin:opener|open_url", {{"url", url}})),
                         {{"Cookie", c.cookie}, {"X-Dorvane-Bridge", "1"}});
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, c.status) << c.what;
    if (c.status != 200) continue;
    EXPECT_EQ(opened_answer_of(*c.tab, res, c.tab->counter),
              c.answer.empty() ? R"({"ok":true,"value":null})" : c.answer)
        << c.what;
    if (c.answer == kNewKey) {
      // The same new key each time, sealed under the retired one: only this host could send it.
      auto key = open_page_text(c.tab->sealing, PageSealPart::key, c.tab->counter,
                                res->get_header_value("X-Dorvane-Key"));
      ASSERT_TRUE(key) << c.what << ": " << key.error();
      EXPECT_NE(*key, other.key);
      if (other_renewed.key == other.key) take_key(other_renewed, *key);
      EXPECT_EQ(*key, other_renewed.key) << c.what;
    } else {
      EXPECT_FALSE(res->has_header("X-Dorvane-Key")) << c.what;
    }
    if (c.answer.empty()) ran += url + "\n";
  }
  EXPECT_EQ(read_text(urls), ran);

  // Neither tab acts as the person who signed out, with either key, until it signs in again.
  cookie_ = new_cookie;
  for (Tab* tab : {&renewed, &other_renewed})
    EXPECT_EQ(call_as(*tab, "list_user_workspaces", {{"userId", "u"}}),
              json({{"ok", false}, {"error", "Signed out: sign in again to go on"}}));
  EXPECT_EQ(call_as(other_renewed, "validate_session", {{"sessionId", session_id}})["ok"], false);
  ASSERT_EQ(call_as(other_renewed, "login", {{"username", "ann"}, {"password", "correct horse battery"}})["ok"], true);
  EXPECT_EQ(call_as(other_renewed, "list_user_workspaces", {{"userId", "u"}})["ok"], true);
  EXPECT_EQ(call_as(renewed, "list_user_workspaces", {{"userId", "u"}})["ok"], false);

  // The old cookie opens nothing else; with the new one a newly opened tab gets a key.
  EXPECT_EQ(ask_key({{"Cookie", old_cookie}, {"X-Dorvane-Bridge", "1"}})->status, 403);
  EXPECT_EQ(client_->Get("/", {{"Cookie", old_cookie}})->status, 403);
  Tab later = new_tab();
  EXPECT_EQ(call_as(later, "check_has_user"), json({{"ok", true}, {"value", true}}));
}

// A program holding the cookie asks for keys as fast as it can: it is refused before long, and
// the tab in use keeps its key and goes on.
TEST_F(BrowserHost, ManyKeyAsksAreRefusedWithoutTouchingTheTabInUse) {
  start();
  sign_in();
  int given = 1, refused = 0;
  for (int i = 0; i < 100; ++i) {
    auto res = ask_key(bridge_headers());
    ASSERT_TRUE(res);
    if (res->status == 200) ++given;
    if (res->status == 429) ++refused;
    EXPECT_EQ(call("check_has_user"), json({{"ok", true}, {"value", false}})) << i;
  }
  EXPECT_LE(given, 40);
  EXPECT_EQ(given + refused, 101);
}

TEST_F(BrowserHost, NoCallWithTheOldPairRunsAfterTheLogoutWhateverHoldsTheDispatcher) {
  start();
  sign_in();
  const json account = {{"username", "ann"}, {"password", "correct horse battery"}};
  json signed_up = call("signup", {{"username", "ann"}, {"password", "correct horse battery"}, {"displayName", "Ann"}});
  ASSERT_EQ(signed_up["ok"], true) << signed_up;
  const std::string session_id = signed_up["value"]["id"];

  // A sign-in holds the dispatcher while it checks the password; the logout queues behind it, and
  // so does every old-pair call that the host lets through.
  auto on_own_connection = [this](std::string body) {
    return std::async(std::launch::async, [this, body, cookie = cookie_] {
      httplib::Client client("127.0.0.1", port_);
      client.set_read_timeout(std::chrono::seconds(60));
      return client.Post("/__dorvane/call", {{"Cookie", cookie}, {"X-Dorvane-Bridge", "1"}}, body, "application/json");
    });
  };
  auto slow = on_own_connection(sealed_body(call_text("login", account)));
  const uint64_t logout_counter = ++page_.counter;
  auto out = on_own_connection(sealed_body(call_text("logout", {{"sessionId", session_id}}), logout_counter));

  // Old-pair calls, one after the other, until the host refuses one: each that ran, ran before the
  // logout (the session was still there).
  int refused = 0;
  for (int i = 0; i < 1000 && refused == 0; ++i) {
    auto res = post_call(sealed_body(call_text("validate_session", {{"sessionId", session_id}})), bridge_headers());
    ASSERT_TRUE(res);
    if (res->status == 403) {
      ++refused;
      continue;
    }
    ASSERT_EQ(res->status, 200);
    json answer = json::parse(opened_answer(res, page_.counter));
    EXPECT_EQ(answer["ok"], true) << "a call with the old pair ran after the logout: " << answer;
  }
  EXPECT_EQ(refused, 1);
  slow.wait();  // refused too, should the logout have come first
  auto signed_out = out.get();
  ASSERT_TRUE(signed_out);
  EXPECT_EQ(signed_out->status, 200);
  EXPECT_EQ(opened_answer(signed_out, logout_counter), R"({"ok":true,"value":null})");
  auto late = post_call(sealed_body(call_text("validate_session", {{"sessionId", session_id}})), bridge_headers());
  ASSERT_TRUE(late);
  EXPECT_EQ(late->status, 403);
}

TEST_F(BrowserHost, WithoutADialogFileTheDialogAnswersNull) {
  start();
  sign_in();
  EXPECT_EQ(call("plugin:dialog|open", {{"options", json::object()}}), json({{"ok", true}, {"value", nullptr}}));
}

}  // namespace
}  // namespace dorvane
