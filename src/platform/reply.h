// The reply handle of one command call: answered exactly once, from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace dorvane {

class ReplyHandle {
 public:
  // ok: the text is the answer's JSON; not ok: the text is the rejection message (plain text).
  using Sink = std::function<void(bool ok, std::string text)>;

  explicit ReplyHandle(Sink sink);

  void resolve(std::string json_text) const { answer(true, std::move(json_text)); }
  void reject(std::string message) const { answer(false, std::move(message)); }
  bool answered() const { return state_->answered.load(); }

 private:
  struct State {
    Sink sink;
    std::atomic<bool> answered{false};
    ~State();
  };
  void answer(bool ok, std::string text) const;
  std::shared_ptr<State> state_;
};

}  // namespace dorvane
