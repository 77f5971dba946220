// What the test servers share: they serve until SIGTERM/SIGINT arrives or their controller goes,
// take control lines on standard input meanwhile, and answer each with one line.
#pragma once

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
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

  // Hands each line of standard input to on_line until a stop signal arrives. The end of a pipe,
  // socket or terminal also stops (the controller is gone); the end of anything else (a file,
  // /dev/null for a server started in the background) only ends the control lines.
  void serve_lines(const std::function<void(const std::string&)>& on_line) const {
    struct stat in_stat {};
    const bool controlled = fstat(0, &in_stat) == 0 &&
                            (S_ISFIFO(in_stat.st_mode) || S_ISSOCK(in_stat.st_mode) || S_ISCHR(in_stat.st_mode)) &&
                            (!S_ISCHR(in_stat.st_mode) || isatty(0));
    bool reading = true;
    std::string pending;
    char buf[4096];
    for (;;) {
      pollfd fds[2] = {{reading ? 0 : -1, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      if (fds[0].revents) {
        ssize_t n = read(0, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 && controlled) return;
        if (n <= 0) {
          reading = false;
          continue;
        }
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
