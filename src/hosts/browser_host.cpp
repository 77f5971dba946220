#include "hosts/browser_host.h"

#include <httplib.h>
#include <signal.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <future>
#include <iostream>
#include <mutex>
#include <thread>

#include "app.h"
#include "hosts/bridge.h"
#include "platform/bytes.h"
#include "platform/data_dir.h"
#include "platform/http_server.h"
#include "platform/opener.h"
#include "platform/settings.h"

namespace dorvane {

namespace {

constexpr const char* kCookieName = "dorvane_session";
constexpr const char* kKeyHeader = "X-Dorvane-Key";
constexpr const char* kCallPath = "/__dorvane/call";
constexpr const char* kOpenPath = "/__dorvane/open";
constexpr std::size_t kBodyLimit = 1 << 20;

std::string cookie_value(const httplib::Request& req, const std::string& name) {
  std::string header = req.get_header_value("Cookie");
  std::size_t pos = 0;
  while (pos < header.size()) {
    std::size_t end = header.find(';', pos);
    if (end == std::string::npos) end = header.size();
    std::string part = header.substr(pos, end - pos);
    std::size_t first = part.find_first_not_of(' ');
    if (first != std::string::npos) part = part.substr(first);
    if (part.rfind(name + "=", 0) == 0) return part.substr(name.size() + 1);
    pos = end + 1;
  }
  return "";
}

// Every call runs on this one thread, in arrival order, behind the set-up step: synchronous
// commands keep their one-at-a-time order and task commands go on to the runtime from here.
class DispatchThread {
 public:
  DispatchThread() : thread_([this] { run(); }) {}
  ~DispatchThread() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void post(std::function<void()> work) {
    {
      std::lock_guard lock(mutex_);
      work_.push_back(std::move(work));
    }
    cv_.notify_all();
  }

 private:
  void run() {
    for (;;) {
      std::function<void()> next;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return stopping_ || !work_.empty(); });
        if (work_.empty()) return;
        next = std::move(work_.front());
        work_.pop_front();
      }
      next();
    }
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> work_;
  bool stopping_ = false;
  std::thread thread_;
};

class BrowserHost {
 public:
  BrowserHost(App& app, const WebFileTable& files, const BrowserHostOptions& options)
      : app_(app),
        files_(files),
        options_(options),
        relay_(setting("relay_base_url")),
        policy_(content_security_policy(relay_)),
        token_(random_hex(32)),
        session_(random_hex(32)),
        key_(random_hex(32)),
        server_(HeadLimits{}) {}

  int run() {
    install_opener();
    server_.set_payload_max_length(kBodyLimit);
    server_.set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return guard(req, res); });
    server_.Get(kOpenPath, [this](const httplib::Request& req, httplib::Response& res) { open_session(req, res); });
    server_.Post(kCallPath, [this](const httplib::Request& req, httplib::Response& res,
                                   const httplib::ContentReader& body) { call(req, res, body); });
    server_.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) { serve_file(req, res); });

    port_ = options_.port == 0 ? server_.bind_to_any_port("127.0.0.1")
                               : (server_.bind_to_port("127.0.0.1", options_.port) ? options_.port : -1);
    if (port_ <= 0) {
      std::fprintf(stderr, "dorvane: cannot listen on 127.0.0.1:%d\n", options_.port);
      return 1;
    }
    std::thread listener([this] { server_.listen_after_bind(); });
    std::cout << "http://127.0.0.1:" << port_ << kOpenPath << "?token=" << token_ << std::endl;

    // The page may already be calling: its calls queue behind the set-up step.
    dispatch_.post([this] { setup_app(app_); });
    wait_for_stop();
    server_.stop();
    listener.join();
    return 0;
  }

 private:
  // Also for a request whose body was never read: the connection ends with the answer.
  static void refuse(httplib::Response& res, int status = 403) {
    BoundedHttpServer::close_after_answer();
    res.set_header("Connection", "close");
    res.status = status;
    res.set_content(status == 413   ? "Payload Too Large\n"
                    : status == 400 ? "Bad Request\n"
                                    : "Forbidden\n",
                    "text/plain; charset=utf-8");
  }

  bool exact_host(const httplib::Request& req) const {
    std::string host = req.get_header_value("Host");
    std::string port = ":" + std::to_string(port_);
    return host == "127.0.0.1" + port || host == "localhost" + port;
  }

  bool has_session(const httplib::Request& req) const {
    std::lock_guard lock(session_mutex_);
    return session_open_ && same_secret(cookie_value(req, kCookieName), session_);
  }

  // The page's key travels only in the one-time address's fragment and in this header: a page of
  // another origin (another loopback port among them, which the browser sends the cookie to)
  // never learns it.
  bool has_key(const httplib::Request& req) const {
    std::lock_guard lock(session_mutex_);
    return session_open_ && same_secret(req.get_header_value(kKeyHeader), key_);
  }

  static std::string session_cookie(const std::string& session) {
    return std::string(kCookieName) + "=" + session + "; Path=/; HttpOnly; SameSite=Strict";
  }

  // Signing out ends every session of the host: a cookie or key copied before is worth nothing.
  // The page that signed out goes on with a new pair, given on the answer to its call.
  void renew_session(httplib::Response& res) {
    std::string session = random_hex(32), key = random_hex(32);
    {
      std::lock_guard lock(session_mutex_);
      session_ = session;
      key_ = key;
    }
    res.set_header("Set-Cookie", session_cookie(session));
    res.set_header(kKeyHeader, key);
  }

  // Runs before any route: a wrong Host (another site's name resolving to the loopback address)
  // or a missing cookie ends the request here, before any body is read for it.
  httplib::Server::HandlerResponse guard(const httplib::Request& req, httplib::Response& res) {
    if (!exact_host(req)) {
      refuse(res);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.path == kOpenPath && req.method == "GET") return httplib::Server::HandlerResponse::Unhandled;
    if (!has_session(req)) {
      refuse(res);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  }

  void open_session(const httplib::Request& req, httplib::Response& res) {
    std::string session, key;
    {
      std::lock_guard lock(session_mutex_);
      // The token works once: after that only the cookie and the key let a page in.
      if (token_.empty() || !same_secret(req.get_param_value("token"), token_)) return refuse(res);
      token_.clear();
      session_open_ = true;
      session = session_;
      key = key_;
    }
    res.status = 303;
    res.set_header("Set-Cookie", session_cookie(session));
    // The fragment stays in the browser: the page keeps the key for its calls (ui/src/lib/bridge.ts).
    res.set_header("Location", "/#dorvane-key=" + key);
    res.set_header("Cache-Control", "no-store");
    res.set_header("Referrer-Policy", "no-referrer");
  }

  void serve_file(const httplib::Request& req, httplib::Response& res) {
    if (req.path == kPageConfigPath) {
      send(res, page_config_script(relay_, "http"), "text/javascript; charset=utf-8");
      return;
    }
    auto file = serve_web_file(files_, req.path);
    if (!file) {
      res.status = 404;
      res.set_content("Not found\n", "text/plain; charset=utf-8");
      return;
    }
    send(res, file->body, file->media_type);
  }

  void send(httplib::Response& res, const std::string& body, const std::string& type) const {
    res.set_header("Content-Security-Policy", policy_);
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Cache-Control", "no-cache");
    res.set_content(body, type.c_str());
  }

  void call(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read_body) {
    // A custom header cannot be sent by another site without a CORS preflight, which is never
    // granted here; a page of this origin sends its own origin or none.
    std::string origin = req.get_header_value("Origin");
    std::string type = req.get_header_value("Content-Type");
    if (req.get_header_value("X-Dorvane-Bridge") != "1" ||
        (req.has_header("Origin") && origin != "http://" + req.get_header_value("Host")) ||
        type.rfind("application/json", 0) != 0 || !has_key(req))
      return refuse(res);

    // The limit holds whatever the transfer encoding: a chunked body is counted as it comes.
    std::string body;
    bool too_large = false;
    bool read = read_body([&](const char* data, std::size_t size) {
      if (body.size() + size > kBodyLimit) {
        too_large = true;
        return false;
      }
      body.append(data, size);
      return true;
    });
    if (too_large || res.status == 413) return refuse(res, 413);
    if (!read) return refuse(res, 400);

    auto call = read_page_call(body);
    const bool signing_out = call && call->name == "logout";
    std::string answer;
    if (!call) {
      answer = page_answer_text(false, call.error());
    } else {
      auto done = std::make_shared<std::promise<std::string>>();
      auto answered = done->get_future();
      ReplyHandle reply([done](bool ok, std::string text) { done->set_value(page_answer_text(ok, text)); });
      dispatch_.post([this, call = std::move(*call), reply]() mutable {
        deliver_page_call(app_, std::move(call), reply,
                          [this](const Json& options, const ReplyHandle& r) { pick_file(options, r); });
      });
      answer = answered.get();
    }
    if (signing_out) renew_session(res);
    res.set_header("Cache-Control", "no-store");
    res.set_content(answer, "application/json");
  }

  // No dialog here: the file given on the command line is the user's pick.
  void pick_file(const Json& options, const ReplyHandle& reply) const {
    if (!options_.dialog_file) return reply.resolve("null");
    remember_chosen_file(*options_.dialog_file);
    Json path = options_.dialog_file->string();
    bool multiple = options.is_object() && options.value("multiple", false) == true;
    reply.resolve(to_json_text(multiple ? Json::array({path}) : path));
  }

  void install_opener() {
    if (options_.opened_urls) {
      set_url_opener(append_to_file_opener(options_.opened_urls->string()));
      return;
    }
    set_url_opener([](const std::string& url) -> Status {
      std::fprintf(stderr, "dorvane: open %s yourself (no browser is started from here)\n", url.c_str());
      return {};
    });
  }

  // The caller has blocked these signals in every thread before starting any.
  static void wait_for_stop() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    int sig = 0;
    sigwait(&stop, &sig);
  }

  App& app_;
  const WebFileTable& files_;
  BrowserHostOptions options_;
  std::string relay_;
  std::string policy_;
  mutable std::mutex session_mutex_;
  std::string token_;
  std::string session_;
  std::string key_;
  bool session_open_ = false;
  int port_ = -1;
  BoundedHttpServer server_;
  DispatchThread dispatch_;
};

}  // namespace

int run_browser_host(App& app, const WebFileTable& files, const BrowserHostOptions& options) {
  BrowserHost host(app, files, options);
  return host.run();
}

}  // namespace dorvane
