/*
 * Starts the test-relay tool as a child process, with fresh certificates when TLS is on, and
 * drives it through lines on its input and output. That output mixes command replies with fault
 * reports, so control() puts reports aside in events_ while it looks for its reply, and
 * wait_for_fault() searches there before reading on.
 */
#include "support/test_relay.h"

#include <cstdlib>
#include <stdexcept>

namespace dorvane::testing {

TestRelay::TestRelay(bool tls) {
  std::vector<std::string> args{std::string(DORVANE_TOOLS_DIR) + "/test-relay"};
  if (tls) {
    // dir_ is declared before process_, so the child is destroyed before the folder holding its
    // certificate files is removed.
    pki_ = make_test_pki(dir_.path());
    args.insert(args.end(), {"--cert", pki_.server_cert.string(), "--key", pki_.server_key.string()});
  }
  // The relay keeps every operation pushed to it in memory, so its heap grows with each push. In
  // pages of 4 KiB, each new one costs a fault (some 11 µs on the virtual machines these tests
  // run on, a few milliseconds for a push of 1,000 operations); in pages of 2 MiB, almost none.
  process_ = std::make_unique<ChildProcess>(
      args, std::map<std::string, std::string>{{"GLIBC_TUNABLES", "glibc.malloc.hugetlb=1"}});
  auto first = process_->read_line();
  if (!first) throw std::runtime_error("test relay did not start: " + process_->stderr_text());
  base_url_ = *first;
}

std::string TestRelay::control(const std::string& line) {
  process_->write_line(line);
  for (;;) {
    auto reply = process_->read_line();
    if (!reply) throw std::runtime_error("test relay stopped answering");
    if (reply->rfind("fault ", 0) == 0) {
      events_.push_back(*reply);
      continue;
    }
    return *reply;
  }
}

void TestRelay::fault(const std::string& path, const std::string& kind, const std::string& arg) {
  std::string reply = control("fault " + path + " " + kind + (arg.empty() ? "" : " " + arg));
  if (reply != "ok") throw std::runtime_error("test relay refused the fault: " + reply);
}

void TestRelay::clear_faults() {
  if (control("clear") != "ok") throw std::runtime_error("test relay refused to clear");
}

nlohmann::json TestRelay::dump() { return nlohmann::json::parse(control("dump")); }

void TestRelay::advance_clock(long seconds) {
  if (control("advance " + std::to_string(seconds)) != "ok") throw std::runtime_error("test relay refused to advance");
}

bool TestRelay::wait_for_fault(const std::string& path, std::chrono::milliseconds timeout) {
  // The trailing space makes the whole path match: a report for /push2 does not satisfy a wait for
  // /push.
  auto matches = [&](const std::string& e) { return e.rfind("fault " + path + " ", 0) == 0; };
  for (auto it = events_.begin(); it != events_.end(); ++it) {
    if (matches(*it)) {
      // A report is used up by the wait it satisfies, so waiting twice on a path needs two
      // reports.
      events_.erase(it);
      return true;
    }
  }
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // Each read gets only the time left, so unrelated lines do not extend the total wait.
    auto line = process_->read_line(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    if (!line) return false;
    if (matches(*line)) return true;
    events_.push_back(*line);
  }
  return false;
}

std::map<std::string, std::string> TestRelay::env() const {
  std::map<std::string, std::string> out{{"DORVANE_RELAY_BASE_URL", base_url_}};
  if (!pki_.ca_cert.empty()) out["DORVANE_RELAY_CA_FILE"] = pki_.ca_cert.string();
  return out;
}

void use_relay(const TestRelay& relay) {
  // A plain http relay sets no CA file, so one left by an earlier TLS relay has to be removed
  // first.
  unsetenv("DORVANE_RELAY_CA_FILE");
  for (const auto& [k, v] : relay.env()) setenv(k.c_str(), v.c_str(), 1);
}

}  // namespace dorvane::testing
