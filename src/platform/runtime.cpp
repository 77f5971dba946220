#include "platform/runtime.h"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <cstdio>
#include <exception>

namespace dorvane {

struct Runtime::Impl {
  explicit Impl(unsigned workers) : pool(workers) {}
  asio::thread_pool pool;
  bool stopped = false;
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

Runtime::Runtime(unsigned workers) : impl_(std::make_unique<Impl>(workers)) {}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(std::function<void()> work) {
  asio::post(impl_->pool, [work = std::move(work)] { run_guarded(work); });
}

void Runtime::after(std::chrono::milliseconds delay, std::function<void()> work) {
  auto timer = std::make_shared<asio::steady_timer>(impl_->pool.get_executor(), delay);
  timer->async_wait([timer, work = std::move(work)](const std::error_code& ec) {
    if (!ec) run_guarded(work);
  });
}

void Runtime::shutdown() {
  if (impl_->stopped) return;
  impl_->stopped = true;
  impl_->pool.stop();
  impl_->pool.join();
}

}  // namespace dorvane
