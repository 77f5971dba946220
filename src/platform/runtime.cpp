#include "platform/runtime.h"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>

namespace dorvane {

struct Runtime::Impl {
  Impl(unsigned workers, bool held) : pool(workers), held_clock(held) {}
  asio::thread_pool pool;
  bool stopped = false;
  // The held clock: its time since the start and the timers waiting on it, by due time (equal
  // due times keep the order they were set in).
  const bool held_clock;
  std::mutex held_mutex;
  std::chrono::milliseconds held_now{0};
  std::multimap<std::chrono::milliseconds, std::function<void()>> held_timers;
};

namespace {

// A task that escapes with an exception must not take the worker (and the process) down.
void run_guarded(const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[runtime] task failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "[runtime] task failed\n");
  }
}

}  // namespace

Runtime::Runtime(unsigned workers) : impl_(std::make_unique<Impl>(workers, false)) {}

Runtime::Runtime(unsigned workers, HeldClock) : impl_(std::make_unique<Impl>(workers, true)) {}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(std::function<void()> work) {
  asio::post(impl_->pool, [work = std::move(work)] { run_guarded(work); });
}

void Runtime::after(std::chrono::milliseconds delay, std::function<void()> work) {
  if (impl_->held_clock) {
    std::lock_guard lock(impl_->held_mutex);
    if (!impl_->stopped) impl_->held_timers.emplace(impl_->held_now + delay, std::move(work));
    return;
  }
  auto timer = std::make_shared<asio::steady_timer>(impl_->pool.get_executor(), delay);
  timer->async_wait([timer, work = std::move(work)](const std::error_code& ec) {
    if (!ec) run_guarded(work);
  });
}

void Runtime::advance(std::chrono::milliseconds step) {
  std::unique_lock lock(impl_->held_mutex);
  const auto until = impl_->held_now + step;
  while (!impl_->stopped && !impl_->held_timers.empty() && impl_->held_timers.begin()->first <= until) {
    auto due = impl_->held_timers.extract(impl_->held_timers.begin());
    impl_->held_now = due.key();
    lock.unlock();  // the work may set timers of its own
    run_guarded(due.mapped());
    lock.lock();
  }
  impl_->held_now = until;
}

void Runtime::shutdown() {
  {
    std::lock_guard lock(impl_->held_mutex);
    if (impl_->stopped) return;
    impl_->stopped = true;
    impl_->held_timers.clear();
  }
  impl_->pool.stop();
  impl_->pool.join();
}

}  // namespace dorvane
