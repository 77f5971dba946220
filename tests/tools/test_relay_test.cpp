// The test relay as a program: how it stops, however its standard input is set up.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/child_process.h"

namespace dorvane {
namespace {

using testing::ChildProcess;
using namespace std::chrono_literals;

const std::string kRelay = std::string(DORVANE_TOOLS_DIR) + "/test-relay";

// Waits for the exit; a relay that has not stopped within the limit is killed, which its exit
// code then shows (128 + SIGKILL).
int exit_within(ChildProcess& relay, std::chrono::milliseconds limit) {
  std::atomic<bool> done{false};
  std::jthread watchdog([&] {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!done && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    if (!done) relay.kill_now();
  });
  int code = relay.wait();
  done = true;
  return code;
}

// True when something listens on the port of the relay's address line.
bool listening(const std::string& address) {
  int port = std::stoi(address.substr(address.rfind(':') + 1));
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  ::close(fd);
  return ok;
}

TEST(TestRelayProgram, StopsOnASignalOrWhenItsControllerGoes) {
  const struct {
    const char* what;
    bool stdin_at_end;                      // started as `test-relay < /dev/null`
    std::chrono::milliseconds wait_before;  // how long it serves before the stop
    int signal;                             // 0: the controller closes standard input instead
  } cases[] = {
      {"input at end, SIGTERM at once", true, 0ms, SIGTERM}, {"input at end, SIGTERM later", true, 300ms, SIGTERM},
      {"input at end, SIGINT", true, 100ms, SIGINT},         {"controlled, SIGTERM at once", false, 0ms, SIGTERM},
      {"controlled, input closed", false, 100ms, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ChildProcess relay = c.stdin_at_end ? ChildProcess({"/bin/sh", "-c", "exec \"$0\" < /dev/null", kRelay})
                                        : ChildProcess({kRelay});
    auto address = relay.read_line();
    ASSERT_TRUE(address.has_value()) << relay.stderr_text();
    std::this_thread::sleep_for(c.wait_before);
    // At the end of /dev/null the relay goes on serving until it is told to stop.
    if (c.stdin_at_end) {
      EXPECT_TRUE(listening(*address));
    }
    if (c.signal != 0)
      ::kill(relay.pid(), c.signal);
    else
      relay.close_stdin();
    EXPECT_EQ(exit_within(relay, 10s), 0) << relay.stderr_text();
  }
}

}  // namespace
}  // namespace dorvane
