// The browser host (dorvane --browser) as a child process, driven over HTTP like a browser would.
#include <gtest/gtest.h>
#include <httplib.h>
#include "build_settings.h"

#include <fstream>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "support/child_process.h"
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
  }

  httplib::Result post_call(const std::string& body, httplib::Headers headers) {
    return client_->Post("/__dorvane/call", headers, body, "application/json");
  }

  httplib::Headers bridge_headers() const { return {{"Cookie", cookie_}, {"X-Dorvane-Bridge", "1"}}; }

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
  EXPECT_EQ(opened->get_header_value("Location"), "/");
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
      {"no bridge header", {{"Cookie", cookie_}}, ok_body},
      {"another bridge header value", {{"Cookie", cookie_}, {"X-Dorvane-Bridge", "yes"}}, ok_body},
      {"another host name",
       {{"Cookie", cookie_}, {"X-Dorvane-Bridge", "1"}, {"Host", "evil.example:" + std::to_string(port_)}},
       ok_body},
      {"the host without its port", {{"Cookie", cookie_}, {"X-Dorvane-Bridge", "1"}, {"Host", "127.0.0.1"}}, ok_body},
      {"a foreign origin",
       {{"Cookie", cookie_}, {"X-Dorvane-Bridge", "1"}, {"Origin", "https://evil.example"}},
       ok_body},
      {"an opaque origin", {{"Cookie", cookie_}, {"X-Dorvane-Bridge", "1"}, {"Origin", "null"}}, ok_body},
      {"the origin on another port",
       {{"Cookie", cookie_}, {"X-Dorvane-Bridge", "1"}, {"Origin", "http://127.0.0.1:1"}},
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

TEST_F(BrowserHost, WithoutADialogFileTheDialogAnswersNull) {
  start();
  sign_in();
  EXPECT_EQ(call("plugin:dialog|open", {{"options", json::object()}}), json({{"ok", true}, {"value", nullptr}}));
}

}  // namespace
}  // namespace dorvane
