#include "platform/reply.h"

namespace dorvane {

ReplyHandle::ReplyHandle(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

void ReplyHandle::answer(bool ok, std::string text) const {
  bool expected = false;
  if (!state_->answered.compare_exchange_strong(expected, true)) return;  // only the first answer counts
  if (state_->sink) state_->sink(ok, std::move(text));
}

// A call whose last handle goes away unanswered (a task dropped on shutdown, a bug) still
// gets an answer, so the caller never waits forever.
ReplyHandle::State::~State() {
  if (!answered.exchange(true) && sink) sink(false, "command ended without an answer");
}

}  // namespace dorvane
