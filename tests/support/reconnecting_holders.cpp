#include "support/reconnecting_holders.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

namespace dorvane::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Connections opened in all, so that a server that refuses at once cannot keep the loop spinning.
constexpr std::size_t kMaxOpened = 2'000'000;
constexpr std::chrono::milliseconds kOpening{1};
// Every other holder sends the start of a head and then nothing more.
constexpr std::string_view kPartialHead = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Hold: a";

struct Holder {
  int fd = -1;
  bool connecting = false;
  bool ever_connected = false;
};

}  // namespace

ReconnectingHolders::ReconnectingHolders(int port, std::size_t count, std::chrono::seconds limit)
    : count_(count), worker_([this, port, count, limit] { run(port, count, limit); }) {}

ReconnectingHolders::~ReconnectingHolders() { stop(); }

void ReconnectingHolders::stop() {
  stopping_ = true;
  if (worker_.joinable()) worker_.join();
}

bool ReconnectingHolders::wait_until_holding(std::size_t closed, std::chrono::milliseconds within) const {
  const auto until = Clock::now() + within;
  while (Clock::now() < until && !stopping_) {
    if (connected_ == count_ && closed_ >= closed) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void ReconnectingHolders::run(int port, std::size_t count, std::chrono::seconds limit) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::vector<Holder> holders(count);
  std::size_t opened = 0;

  auto hold = [&](std::size_t i) {
    Holder& h = holders[i];
    h.connecting = false;
    if (!h.ever_connected) {
      h.ever_connected = true;
      ++connected_;
    }
    if (i % 2 == 1) (void)!::send(h.fd, kPartialHead.data(), kPartialHead.size(), MSG_NOSIGNAL);
  };
  auto open = [&](std::size_t i) {
    Holder& h = holders[i];
    if (h.fd >= 0) ::close(h.fd);
    h.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ++opened;
    if (::connect(h.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      hold(i);
    } else if (errno == EINPROGRESS) {
      h.connecting = true;
    } else {
      ::close(h.fd);
      h.fd = -1;  // tried again on the next round
    }
  };

  // Opened one by one, as separate programs would: a burst of them all at once would overflow the
  // server's queue of connections not yet accepted, and the kernel would then hold back the
  // holders themselves.
  for (std::size_t i = 0; i < count && !stopping_; ++i) {
    open(i);
    std::this_thread::sleep_for(kOpening);
  }
  const auto until = Clock::now() + limit;
  std::vector<pollfd> polled(count);
  while (!stopping_ && Clock::now() < until && opened < kMaxOpened) {
    bool retry = false;
    for (std::size_t i = 0; i < count; ++i) {
      if (holders[i].fd < 0) {
        retry = true;
        polled[i] = {-1, 0, 0};
      } else {
        polled[i] = {holders[i].fd, static_cast<short>(holders[i].connecting ? POLLOUT : POLLIN), 0};
      }
    }
    if (::poll(polled.data(), polled.size(), retry ? 10 : 50) < 0 && errno != EINTR) break;
    for (std::size_t i = 0; i < count && opened < kMaxOpened; ++i) {
      Holder& h = holders[i];
      if (h.fd < 0) {
        open(i);
        continue;
      }
      if (polled[i].revents == 0) continue;
      if (h.connecting) {
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(h.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
          open(i);
        } else {
          hold(i);
        }
        continue;
      }
      char buf[512];
      ssize_t n = ::recv(h.fd, buf, sizeof buf, 0);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        ++closed_;
        open(i);
      }
    }
  }
  for (Holder& h : holders)
    if (h.fd >= 0) ::close(h.fd);
  stopping_ = true;
}

}  // namespace dorvane::testing
