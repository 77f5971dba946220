/*
 * Runs a program from start to exit on the calling thread and returns its exit code and everything
 * it wrote. A single poll loop feeds the input and drains both outputs in turn, so neither side
 * waits for the other over a full pipe. The loop ends when both outputs have closed, and the child
 * is reaped after that.
 */
#include "support/headless.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace dorvane::testing {

std::vector<nlohmann::json> ProcessOutput::replies() const {
  std::vector<nlohmann::json> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

ProcessOutput run_program(const std::vector<std::string>& args, const std::string& input,
                          const std::map<std::string, std::string>& env, std::chrono::milliseconds hold_open) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  ProcessOutput result;
  size_t written = 0;
  int in_fd = in_pipe[1];
  // A blocking write of more than the pipe has room for could wait on a child that is itself
  // waiting for its output to be read. Non-blocking, it takes what fits and the loop goes back to
  // reading.
  fcntl(in_fd, F_SETFL, O_NONBLOCK);
  // The pause runs inside the poll loop, so what the child writes meanwhile stays in the pipes
  // until the loop goes on.
  auto close_input = [&] {
    if (hold_open.count() > 0) std::this_thread::sleep_for(hold_open);
    close(in_fd);
    in_fd = -1;
  };
  if (input.empty()) close_input();
  bool out_open = true, err_open = true;
  char buf[65536];
  while (out_open || err_open) {
    pollfd fds[3];
    int n = 0;
    // The array holds just the streams still open, so places shift: with standard output closed,
    // standard error is at 0 and the input at 1. An index of -1 marks a stream not polled in this
    // round.
    int out_i = -1, err_i = -1, in_i = -1;
    if (out_open) { fds[n] = {out_pipe[0], POLLIN, 0}; out_i = n++; }
    if (err_open) { fds[n] = {err_pipe[0], POLLIN, 0}; err_i = n++; }
    if (in_fd >= 0) { fds[n] = {in_fd, POLLOUT, 0}; in_i = n++; }
    if (poll(fds, static_cast<nfds_t>(n), 120000) <= 0) break;
    if (in_i >= 0 && (fds[in_i].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t w = write(in_fd, input.data() + written, input.size() - written);
      if (w > 0) written += static_cast<size_t>(w);
      if (w < 0 || written == input.size()) close_input();
    }
    if (out_i >= 0 && (fds[out_i].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t r = read(out_pipe[0], buf, sizeof buf);
      // A hang-up can be reported while bytes are still in the pipe. That is why it leads to a
      // read as well, and the stream counts as closed when a read brings nothing.
      if (r > 0) result.out.append(buf, static_cast<size_t>(r)); else out_open = false;
    }
    if (err_i >= 0 && (fds[err_i].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t r = read(err_pipe[0], buf, sizeof buf);
      if (r > 0) result.err.append(buf, static_cast<size_t>(r)); else err_open = false;
    }
  }
  // The outputs can close before all input was taken. Closing the input before waitpid lets a
  // child that still reads it see the end and leave.
  if (in_fd >= 0) close(in_fd);
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

ProcessOutput run_headless(const std::filesystem::path& data_home, const std::vector<nlohmann::json>& requests,
                           const std::map<std::string, std::string>& env, std::chrono::milliseconds hold_open) {
  std::string input;
  for (const auto& r : requests) input += r.dump() + "\n";
  auto full_env = env;
  full_env.emplace("XDG_DATA_HOME", data_home.string());
  return run_program({DORVANE_BINARY, "--headless"}, input, full_env, hold_open);
}

}  // namespace dorvane::testing
