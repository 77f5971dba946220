// A child process driven line by line: standard input written as lines, standard output read as
// lines as they come, standard error collected. Used for the test relay and for program runs
// that must be stopped or killed in the middle.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace dorvane::testing {

class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {});
  // Closes standard input, waits a little for the exit, then kills.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void write_line(const std::string& line);
  void close_stdin();
  // The next line of standard output, or nothing when none came in time or output ended.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  void kill_now();  // SIGKILL
  void terminate();  // SIGTERM
  // Waits for the exit; the exit code, or 128 + signal.
  int wait();
  std::string stderr_text();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int in_fd_ = -1;
  int exit_code_ = -1;
  bool reaped_ = false;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::string> lines_;
  bool out_closed_ = false;
  std::string err_;
  std::thread out_reader_, err_reader_;
};

}  // namespace dorvane::testing
