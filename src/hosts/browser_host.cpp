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
#include "hosts/page_seal.h"
#include "platform/bytes.h"
#include "platform/data_dir.h"
#include "platform/fatal.h"
#include "platform/http_server.h"
#include "platform/opener.h"
#include "platform/settings.h"

namespace dorvane {

namespace {

constexpr const char* kCookieName = "dorvane_session";
constexpr const char* kKeyHeader = "X-Dorvane-Key";
constexpr const char* kCallPath = "/__dorvane/call";
constexpr const char* kKeyPath = "/__dorvane/key";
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

// What the cookie and the page's key open, until a sign-out replaces them or a second ask for the
// key ends them.
struct SessionPair {
  uint64_t number = 0;  // counts the pairs of this run
  std::string session;  // the cookie's value
  std::string key;      // the page's key
  WorkspaceKey sealing{};
  PageCounters counters;
  bool key_given = false;
  bool ended = false;
};

SessionPair new_session_pair(uint64_t number) {
  SessionPair pair;
  pair.number = number;
  pair.session = random_hex(32);
  pair.key = random_hex(32);
  auto sealing = page_sealing_key(pair.key);
  if (!sealing) fatal_stop("Cannot make the page's sealing key", sealing.error());
  pair.sealing = *sealing;
  return pair;
}

class BrowserHost {
 public:
  BrowserHost(App& app, const WebFileTable& files, const BrowserHostOptions& options)
      : app_(app),
        files_(files),
        options_(options),
        relay_(setting("relay_base_url")),
        policy_(content_security_policy(relay_)),
        token_(random_hex(32)),
        pair_(new_session_pair(1)),
        server_(HeadLimits{}) {}

  int run() {
    install_opener();
    server_.set_payload_max_length(kBodyLimit);
    server_.set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return guard(req, res); });
    server_.Get(kOpenPath, [this](const httplib::Request& req, httplib::Response& res) { open_session(req, res); });
    server_.Post(kKeyPath, [this](const httplib::Request& req, httplib::Response& res) { give_key(req, res); });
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
                    : status == 500 ? "Internal Server Error\n"
                                    : "Forbidden\n",
                    "text/plain; charset=utf-8");
  }

  bool exact_host(const httplib::Request& req) const {
    std::string host = req.get_header_value("Host");
    std::string port = ":" + std::to_string(port_);
    return host == "127.0.0.1" + port || host == "localhost" + port;
  }

  // Under session_mutex_.
  bool is_current_pair(const std::string& cookie) const {
    return session_open_ && !pair_.ended && same_secret(cookie, pair_.session);
  }

  bool has_session(const httplib::Request& req) const {
    std::string cookie = cookie_value(req, kCookieName);
    std::lock_guard lock(session_mutex_);
    return is_current_pair(cookie);
  }

  // A custom header cannot be sent by another site without a CORS preflight, which is never
  // granted here; a page of this origin sends its own origin or none.
  static bool from_the_page(const httplib::Request& req) {
    return req.get_header_value("X-Dorvane-Bridge") == "1" &&
           (!req.has_header("Origin") || req.get_header_value("Origin") == "http://" + req.get_header_value("Host"));
  }

  static std::string session_cookie(const std::string& session) {
    return std::string(kCookieName) + "=" + session + "; Path=/; HttpOnly; SameSite=Strict";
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
    std::string session;
    {
      std::lock_guard lock(session_mutex_);
      // The token works once: after that only the cookie and the key let a page in.
      if (token_.empty() || !same_secret(req.get_param_value("token"), token_)) return refuse(res);
      token_.clear();
      session_open_ = true;
      session = pair_.session;
    }
    res.status = 303;
    res.set_header("Set-Cookie", session_cookie(session));
    // The key is in no address (addresses end up in the browser's history): the page asks for it.
    res.set_header("Location", "/");
    res.set_header("Cache-Control", "no-store");
    res.set_header("Referrer-Policy", "no-referrer");
  }

  // The page's key, once per pair. The cookie goes to every page of 127.0.0.1; a second ask means
  // that something other than the one page holds it, so the pair ends for both.
  void give_key(const httplib::Request& req, httplib::Response& res) {
    if (!from_the_page(req)) return refuse(res);
    std::string cookie = cookie_value(req, kCookieName), key;
    {
      std::lock_guard lock(session_mutex_);
      if (!is_current_pair(cookie)) return refuse(res);
      if (pair_.key_given) {
        pair_.ended = true;
        return refuse(res);
      }
      pair_.key_given = true;
      key = pair_.key;
    }
    res.set_header("Cache-Control", "no-store");
    res.set_content(key, "text/plain; charset=utf-8");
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
    if (!from_the_page(req) || req.get_header_value("Content-Type").rfind("application/json", 0) != 0)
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

    // Only a call sealed under the current pair's key, with a counter not taken before, is run.
    auto sealed = read_sealed_page_call(body);
    if (!sealed) return refuse(res);
    std::string cookie = cookie_value(req, kCookieName);
    WorkspaceKey sealing;
    uint64_t pair_number = 0;
    {
      std::lock_guard lock(session_mutex_);
      if (!is_current_pair(cookie)) return refuse(res);
      sealing = pair_.sealing;
      pair_number = pair_.number;
    }
    auto text = open_page_text(sealing, PageSealPart::call, sealed->counter, sealed->sealed);
    if (!text) return refuse(res);

    auto call = read_page_call(*text);
    const bool signing_out = call && call->name == "logout";
    std::optional<SessionPair> renewed;
    auto done = std::make_shared<std::promise<std::string>>();
    auto answered = done->get_future();
    {
      std::lock_guard lock(session_mutex_);
      // The pair may have ended while the call was opened.
      if (pair_.number != pair_number || !is_current_pair(cookie) ||
          !take_page_counter(pair_.counters, sealed->counter))
        return refuse(res);
      // Signing out ends the pair before the call runs, and a call joins the queue only while its
      // pair is current (this lock): nothing with the old pair runs after the logout, however
      // long the calls ahead of it hold the dispatcher.
      if (signing_out) {
        pair_ = new_session_pair(pair_number + 1);
        pair_.key_given = true;  // on this answer
        renewed = pair_;
      }
      if (call) {
        ReplyHandle reply([done](bool ok, std::string answer) { done->set_value(page_answer_text(ok, answer)); });
        dispatch_.post([this, call = std::move(*call), reply]() mutable {
          deliver_page_call(app_, std::move(call), reply,
                            [this](const Json& options, const ReplyHandle& r) { pick_file(options, r); });
        });
      }
    }
    std::string answer = call ? answered.get() : page_answer_text(false, call.error());
    auto sealed_answer = seal_page_text(sealing, PageSealPart::answer, sealed->counter, answer);
    if (!sealed_answer) return refuse(res, 500);
    if (renewed) {
      auto sealed_key = seal_page_text(sealing, PageSealPart::key, sealed->counter, renewed->key);
      if (!sealed_key) return refuse(res, 500);
      res.set_header("Set-Cookie", session_cookie(renewed->session));
      res.set_header(kKeyHeader, *sealed_key);
    }
    res.set_header("Cache-Control", "no-store");
    res.set_content(sealed_page_answer_body(*sealed_answer), "application/json");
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
  SessionPair pair_;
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
