/*
 * Runs the test-google tool as a child process and talks to it in single lines: the tool's first
 * line is its base URL, and after that each command written is answered by one line read back.
 * Scripting, clearing and reading the log all go through that exchange, and env() builds the
 * service addresses from the same base URL.
 */
#include "support/test_google.h"

#include <cstdlib>
#include <stdexcept>

namespace dorvane::testing {

TestGoogle::TestGoogle() {
  process_ = std::make_unique<ChildProcess>(std::vector<std::string>{std::string(DORVANE_TOOLS_DIR) + "/test-google"});
  auto first = process_->read_line();
  if (!first) throw std::runtime_error("test-google did not start: " + process_->stderr_text());
  base_url_ = *first;
}

// One reply is read per command, which keeps the two in step; a reply left unread would be taken
// for the answer to the next command.
std::string TestGoogle::control(const std::string& line) {
  process_->write_line(line);
  auto reply = process_->read_line();
  if (!reply) throw std::runtime_error("test-google stopped answering");
  return *reply;
}

void TestGoogle::script(const std::string& path, int status, const std::string& body, long delay_ms, bool drop) {
  std::string reply = control("script " + path + " " + std::to_string(status) + " " + std::to_string(delay_ms) + " " +
                              (drop ? "1" : "0") + " " + body);
  if (reply != "ok") throw std::runtime_error("test-google refused the script: " + reply);
}

void TestGoogle::clear() {
  if (control("clear") != "ok") throw std::runtime_error("test-google refused to clear");
}

nlohmann::json TestGoogle::log() { return nlohmann::json::parse(control("log")); }

std::vector<std::string> TestGoogle::targets() {
  std::vector<std::string> out;
  for (const auto& entry : log()) out.push_back(entry["target"].get<std::string>());
  return out;
}

std::map<std::string, std::string> TestGoogle::env() const {
  return {{"DORVANE_GOOGLE_CLIENT_ID", "test-client.apps"},
          {"DORVANE_GOOGLE_CLIENT_SECRET", "test-client-secret"},
          {"DORVANE_OAUTH_LISTEN_ADDRESS", "127.0.0.1:0"},
          {"DORVANE_OAUTH_REDIRECT_URI", "http://127.0.0.1:8542/oauth/callback"},
          {"DORVANE_GOOGLE_AUTH_BASE_URL", base_url_},
          {"DORVANE_GOOGLE_TOKEN_URL", base_url_ + "/token"},
          {"DORVANE_GOOGLE_API_BASE_URL", base_url_},
          {"DORVANE_PLACES_BASE_URL", base_url_ + "/maps/api/place"},
          {"DORVANE_PLACES_API_KEY", "test-places-key"}};
}

void use_google(const TestGoogle& google) {
  // The last argument, 1, replaces values already in the environment, so settings inherited from
  // the shell or an earlier fixture do not win.
  for (const auto& [k, v] : google.env()) setenv(k.c_str(), v.c_str(), 1);
}

}  // namespace dorvane::testing
