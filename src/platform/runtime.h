// The asynchronous runtime: a worker pool for detached tasks and timers.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace dorvane {

// Timers of a runtime made with it wait for advance() instead of the steady clock, so a test can
// step through delays of seconds or minutes without sleeping.
struct HeldClock {};

class Runtime {
 public:
  explicit Runtime(unsigned workers = 4);
  Runtime(unsigned workers, HeldClock);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs the work on a worker thread; nobody awaits it.
  void spawn(std::function<void()> work);
  // Runs the work on a worker thread once the delay has passed (unless the runtime stops first).
  void after(std::chrono::milliseconds delay, std::function<void()> work);
  // Stops taking work, drops pending timers and joins the workers (work already running finishes).
  void shutdown();
  // Held clock only: moves the clock on and runs each timer that falls due, in order, on the
  // calling thread (a timer its work sets that falls due within the step runs too).
  void advance(std::chrono::milliseconds step);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dorvane
