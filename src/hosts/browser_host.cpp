#include "hosts/browser_host.h"

#include <httplib.h>
#include <signal.h>

#include <chrono>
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

// What a call's cookie is: the session's, the one a sign-out has just replaced (a call that crossed
// the sign-out on its way), or anything else.
enum class CookieIs { current, before_sign_out, unknown };

constexpr const char* kSentBeforeSignOut = "The call was sent before signing out and was refused";
// The page sends the call again under the key that comes with this answer.
constexpr const char* kKeyRenewed = "The tab's key was renewed; the call was not run and is sent again";
constexpr const char* kSignedOut = "Signed out: sign in again to go on";

// What a tab that has not signed in may call: the start-up checks, the sign-in and first-run
// screens' own commands, and the two plug-ins. A tab signs in with one of signs_in's answered ok.
bool signs_in(std::string_view name) {
  return name == "login" || name == "signup" || name == "create_local_user_from_existing" || name == "validate_session";
}
bool open_while_signed_out(std::string_view name) {
  return signs_in(name) || name == "check_has_user" || name == "sync_check_account" || name == "sync_lookup_account" ||
         name == "list_invite_codes" || name.rfind("plugin:", 0) == 0;
}

int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class BrowserHost {
 public:
  BrowserHost(App& app, const WebFileTable& files, const BrowserHostOptions& options)
      : app_(app),
        files_(files),
        options_(options),
        relay_(setting("relay_base_url")),
        policy_(content_security_policy()),
        token_(random_hex(32)),
        session_(random_hex(32)),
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
                    : status == 429 ? "Too Many Requests\n"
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
  CookieIs cookie_is(const std::string& cookie) const {
    if (!session_open_) return CookieIs::unknown;
    if (same_secret(cookie, session_)) return CookieIs::current;
    if (!previous_session_.empty() && same_secret(cookie, previous_session_)) return CookieIs::before_sign_out;
    return CookieIs::unknown;
  }

  CookieIs cookie_of(const httplib::Request& req) const {
    std::string cookie = cookie_value(req, kCookieName);
    std::lock_guard lock(session_mutex_);
    return cookie_is(cookie);
  }

  // A custom header cannot be sent by another origin (another port of 127.0.0.1 included) without
  // a CORS preflight, which is never granted here; a page of this origin sends its own origin or
  // none, and a browser that says where a request comes from says "same-origin".
  static bool from_the_page(const httplib::Request& req) {
    return req.get_header_value("X-Dorvane-Bridge") == "1" &&
           (!req.has_header("Origin") || req.get_header_value("Origin") == "http://" + req.get_header_value("Host")) &&
           (!req.has_header("Sec-Fetch-Site") || req.get_header_value("Sec-Fetch-Site") == "same-origin");
  }

  static std::string session_cookie(const std::string& session) {
    return std::string(kCookieName) + "=" + session + "; Path=/; HttpOnly; SameSite=Strict";
  }

  // Runs before any route: a wrong Host (another site's name resolving to the loopback address)
  // or a missing cookie ends the request here, before any body is read for it. The cookie a
  // sign-out has just replaced reaches only the call route, which answers without running.
  httplib::Server::HandlerResponse guard(const httplib::Request& req, httplib::Response& res) {
    if (!exact_host(req)) {
      refuse(res);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.path == kOpenPath && req.method == "GET") return httplib::Server::HandlerResponse::Unhandled;
    CookieIs cookie = cookie_of(req);
    if (cookie == CookieIs::current ||
        (cookie == CookieIs::before_sign_out && req.path == kCallPath && req.method == "POST"))
      return httplib::Server::HandlerResponse::Unhandled;
    refuse(res);
    return httplib::Server::HandlerResponse::Handled;
  }

  void open_session(const httplib::Request& req, httplib::Response& res) {
    std::string cookie = cookie_value(req, kCookieName), session;
    {
      std::lock_guard lock(session_mutex_);
      // The token works once: after that only the cookie lets a page in. The address opened again
      // (a bookmark of it) leads a browser that holds the cookie to the application.
      if (!token_.empty() && same_secret(req.get_param_value("token"), token_)) {
        token_.clear();
        session_open_ = true;
        session = session_;
      } else if (cookie_is(cookie) != CookieIs::current) {
        return refuse(res);
      }
    }
    res.status = 303;
    if (!session.empty()) res.set_header("Set-Cookie", session_cookie(session));
    // The key is in no address (addresses end up in the browser's history): the page asks for it.
    res.set_header("Location", "/");
    res.set_header("Cache-Control", "no-store");
    res.set_header("Referrer-Policy", "no-referrer");
  }

  // A key and counters of its own for each tab that asks (a second tab, a duplicated one, one
  // opened by another page): only a page of this origin can send the ask and read the answer.
  void give_key(const httplib::Request& req, httplib::Response& res) {
    if (!from_the_page(req)) return refuse(res);
    std::string cookie = cookie_value(req, kCookieName), body;
    {
      std::lock_guard lock(session_mutex_);
      if (cookie_is(cookie) != CookieIs::current) return refuse(res);
      // Too many asks, or a full table of tabs in use: the tabs keep their keys, and the page
      // that asked asks again a moment later.
      auto id = add_page_tab(tabs_, steady_ms());
      if (!id) return refuse(res, 429);
      body = page_key_answer_body(*id, tabs_.by_id.at(*id));
    }
    res.set_header("Cache-Control", "no-store");
    res.set_content(body, "application/json");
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
    // A page of another origin (another port of 127.0.0.1 too, which the cookie reaches) cannot
    // load these files into itself, the configuration script included.
    res.set_header("Cross-Origin-Resource-Policy", "same-origin");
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

    // Only a call sealed under its tab's key, with a counter not taken before, is run.
    auto sealed = read_sealed_page_call(body);
    if (!sealed) return refuse(res);
    std::string cookie = cookie_value(req, kCookieName);
    SealingKey sealing;
    std::optional<SealingKey> retired;
    uint64_t key_number = 0;
    {
      std::lock_guard lock(session_mutex_);
      if (cookie_is(cookie) == CookieIs::unknown) return refuse(res);
      const PageTab* tab = find_page_tab(tabs_, sealed->tab, steady_ms());
      const RetiredPageKey* old_key = find_retired_page_key(tabs_, sealed->tab);
      if (!tab && !old_key) return refuse(res);
      if (tab) {
        sealing = tab->sealing;
        key_number = tab->key_number;
      }
      if (old_key) retired = old_key->sealing;
    }
    auto text = tab_text(key_number != 0 ? &sealing : nullptr, sealed->counter, sealed->sealed);
    if (!text && retired) {
      if (open_page_text(*retired, PageSealPart::call, sealed->counter, sealed->sealed))
        return hand_over_key(res, sealed->tab, sealed->counter, *retired);
    }
    if (!text) return refuse(res);
    auto call = read_page_call(*text);
    const bool signing_out = call && call->name == "logout";
    std::optional<std::string> answer_here;                      // a call that is not run
    std::optional<std::pair<std::string, std::string>> renewed;  // the new cookie and key
    auto done = std::make_shared<std::promise<std::string>>();
    auto answered = done->get_future();
    bool hand_over = false;
    {
      std::lock_guard lock(session_mutex_);
      // A sign-out may have come in, or the tab left the table, while the call was opened.
      PageTab* tab = find_page_tab(tabs_, sealed->tab);
      const CookieIs cookie_now = cookie_is(cookie);
      if (!tab || tab->key_number != key_number) {
        // Retired meanwhile (another tab signed out): the tab gets its new key instead.
        const RetiredPageKey* now_retired = find_retired_page_key(tabs_, sealed->tab);
        if (!now_retired || !(now_retired->sealing == sealing)) return refuse(res);
        hand_over = true;
      } else if (cookie_now == CookieIs::unknown || !take_page_counter(tab->counters, sealed->counter)) {
        return refuse(res);
      }
      if (hand_over) {
        // answered below, outside this lock
      } else if (cookie_now == CookieIs::before_sign_out) {
        // Another tab's call that crossed a sign-out: answered, so that the tab goes on with the
        // new cookie, and never run.
        answer_here = page_answer_text(false, kSentBeforeSignOut);
      } else if (!call) {
        answer_here = page_answer_text(false, call.error());
      } else if (!tab->signed_in && !open_while_signed_out(call->name)) {
        // A tab that has not signed in since its key was made (a sign-out in any tab retires
        // every key) acts as nobody: the page shows the sign-in screen on this answer.
        answer_here = page_answer_text(false, kSignedOut);
      } else {
        // Signing out replaces the cookie before the call runs, and a call joins the queue only
        // under the current cookie (this lock): nothing sent with the old cookie runs after the
        // logout, however long the calls ahead of it hold the dispatcher. The signing-out tab
        // gets a new key too, and every other tab's key is retired: the next call of each is
        // answered with a new key (signed out) instead of being run.
        if (signing_out) {
          previous_session_ = session_;
          session_ = random_hex(32);
          renew_page_tab(tabs_, *tab);
          retire_page_tabs_except(tabs_, sealed->tab);
          renewed.emplace(session_, tab->key);
        }
        std::function<void()> signed_in;
        if (signs_in(call->name))
          signed_in = [this, id = sealed->tab, number = tab->key_number] {
            std::lock_guard lock(session_mutex_);
            auto it = tabs_.by_id.find(id);
            if (it != tabs_.by_id.end() && it->second.key_number == number) it->second.signed_in = true;
          };
        ReplyHandle reply([done, signed_in](bool ok, std::string answer) {
          if (ok && signed_in) signed_in();
          done->set_value(page_answer_text(ok, answer));
        });
        dispatch_.post([this, call = std::move(*call), reply]() mutable {
          deliver_page_call(app_, std::move(call), reply,
                            [this](const Json& options, const ReplyHandle& r) { pick_file(options, r); });
        });
      }
    }
    if (hand_over) return hand_over_key(res, sealed->tab, sealed->counter, sealing);
    std::string answer = answer_here ? *answer_here : answered.get();
    auto sealed_answer = seal_page_text(sealing, PageSealPart::answer, sealed->counter, answer);
    if (!sealed_answer) return refuse(res, 500);
    if (renewed) {
      auto sealed_key = seal_page_text(sealing, PageSealPart::key, sealed->counter, renewed->second);
      if (!sealed_key) return refuse(res, 500);
      res.set_header("Set-Cookie", session_cookie(renewed->first));
      res.set_header(kKeyHeader, *sealed_key);
    }
    res.set_header("Cache-Control", "no-store");
    res.set_content(sealed_page_answer_body(*sealed_answer), "application/json");
  }

  static std::optional<std::string> tab_text(const SealingKey* sealing, uint64_t counter, const std::string& sealed) {
    if (!sealing) return std::nullopt;
    auto text = open_page_text(*sealing, PageSealPart::call, counter, sealed);
    if (!text) return std::nullopt;
    return std::move(*text);
  }

  // A call sealed under a key the host retired: not run, and answered with the tab's current key
  // (a fresh one when the tab has none), sealed under the retired key, which only this host holds.
  void hand_over_key(httplib::Response& res, const std::string& id, uint64_t counter, const SealingKey& retired) {
    std::string key;
    {
      std::lock_guard lock(session_mutex_);
      RetiredPageKey* old_key = find_retired_page_key(tabs_, id);
      if (!old_key || !(old_key->sealing == retired) || !take_page_counter(old_key->counters, counter))
        return refuse(res);
      key = readmit_page_tab(tabs_, id, steady_ms()).key;
    }
    auto sealed_answer = seal_page_text(retired, PageSealPart::answer, counter, page_answer_text(false, kKeyRenewed));
    auto sealed_key = seal_page_text(retired, PageSealPart::key, counter, key);
    if (!sealed_answer || !sealed_key) return refuse(res, 500);
    res.set_header(kKeyHeader, *sealed_key);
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
  bool session_open_ = false;
  std::string session_;           // the cookie's value
  std::string previous_session_;  // the cookie the last sign-out replaced
  PageTabs tabs_;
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
