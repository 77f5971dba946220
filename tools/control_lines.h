// What the test servers share: they serve until standard input closes or SIGTERM/SIGINT arrives,
// take control lines on standard input meanwhile, and answer each with one line.
#pragma once

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace test_servers {

// One whole line on standard output, from any thread.
inline void say(const std::string& line) {
  static std::mutex out_mutex;
  std::lock_guard lock(out_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Call first in main, before any thread starts: the stop signals go to one waiting thread only.
class StopSignals {
 public:
  StopSignals() {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGTERM);
    sigaddset(&signals_, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
    signal(SIGPIPE, SIG_IGN);
    if (pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
    std::thread([this] {
      int sig = 0;
      sigwait(&signals_, &sig);
      char c = 's';
      (void)!write(wake_[1], &c, 1);
    }).detach();
  }
  bool ok() const { return wake_[0] >= 0; }

  // Hands each line of standard input to on_line until it closes or a stop signal arrives.
  void serve_lines(const std::function<void(const std::string&)>& on_line) const {
    std::string pending;
    char buf[4096];
    for (;;) {
      pollfd fds[2] = {{0, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      if (fds[0].revents) {
        ssize_t n = read(0, buf, sizeof buf);
        if (n <= 0) return;
        pending.append(buf, static_cast<size_t>(n));
        for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
          on_line(pending.substr(0, nl));
          pending.erase(0, nl + 1);
        }
      }
    }
  }

 private:
  sigset_t signals_{};
  int wake_[2] = {-1, -1};
};

}  // namespace test_servers
