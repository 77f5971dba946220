// The asynchronous runtime: a worker pool for detached tasks and timers.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace dorvane {

class Runtime {
 public:
  explicit Runtime(unsigned workers = 4);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs the work on a worker thread; nobody awaits it.
  void spawn(std::function<void()> work);
  // Runs the work on a worker thread once the delay has passed (unless the runtime stops first).
  void after(std::chrono::milliseconds delay, std::function<void()> work);
  // Stops taking work, drops pending timers and joins the workers (work already running finishes).
  void shutdown();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dorvane
