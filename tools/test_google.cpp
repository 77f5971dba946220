// A stand-in for Google's web services in tests and local runs, on the loopback interface only,
// over plain http: the token endpoint, user info, the Gmail thread list and threads, the primary
// calendar's events, and Places autocomplete and details.
//
//   test-google [--port N]
//
// Prints its base address (http://127.0.0.1:PORT) as the first line of standard output and
// serves until standard input closes or SIGTERM arrives. Point every Google setting at it:
// google_auth_base_url, google_token_url = <base>/token, google_api_base_url = <base>,
// places_base_url = <base>/maps/api/place.
//
// Without a script the token endpoint answers a code exchange with
// {"access_token":"at-<code>","expires_in":3600,"refresh_token":"rt-<code>"} and a refresh with
// {"access_token":"at-refreshed-<n>","expires_in":3600}; user info answers
// {"email":"ana@example.com"}; every other path answers 404.
//
// Control lines on standard input, each answered with one line:
//   script PATH STATUS DELAY_MS DROP BODY...   answer PATH (the request target before "?",
//                                              exactly as sent) with STATUS and BODY (the rest of
//                                              the line), after DELAY_MS; DROP 1 closes the
//                                              connection instead of sending the body. "ok"
//   clear                                      forget every script, the log and the count of
//                                              refreshes; "ok"
//   log                                        every request so far, one JSON array:
//                                              {"method","target","body","authorization","content_type"}
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "control_lines.h"

using nlohmann::json;

namespace {

using test_servers::say;

struct Script {
  int status = 200;
  long delay_ms = 0;
  bool drop = false;
  std::string body;
};

class StandIn {
 public:
  void script(const std::string& path, Script s) {
    std::lock_guard lock(mutex_);
    scripts_[path] = std::move(s);
  }
  void clear() {
    std::lock_guard lock(mutex_);
    scripts_.clear();
    log_ = json::array();
    refreshes_ = 0;
  }
  json log() {
    std::lock_guard lock(mutex_);
    return log_;
  }
  std::optional<Script> record(const httplib::Request& req, const std::string& path) {
    std::lock_guard lock(mutex_);
    log_.push_back({{"method", req.method},
                    {"target", req.target},
                    {"body", req.body},
                    {"authorization", req.get_header_value("Authorization")},
                    {"content_type", req.get_header_value("Content-Type")}});
    auto it = scripts_.find(path);
    if (it == scripts_.end()) return std::nullopt;
    return it->second;
  }
  int next_refresh() {
    std::lock_guard lock(mutex_);
    return ++refreshes_;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, Script> scripts_;
  json log_ = json::array();
  int refreshes_ = 0;
};

// What Google would say when no test scripted the path.
void default_reply(StandIn& google, const std::string& path, const httplib::Request& req, httplib::Response& res) {
  if (path == "/token" && req.method == "POST") {
    const std::string grant = req.get_param_value("grant_type");
    if (grant == "authorization_code") {
      const std::string code = req.get_param_value("code");
      res.set_content(
          json{{"access_token", "at-" + code}, {"expires_in", 3600}, {"refresh_token", "rt-" + code}}.dump(),
          "application/json");
      return;
    }
    if (grant == "refresh_token") {
      res.set_content(
          json{{"access_token", "at-refreshed-" + std::to_string(google.next_refresh())}, {"expires_in", 3600}}.dump(),
          "application/json");
      return;
    }
    res.status = 400;
    res.set_content(R"({"error":"unsupported_grant_type"})", "application/json");
    return;
  }
  if (path == "/oauth2/v2/userinfo") {
    res.set_content(R"({"email":"ana@example.com"})", "application/json");
    return;
  }
  res.status = 404;
  res.set_content(R"({"error":"not scripted"})", "application/json");
}

void serve(StandIn& google, const httplib::Request& req, httplib::Response& res) {
  const std::string path = req.target.substr(0, req.target.find('?'));
  auto script = google.record(req, path);
  if (!script) return default_reply(google, path, req, res);
  if (script->delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(script->delay_ms));
  res.status = script->status;
  if (script->drop) {
    // Headers go out, then the connection closes before the body.
    res.set_content_provider(script->body.size() + 1, "application/json",
                             [](size_t, size_t, httplib::DataSink&) { return false; });
    return;
  }
  res.set_content(script->body, "application/json");
}

void control(StandIn& google, const std::string& line) {
  std::istringstream in(line);
  std::string word;
  in >> word;
  if (word == "clear") {
    google.clear();
    return say("ok");
  }
  if (word == "log") return say(google.log().dump());
  if (word == "script") {
    std::string path;
    Script s;
    int drop = 0;
    if (!(in >> path >> s.status >> s.delay_ms >> drop)) return say("error bad script");
    s.drop = drop != 0;
    std::getline(in, s.body);
    if (!s.body.empty() && s.body.front() == ' ') s.body.erase(0, 1);
    google.script(path, std::move(s));
    return say("ok");
  }
  say("error unknown command");
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--port" && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: test-google [--port N]\n");
      return 2;
    }
  }

  // SIGTERM and SIGINT are taken by one thread, which ends the control loop below.
  const test_servers::StopSignals stop;
  if (!stop.ok()) return 1;

  StandIn google;
  httplib::Server server;
  auto handler = [&google](const httplib::Request& req, httplib::Response& res) { serve(google, req, res); };
  server.Get(".*", handler);
  server.Post(".*", handler);

  int bound = port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) {
    std::fprintf(stderr, "test-google: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  std::thread listener([&] { server.listen_after_bind(); });
  say("http://127.0.0.1:" + std::to_string(bound));

  stop.serve_lines([&](const std::string& line) { control(google, line); });
  server.stop();
  listener.join();
  return 0;
}
