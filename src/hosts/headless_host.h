// The headless host: drives the whole native side over JSON lines, without a display.
//   in:  {"id": <any>, "cmd": "<name>", "args": {...}}      one object per line
//   out: {"id": <same>, "ok": true, "value": <answer>}  or  {"id": <same>, "ok": false, "error": "<text>"}
// Synchronous commands answer in order; task commands may answer later, out of order.
#pragma once

#include <istream>
#include <ostream>

#include "commands/dispatcher.h"

namespace dorvane {

// Serves lines until end of input, then waits for the calls still running. Returns the exit code.
int run_headless_host(App& app, std::istream& in, std::ostream& out);

}  // namespace dorvane
