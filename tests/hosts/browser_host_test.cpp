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
#include <regex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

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

  void sign_in() {
    auto res = client_->Get(open_path_.c_str());
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 303);
    std::string set = res->get_header_value("Set-Cookie");
    cookie_ = set.substr(0, set.find(';'));
    std::smatch m;
    std::string location = res->get_header_value("Location");
    ASSERT_TRUE(std::regex_match(location, m, std::regex("/#dorvane-key=([0-9a-f]{64})"))) << location;
    key_ = m[1];
  }

  httplib::Result post_call(const std::string& body, httplib::Headers headers) {
    return client_->Post("/__dorvane/call", headers, body, "application/json");
  }

  httplib::Headers bridge_headers() const {
    return {{"Cookie", cookie_}, {"X-Dorvane-Bridge", "1"}, {"X-Dorvane-Key", key_}};
  }

  json call(const std::string& cmd, json args = json::object()) {
    auto res = post_call(json{{"cmd", cmd}, {"args", args}}.dump(), bridge_headers());
    EXPECT_TRUE(res);
    if (!res) return nullptr;
    EXPECT_EQ(res->status, 200);
    EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin"));
    return json::parse(res->body);
  }

  TempDir home_;
  TempDir files_;
  std::unique_ptr<ChildProcess> host_;
  std::unique_ptr<httplib::Client> client_;
  int port_ = 0;
  std::string open_path_;
  std::string cookie_;
  std::string key_;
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

  auto opened = client_->Get(open_path_.c_str());
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->status, 303);
  EXPECT_EQ(opened->get_header_value("Location").rfind("/#dorvane-key=", 0), 0u);
  std::string cookie = opened->get_header_value("Set-Cookie");
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);

  auto again = client_->Get(open_path_.c_str());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 403);  // the token worked once

  auto forged = client_->Get("/", {{"Cookie", "dorvane_session=" + std::string(64, 'a')}});
  ASSERT_TRUE(forged);
  EXPECT_EQ(forged->status, 403);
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
    EXPECT_NE(policy.find("connect-src 'self' https://relay.example.com;"), std::string::npos) << policy;
  }
  auto config = client_->Get("/dorvane-config.js", with_cookie);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->body,
            "window.__DORVANE_CONFIG__ = {\"relayBaseUrl\": \"https://relay.example.com\", \"bridge\": \"http\", "
            "\"version\": \"" DORVANE_VERSION "\"};\n");
  EXPECT_FALSE(config->get_header_value("Content-Security-Policy").empty());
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
  std::string ok_body = R"({"cmd":"check_has_user","args":{}})";
  struct Case {
    const char* what;
    httplib::Headers headers;
    std::string body;
  } cases[] = {
      {"no bridge header", {{"Cookie", cookie_}, {"X-Dorvane-Key", key_}}, ok_body},
      {"another bridge header value",
       {{"Cookie", cookie_}, {"X-Dorvane-Bridge", "yes"}, {"X-Dorvane-Key", key_}},
       ok_body},
      {"another host name",
       {{"Cookie", cookie_},
        {"X-Dorvane-Bridge", "1"},
        {"X-Dorvane-Key", key_},
        {"Host", "evil.example:" + std::to_string(port_)}},
       ok_body},
      {"the host without its port",
       {{"Cookie", cookie_}, {"X-Dorvane-Bridge", "1"}, {"X-Dorvane-Key", key_}, {"Host", "127.0.0.1"}},
       ok_body},
      {"a foreign origin",
       {{"Cookie", cookie_}, {"X-Dorvane-Bridge", "1"}, {"X-Dorvane-Key", key_}, {"Origin", "https://evil.example"}},
       ok_body},
      {"an opaque origin",
       {{"Cookie", cookie_}, {"X-Dorvane-Bridge", "1"}, {"X-Dorvane-Key", key_}, {"Origin", "null"}},
       ok_body},
      {"the origin on another port",
       {{"Cookie", cookie_}, {"X-Dorvane-Bridge", "1"}, {"X-Dorvane-Key", key_}, {"Origin", "http://127.0.0.1:1"}},
       ok_body},
      // What a page on another loopback port has: the browser sends it the cookie, never the key.
      {"the cookie without the key", {{"Cookie", cookie_}, {"X-Dorvane-Bridge", "1"}}, ok_body},
      {"the cookie with another key",
       {{"Cookie", cookie_}, {"X-Dorvane-Bridge", "1"}, {"X-Dorvane-Key", std::string(64, '0')}},
       ok_body},
      {"the key without the cookie", {{"X-Dorvane-Bridge", "1"}, {"X-Dorvane-Key", key_}}, ok_body},
      {"the key as the cookie",
       {{"Cookie", "dorvane_session=" + key_}, {"X-Dorvane-Bridge", "1"}, {"X-Dorvane-Key", key_}},
       ok_body},
  };
  for (const auto& c : cases) {
    auto res = post_call(c.body, c.headers);
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, 403) << c.what;
    EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin")) << c.what;
  }
  auto form = client_->Post("/__dorvane/call", bridge_headers(), ok_body, "text/plain");
  ASSERT_TRUE(form);
  EXPECT_EQ(form->status, 403);
  auto large = post_call(std::string(2 << 20, ' ') + ok_body, bridge_headers());
  ASSERT_TRUE(large);
  EXPECT_TRUE(large->status == 413 || large->status == 403) << large->status;

  httplib::Headers same_origin = bridge_headers();
  same_origin.emplace("Origin", "http://" + host_header());
  auto accepted = post_call(ok_body, same_origin);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->status, 200);
  EXPECT_EQ(accepted->body, R"({"ok":true,"value":false})");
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
  const std::string head = "POST /__dorvane/call HTTP/1.1\r\nHost: " + host_header() + "\r\nCookie: " + cookie_ +
                           "\r\nX-Dorvane-Bridge: 1\r\nX-Dorvane-Key: " + key_ +
                           "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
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
    std::thread sender([&] {
      raw.send(head + chunk(R"({"cmd":"plugin:opener|open_url","args":{"url":")" + c.url + R"("},"pad":")"));
      for (std::size_t sent = 0; sent < c.padding; sent += 64 * 1024)
        if (!raw.send(chunk(std::string(std::min<std::size_t>(64 * 1024, c.padding - sent), 'a')))) return;
      raw.send(chunk("\"}") + "0\r\n\r\n");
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
      auto res = fresh.Post("/__dorvane/call", bridge_headers(), R"({"cmd":"check_has_user","args":{}})",
                            "application/json");
      ASSERT_TRUE(res) << "call " << i << ": " << httplib::to_string(res.error());
      EXPECT_EQ(res->status, 200);
      EXPECT_EQ(res->body, R"({"ok":true,"value":false})");
    }
  }
}

TEST_F(BrowserHost, SigningOutEndsTheSessionAndTheSigningOutPageGoesOn) {
  start();
  sign_in();
  auto out = post_call(R"({"cmd":"logout","args":{"sessionId":"none"}})", bridge_headers());
  ASSERT_TRUE(out);
  EXPECT_EQ(out->status, 200);
  std::string set = out->get_header_value("Set-Cookie");
  std::string new_cookie = set.substr(0, set.find(';'));
  std::string new_key = out->get_header_value("X-Dorvane-Key");
  EXPECT_NE(new_cookie, cookie_);
  EXPECT_TRUE(std::regex_match(new_key, std::regex("[0-9a-f]{64}"))) << new_key;
  EXPECT_NE(new_key, key_);

  std::string body = R"({"cmd":"check_has_user","args":{}})";
  struct Case {
    const char* what;
    std::string cookie, key;
    int status;
  } cases[] = {{"the old pair", cookie_, key_, 403},
               {"the old cookie with the new key", cookie_, new_key, 403},
               {"the new cookie with the old key", new_cookie, key_, 403},
               {"the new pair", new_cookie, new_key, 200}};
  for (const auto& c : cases) {
    auto res = post_call(body, {{"Cookie", c.cookie}, {"X-Dorvane-Bridge", "1"}, {"X-Dorvane-Key", c.key}});
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, c.status) << c.what;
  }
}

TEST_F(BrowserHost, WithoutADialogFileTheDialogAnswersNull) {
  start();
  sign_in();
  EXPECT_EQ(call("plugin:dialog|open", {{"options", json::object()}}), json({{"ok", true}, {"value", nullptr}}));
}

}  // namespace
}  // namespace dorvane
