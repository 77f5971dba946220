/*
 * Listens on a local IP address for an OAuth redirect and answers one accepted request with a page
 * supplied later. The serving thread and its workers hand each request line to the judge; the
 * first one not judged stray is kept and its worker blocks, while the caller collects the verdict
 * through wait() and releases the worker with answer(). Both sides meet in Impl, whose mutex
 * guards the verdict, the page and the stop flag, with one condition variable signalling changes
 * in either direction. Answering also shuts the server down, so a listener serves a single
 * callback.
 */
#include "commands/oauth_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/http_server.h"

namespace dorvane {

namespace {

HeadLimits listener_limits(std::chrono::milliseconds head_deadline) {
  HeadLimits limits;
  limits.deadline = head_deadline;
  limits.idle = head_deadline;
  limits.requests_per_connection = 1;
  // The bound of connections stays the browser host's: when it is reached, a new connection takes
  // the place of the one that has waited longest for its head, so the browser's redirect gets in.
  return limits;
}

struct Bound {
  int fd = -1;
  std::string host;
  int port = 0;
};

// Splits the address at its port, binds and listens. "[::1]:8080" gives host "::1" and port text
// "8080"; a bracketed form without "]:" leaves the host empty and is refused below. On success the
// caller owns the descriptor.
Result<Bound> bind_address(const std::string& address) {
  std::string host, port_text;
  if (!address.empty() && address.front() == '[') {
    auto close = address.find(']');
    if (close != std::string::npos && close + 1 < address.size() && address[close + 1] == ':') {
      host = address.substr(1, close - 1);
      port_text = address.substr(close + 2);
    }
  } else if (auto colon = address.rfind(':'); colon != std::string::npos) {
    host = address.substr(0, colon);
    port_text = address.substr(colon + 1);
  }
  unsigned port = 0;
  auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // The end check refuses trailing characters, so "80x" fails although from_chars reads 80 from
  // it.
  if (host.empty() || port_text.empty() || ec != std::errc() || end != port_text.data() + port_text.size() ||
      port > 65535)
    return fail("Failed to bind port " + port_text + ": invalid listen address " + address);
  auto bind_error = [&](const std::string& why) { return fail("Failed to bind port " + port_text + ": " + why); };

  sockaddr_storage storage{};
  socklen_t length = 0;
  int family = AF_INET;
  // inet_pton takes numeric addresses only, so a host name such as "localhost" ends in the error
  // branch.
  if (auto* v4 = reinterpret_cast<sockaddr_in*>(&storage); inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    length = sizeof(sockaddr_in);
  } else if (auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
             inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    length = sizeof(sockaddr_in6);
    family = AF_INET6;
  } else {
    return bind_error("the listen address must be an IP address");
  }
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return bind_error(std::strerror(errno));
  int one = 1;
  // Lets the port be bound again while connections of an earlier listener linger in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(fd, 64) != 0) {
    // Taken before close(), which may overwrite errno.
    std::string why = std::strerror(errno);
    ::close(fd);
    return bind_error(why);
  }
  sockaddr_storage bound{};
  socklen_t bound_length = sizeof bound;
  // Port 0 asks the system for a free port; the number it picked is read back here.
  getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &bound_length);
  Bound out;
  out.fd = fd;
  out.port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&bound)->sin_port
                                     : reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
  out.host = family == AF_INET6 ? "[" + host + "]" : host;
  return out;
}

}  // namespace

struct OAuthListener::Impl {
  Impl(Judge j, std::chrono::milliseconds head_deadline)
      : judge(std::move(j)), server(listener_limits(head_deadline)) {}

  // On a worker: the request line decides; the chosen request waits for its page.
  httplib::Server::HandlerResponse on_request(const httplib::Request& req, httplib::Response& res) {
    // Runs before the lock is taken, so several workers may be inside the judge at once.
    CallbackVerdict verdict = judge(req.method + " " + req.target + " HTTP/1.1\r\n");
    std::unique_lock lock(mutex);
    if (verdict.kind == CallbackVerdict::Kind::Stray || chosen || stopping) {
      BoundedHttpServer::drop_connection();
      return httplib::Server::HandlerResponse::Handled;
    }
    chosen = std::move(verdict);
    changed.notify_all();
    // Holds this worker until answer() or stop(). The page is tested before the stop flag, so a
    // page stored just before stopping is still sent.
    changed.wait(lock, [&] { return page.has_value() || stopping; });
    if (!page) {
      BoundedHttpServer::drop_connection();
      return httplib::Server::HandlerResponse::Handled;
    }
    BoundedHttpServer::close_after_answer();
    res.set_header("Connection", "close");
    res.set_content(*page, "text/html");
    return httplib::Server::HandlerResponse::Handled;
  }

  // Wakes a waiting worker before joining, since that worker would otherwise hold up the shutdown.
  // After the join the thread is no longer joinable, so the destructor's call after answer() does
  // nothing more.
  void stop() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    changed.notify_all();
    if (serving.joinable()) {
      server.stop();
      serving.join();
    }
  }

  Judge judge;
  BoundedHttpServer server;
  std::thread serving;
  std::mutex mutex;
  std::condition_variable changed;
  // Set once and never cleared; later requests are dropped because of it.
  std::optional<CallbackVerdict> chosen;
  std::optional<std::string> page;
  bool stopping = false;
  // Atomic because start() polls it without the mutex.
  std::atomic<bool> ended{false};
};

Result<std::unique_ptr<OAuthListener>> OAuthListener::start(const std::string& address, Judge judge,
                                                            std::chrono::milliseconds head_deadline) {
  auto bound = bind_address(address);
  if (!bound) return bound.take_error();
  std::unique_ptr<OAuthListener> listener(new OAuthListener());
  listener->host_ = bound->host;
  listener->port_ = bound->port;
  listener->impl_ = std::make_unique<Impl>(std::move(judge), head_deadline);
  // The Impl lives on the heap, so this reference stays valid in the handler and the thread when
  // the listener's pointer is moved to the caller.
  Impl& impl = *listener->impl_;
  impl.server.set_pre_routing_handler(
      [&impl](const httplib::Request& req, httplib::Response& res) { return impl.on_request(req, res); });
  impl.server.adopt_listening_socket(bound->fd);
  impl.serving = std::thread([&impl] {
    impl.server.listen_after_bind();
    // Ends the wait below even if the server returns without ever having run.
    impl.ended = true;
  });
  // stop() only ends a server that has started listening.
  while (!impl.server.is_running() && !impl.ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return listener;
}

// The thread must be joined before Impl goes, as destroying a joinable std::thread terminates the
// program.
OAuthListener::~OAuthListener() {
  if (impl_) impl_->stop();
}

// Returns a copy of the verdict, at once if one was already chosen, or nothing when the deadline
// passes; the listener keeps running in either case.
std::optional<CallbackVerdict> OAuthListener::wait(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(impl_->mutex);
  if (!impl_->changed.wait_until(lock, deadline, [&] { return impl_->chosen.has_value(); })) return std::nullopt;
  return impl_->chosen;
}

// Stores the page before stopping, so the held request finds it on waking, and returns once the
// serving thread has ended.
void OAuthListener::answer(std::string page) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->page = std::move(page);
  }
  impl_->changed.notify_all();
  impl_->stop();
}

}  // namespace dorvane
