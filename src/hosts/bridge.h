// What the window host and the browser host share of the page's bridge: reading the page's call
// text, writing the answer text, the two shell plug-ins the page may use, and the hand-over to
// the one dispatcher.
//   call:   {"cmd": "<name>", "args": {...}}                         (JSON text)
//   answer: {"ok":true,"value":<answer>}  or  {"ok":false,"error":"<text>"}
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "commands/dispatcher.h"

namespace dorvane {

// The call the page sent, or a text saying why the text is not one.
Result<CommandCall> read_page_call(std::string_view text);

// The answer text the page receives; for ok, text is the answer's JSON. Always valid UTF-8: each
// invalid byte becomes U+FFFD.
std::string page_answer_text(bool ok, const std::string& text);

// How a host lets the user pick a file: answers the chosen path (or paths, or null) on the reply
// after remembering each path as chosen in this run.
using FilePicker = std::function<void(const Json& options, const ReplyHandle& reply)>;

// Hands one call of the page on: the two plug-ins ("plugin:opener|open_url", "plugin:dialog|open")
// are answered here, any other "plugin:" name with "Command {} not allowed by ACL", and every
// other name goes to the dispatcher ("Command {} not found" when it has no such command).
void deliver_page_call(App& app, CommandCall call, const ReplyHandle& reply, const FilePicker& pick_file);

// Holds the calls that arrive before the set-up step has returned and lets them through, in
// arrival order, once it has. Used from one thread only (the host's dispatching thread).
class SetupGate {
 public:
  void pass(std::function<void()> delivery);
  void open();

 private:
  bool open_ = false;
  std::deque<std::function<void()>> waiting_;
};

}  // namespace dorvane
