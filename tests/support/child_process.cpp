/*
 * Starts a program with its three standard streams on pipes and lets a test feed it, read it and
 * end it. Two threads empty the output pipes from the constructor on, so a child that writes a lot
 * is not held up while the test is busy elsewhere. They hand lines and error text over under one
 * mutex, and one condition variable wakes the waiters. The process is reaped by wait or by the
 * destructor, and reaped_ records it so that no later signal goes to a process id the system may
 * have given away again.
 */
#include "support/child_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace dorvane::testing {

ChildProcess::ChildProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // The originals go once they are copied to 0, 1 and 2. A copy of in_pipe[1] left open here
    // would keep the child's own standard input from reaching its end.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached when execv fails. _exit leaves without running the exit handlers or flushing the
    // stdio buffers copied from the parent, and wait then gives 127.
    _exit(127);
  }
  // The parent gives up the child's ends. With a write end still open here, the readers would not
  // see the end of the output after the child is gone.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  in_fd_ = in_pipe[1];
  int out_fd = out_pipe[0], err_fd = err_pipe[0];
  out_reader_ = std::thread([this, out_fd] {
    std::string pending;
    char buf[8192];
    for (;;) {
      ssize_t n = read(out_fd, buf, sizeof buf);
      if (n <= 0) break;
      pending.append(buf, static_cast<size_t>(n));
      std::lock_guard lock(mutex_);
      // One read can hold several lines or part of one, so the unfinished rest stays in pending:
      // reads of "ab\ncd" and "e\n" give the lines "ab" and "cde".
      for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
        lines_.push_back(pending.substr(0, nl));
        pending.erase(0, nl + 1);
      }
      cv_.notify_all();
    }
    close(out_fd);
    std::lock_guard lock(mutex_);
    // A last line without a newline counts too. It is queued under the same lock that sets
    // out_closed_, so read_line cannot see the end and miss the line.
    if (!pending.empty()) lines_.push_back(pending);
    out_closed_ = true;
    cv_.notify_all();
  });
  err_reader_ = std::thread([this, err_fd] {
    char buf[8192];
    for (;;) {
      ssize_t n = read(err_fd, buf, sizeof buf);
      if (n <= 0) break;
      std::lock_guard lock(mutex_);
      err_.append(buf, static_cast<size_t>(n));
      cv_.notify_all();
    }
    close(err_fd);
    std::lock_guard lock(mutex_);
    err_closed_ = true;
    cv_.notify_all();
  });
}

ChildProcess::~ChildProcess() {
  close_stdin();
  if (!reaped_) {
    // 100 rounds of 20 ms give the child about two seconds to leave after its input ended. The
    // waitpid after SIGKILL may block, since that signal cannot be caught or ignored.
    for (int i = 0; i < 100 && !reaped_; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        break;
      }
      usleep(20'000);
    }
    if (!reaped_) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      reaped_ = true;
    }
  }
  if (out_reader_.joinable()) out_reader_.join();
  if (err_reader_.joinable()) err_reader_.join();
}

void ChildProcess::write_line(const std::string& line) { write_text(line + "\n"); }

void ChildProcess::write_text(const std::string& text) {
  size_t done = 0;
  // write may take part of the text, so the loop goes on from done. After close_stdin the
  // descriptor is -1 and nothing is written; a failed write drops the rest without telling the
  // caller.
  while (done < text.size() && in_fd_ >= 0) {
    ssize_t w = write(in_fd_, text.data() + done, text.size() - done);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
}

void ChildProcess::close_stdin() {
  if (in_fd_ >= 0) close(in_fd_);
  // The -1 makes a second call harmless, which is needed because the destructor closes the input
  // again after run_program has done so.
  in_fd_ = -1;
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // Lines still queued are handed out after the output has ended; nullopt comes once the queue is
  // empty.
  cv_.wait_for(lock, timeout, [&] { return !lines_.empty() || out_closed_; });
  if (lines_.empty()) return std::nullopt;
  std::string line = std::move(lines_.front());
  lines_.pop_front();
  return line;
}

void ChildProcess::kill_now() {
  if (!reaped_) ::kill(pid_, SIGKILL);
}

void ChildProcess::terminate() {
  if (!reaped_) ::kill(pid_, SIGTERM);
}

int ChildProcess::wait() {
  if (!reaped_) {
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    // A child ended by SIGKILL (9) gives 137. The code is kept, so a second call returns the same
    // number.
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // The pipes close with the process; what it wrote is complete once the readers are done.
  if (out_reader_.joinable()) out_reader_.join();
  if (err_reader_.joinable()) err_reader_.join();
  return exit_code_;
}

std::string ChildProcess::stderr_text() {
  std::lock_guard lock(mutex_);
  return err_;
}

bool ChildProcess::wait_for_stderr(const std::string& text, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  auto shown = [&] { return !text.empty() && err_.find(text) != std::string::npos; };
  // Once both streams have ended no more text can come, so waiting longer is pointless. With an
  // empty text shown() stays false, which turns the wait into a plain delay that the end of the
  // child cuts short.
  cv_.wait_for(lock, timeout, [&] { return shown() || (out_closed_ && err_closed_); });
  return shown();
}

std::string ChildProcess::remaining_output() {
  std::lock_guard lock(mutex_);
  std::string out;
  for (auto& line : lines_) out += line + "\n";
  lines_.clear();
  return out;
}

std::vector<nlohmann::json> ProcessOutput::replies() const {
  std::vector<nlohmann::json> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

ProcessOutput run_program(const std::vector<std::string>& args, const std::string& input,
                          const std::map<std::string, std::string>& env, std::chrono::milliseconds hold_open,
                          const std::string& until_stderr) {
  ChildProcess child(args, env);
  child.write_text(input);
  // Standard input stays open after the input was written until the marker shows on standard
  // error (or hold_open has passed), so tests can wait for timed work without guessing its delay.
  if (hold_open.count() > 0) child.wait_for_stderr(until_stderr, hold_open);
  child.close_stdin();
  ProcessOutput result;
  // wait joins both readers, so it has to come before the two calls that collect the output;
  // earlier they could miss the last lines.
  result.exit_code = child.wait();
  result.out = child.remaining_output();
  result.err = child.stderr_text();
  return result;
}

ProcessOutput run_headless(const std::filesystem::path& data_home, const std::vector<nlohmann::json>& requests,
                           const std::map<std::string, std::string>& env, std::chrono::milliseconds hold_open,
                           const std::string& until_stderr) {
  std::string input;
  for (const auto& r : requests) input += r.dump() + "\n";
  auto full_env = env;
  // emplace leaves an existing entry alone, so an XDG_DATA_HOME given in env wins over data_home.
  full_env.emplace("XDG_DATA_HOME", data_home.string());
  return run_program({DORVANE_BINARY, "--headless"}, input, full_env, hold_open, until_stderr);
}

nlohmann::json request(int id, std::string_view cmd, nlohmann::json args) {
  return {{"id", id}, {"cmd", cmd}, {"args", std::move(args)}};
}

std::vector<nlohmann::json> values_of(const ProcessOutput& out, size_t expected) {
  EXPECT_EQ(out.exit_code, 0) << out.err;
  auto replies = out.replies();
  EXPECT_EQ(replies.size(), expected) << out.out;
  std::vector<nlohmann::json> values;
  for (const auto& r : replies) {
    EXPECT_TRUE(r.value("ok", false)) << r.dump();
    values.push_back(r.value("value", nlohmann::json()));
  }
  // The expectations above do not stop the test, so the length is forced here to let callers index
  // freely: with 3 expected and 2 replies, the third value is null.
  values.resize(expected);
  return values;
}

}  // namespace dorvane::testing
