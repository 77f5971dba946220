#include "platform/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <string_view>

namespace dorvane {

namespace {

using Clock = std::chrono::steady_clock;

// The connection whose request this thread is handling (drop_connection's target).
thread_local int current_connection = -1;
thread_local bool closing_after_answer = false;

constexpr std::chrono::seconds kReadTimeout{5};
constexpr std::chrono::seconds kWriteTimeout{5};
// Workers besides the bound, so that closing a connection over the bound never waits for one.
constexpr std::size_t kSpareWorkers = 8;
// How often a waiting connection looks whether the server is stopping.
constexpr std::chrono::milliseconds kStopCheck{100};
constexpr std::chrono::milliseconds kLinger{1'000};
// Connections the kernel completes before they are accepted: room for a burst of reconnecting
// clients besides a real one.
constexpr int kBacklog = 1024;

bool wait_for(int fd, short events, std::chrono::milliseconds timeout) {
  for (;;) {
    pollfd p{fd, events, 0};
    int ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, timeout.count())));
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

std::chrono::milliseconds left_until(Clock::time_point deadline) {
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

void address_of(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  int r = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
               : ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  if (r != 0) return;
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    port = ntohs(v4->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
    inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    port = ntohs(v6->sin6_port);
  }
  ip = text;
}

// The connection as httplib reads it: first the bytes already read with the head, then the socket.
class ConnectionStream : public httplib::Stream {
 public:
  explicit ConnectionStream(int fd) : fd_(fd) {}

  bool is_readable() const override { return buffered() > 0 || wait_for(fd_, POLLIN, kReadTimeout); }
  bool is_writable() const override { return wait_for(fd_, POLLOUT, kWriteTimeout); }

  ssize_t read(char* ptr, size_t size) override {
    if (buffered() > 0) {
      std::size_t n = std::min(size, buffered());
      std::copy_n(ahead_.data() + used_, n, ptr);
      used_ += n;
      return static_cast<ssize_t>(n);
    }
    if (!wait_for(fd_, POLLIN, kReadTimeout)) return -1;
    for (;;) {
      ssize_t n = ::recv(fd_, ptr, size, 0);
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!wait_for(fd_, POLLOUT, kWriteTimeout)) return -1;
    for (;;) {
      ssize_t n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(fd_, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(fd_, false, ip, port); }
  socket_t socket() const override { return fd_; }

  enum class Head { Complete, TooLarge, Late };

  // Reads until the buffered bytes hold a whole head (request line, header lines, empty line).
  Head read_head(Clock::time_point deadline, const HeadLimits& limits, const std::function<bool()>& serving) {
    if (used_ > 0) {
      ahead_.erase(0, used_);
      used_ = 0;
    }
    std::size_t scanned = 0, lines = 0;
    for (;;) {
      // Count the lines that arrived whole; an empty one ends the head. The size counts to the
      // byte, however many bytes one read brought: every line must end within max_bytes.
      for (std::size_t nl; (nl = ahead_.find('\n', scanned)) != std::string::npos;) {
        if (nl + 1 > limits.max_bytes) return Head::TooLarge;
        std::string_view line(ahead_.data() + scanned, nl - scanned);
        scanned = nl + 1;
        if (line.empty() || line == "\r") {
          if (lines > 0) return Head::Complete;
          continue;  // blank lines before a request line are allowed and not counted
        }
        if (++lines > limits.max_lines + 1) return Head::TooLarge;
      }
      if (ahead_.size() >= limits.max_bytes) return Head::TooLarge;
      if (!wait_until_readable(deadline, serving)) return Head::Late;
      char buf[4096];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Head::Late;
      ahead_.append(buf, static_cast<std::size_t>(n));
    }
  }

  // Waits for the first byte of a next request.
  bool wait_for_request(std::chrono::milliseconds idle, const std::function<bool()>& serving) {
    return buffered() > 0 || wait_until_readable(Clock::now() + idle, serving);
  }

 private:
  // Until the deadline, or until the server stops.
  bool wait_until_readable(Clock::time_point until, const std::function<bool()>& serving) const {
    while (serving()) {
      if (wait_for(fd_, POLLIN, std::min(left_until(until), kStopCheck))) return true;
      if (Clock::now() >= until) return false;
    }
    return false;
  }

  std::size_t buffered() const { return ahead_.size() - used_; }
  int fd_;
  std::string ahead_;
  std::size_t used_ = 0;
};

constexpr std::string_view kTooLarge =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

}  // namespace

// A connection in a place. It may be closed for a newcomer while it waits for a request head;
// the fields are guarded by connections_mutex_.
struct BoundedHttpServer::Connection {
  int fd;
  Clock::time_point waiting_since;  // its start, or the end of its last answer
  bool waiting = true;              // for (or reading) a request head; false while a request is handled
  bool dropped = false;             // closed for another connection
};

BoundedHttpServer::BoundedHttpServer(const HeadLimits& limits) : limits_(limits) {
  const std::size_t workers = limits_.max_connections + kSpareWorkers;
  new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
  connections_.reserve(limits_.max_connections);
}

bool BoundedHttpServer::listen_after_bind() {
  if (svr_sock_ != INVALID_SOCKET) ::listen(svr_sock_, kBacklog);
  return httplib::Server::listen_after_bind();
}

void BoundedHttpServer::close_after_answer() { closing_after_answer = true; }

void BoundedHttpServer::drop_connection() {
  if (current_connection >= 0) ::shutdown(current_connection, SHUT_RDWR);
}

bool BoundedHttpServer::admit(Connection& c) {
  std::lock_guard lock(connections_mutex_);
  if (connections_.size() >= limits_.max_connections) {
    auto longest = connections_.end();
    for (auto it = connections_.begin(); it != connections_.end(); ++it)
      if ((*it)->waiting && (longest == connections_.end() || (*it)->waiting_since < (*longest)->waiting_since))
        longest = it;
    if (longest == connections_.end()) return false;
    // Its worker wakes from its wait and ends; the fd stays its own until it leaves, so it cannot
    // be another connection's by then.
    (*longest)->dropped = true;
    ::shutdown((*longest)->fd, SHUT_RDWR);
    connections_.erase(longest);
  }
  connections_.push_back(&c);
  return true;
}

bool BoundedHttpServer::begin_request(Connection& c) {
  std::lock_guard lock(connections_mutex_);
  if (c.dropped) return false;
  c.waiting = false;
  return true;
}

void BoundedHttpServer::end_request(Connection& c) {
  std::lock_guard lock(connections_mutex_);
  c.waiting = true;
  c.waiting_since = Clock::now();
}

void BoundedHttpServer::leave(Connection& c) {
  std::lock_guard lock(connections_mutex_);
  if (auto it = std::find(connections_.begin(), connections_.end(), &c); it != connections_.end())
    connections_.erase(it);
}

bool BoundedHttpServer::process_and_close_socket(socket_t sock) {
  Connection connection{sock, Clock::now()};
  if (!admit(connection)) {
    // Nothing was read or written: there is no answer to keep from a reset.
    ::close(sock);
    return false;
  }

  bool served = false;
  {
    ConnectionStream stream(sock);
    const std::function<bool()> still_serving = [this] { return serving(); };
    auto deadline = Clock::now() + limits_.deadline;
    for (std::size_t n = 0; n < limits_.requests_per_connection && serving(); ++n) {
      if (n > 0) {
        if (!stream.wait_for_request(limits_.idle, still_serving)) break;
        deadline = Clock::now() + limits_.deadline;
      }
      auto head = stream.read_head(deadline, limits_, still_serving);
      if (head == ConnectionStream::Head::TooLarge) (void)stream.write(kTooLarge.data(), kTooLarge.size());
      if (head != ConnectionStream::Head::Complete || !begin_request(connection)) break;
      bool closed = false;
      current_connection = sock;
      closing_after_answer = false;
      bool ok = process_request(stream, n + 1 == limits_.requests_per_connection, closed, nullptr);
      current_connection = -1;
      served = true;
      if (!ok || closed || closing_after_answer) break;
      end_request(connection);
    }
  }
  leave(connection);
  // Closing with unread bytes in the socket would reset the connection, and the client could lose
  // the answer (a 413 sent before the rest of the body): the rest is read and dropped for a while.
  if (!connection.dropped) {
    ::shutdown(sock, SHUT_WR);
    auto until = Clock::now() + kLinger;
    char sink[4096];
    while (serving() && wait_for(sock, POLLIN, std::min(left_until(until), kStopCheck)) &&
           ::recv(sock, sink, sizeof sink, 0) > 0) {
    }
  }
  ::close(sock);
  return served;
}

}  // namespace dorvane
