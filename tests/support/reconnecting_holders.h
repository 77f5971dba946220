// What a program does that tries to keep everyone else off a loopback server: it holds many
// connections that never send a whole request (some send nothing, some the start of a head) and
// reopens each one as soon as the server closes it. It stops by itself after a time limit or a
// number of reopened connections, whichever comes first.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>

namespace dorvane::testing {

// How long a real client's request may wait for its answer while holders run: it bounds the wait
// on a loaded machine; without the place taken over, the answer never comes at all.
constexpr std::chrono::seconds kAnswerWithin{5};

class ReconnectingHolders {
 public:
  ReconnectingHolders(int port, std::size_t count, std::chrono::seconds limit = std::chrono::seconds(60));
  ~ReconnectingHolders();
  ReconnectingHolders(const ReconnectingHolders&) = delete;
  ReconnectingHolders& operator=(const ReconnectingHolders&) = delete;

  // Waits until every holder has been connected and the server has closed at least `closed`
  // of their connections; false when that does not happen within the time given.
  bool wait_until_holding(std::size_t closed, std::chrono::milliseconds within) const;
  std::size_t closed_by_server() const { return closed_; }
  void stop();

 private:
  void run(int port, std::size_t count, std::chrono::seconds limit);

  const std::size_t count_;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> connected_{0};  // holders connected at least once
  std::atomic<std::size_t> closed_{0};     // held connections the server closed
  std::thread worker_;
};

}  // namespace dorvane::testing
