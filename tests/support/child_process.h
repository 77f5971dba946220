// The one way tests run a child process: driven line by line (standard input written as lines,
// standard output read as lines as they come, standard error collected), as the test relay and
// program runs that must be stopped or killed in the middle are; or run whole with run_program
// and run_headless, which write the input, wait for the exit and hand back everything written.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace dorvane::testing {

class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {});
  // Closes standard input, waits a little for the exit, then kills.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void write_line(const std::string& line);
  void write_text(const std::string& text);
  void close_stdin();
  // The next line of standard output, or nothing when none came in time or output ended.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  void kill_now();   // SIGKILL
  void terminate();  // SIGTERM
  // Waits for the exit; the exit code, or 128 + signal.
  int wait();
  std::string stderr_text();
  // Waits until standard error holds the text (an empty text: never), both output streams have
  // ended, or the timeout has passed; true when the text showed.
  bool wait_for_stderr(const std::string& text, std::chrono::milliseconds timeout);
  // Every line of standard output not taken by read_line, each ended by a newline.
  std::string remaining_output();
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
  bool err_closed_ = false;
  std::string err_;
  std::thread out_reader_, err_reader_;
};

struct ProcessOutput {
  int exit_code = -1;
  std::string out;
  std::string err;
  std::vector<nlohmann::json> replies() const;  // stdout parsed line by line
};

// Runs the program with the given standard input and environment additions, waits for it to end.
// hold_open keeps standard input open up to that long after the input was written; with
// until_stderr, only until that text shows on standard error.
ProcessOutput run_program(const std::vector<std::string>& args, const std::string& input,
                          const std::map<std::string, std::string>& env,
                          std::chrono::milliseconds hold_open = std::chrono::milliseconds(0),
                          const std::string& until_stderr = "");

// The headless host with XDG_DATA_HOME pointing at data_home; input is JSON lines.
ProcessOutput run_headless(const std::filesystem::path& data_home, const std::vector<nlohmann::json>& requests,
                           const std::map<std::string, std::string>& env = {},
                           std::chrono::milliseconds hold_open = std::chrono::milliseconds(0),
                           const std::string& until_stderr = "");

// One request line of the headless host.
nlohmann::json request(int id, std::string_view cmd, nlohmann::json args);

// The values of a run's answers in order, each checked to be a success, after checking that the
// run ended with 0 and answered `expected` times; always `expected` values long.
std::vector<nlohmann::json> values_of(const ProcessOutput& out, size_t expected);

}  // namespace dorvane::testing
