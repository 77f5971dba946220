// The headless host: drives the whole native side over JSON lines, without a display.
//   in:  {"id": <any>, "cmd": "<name>", "args": {...}}      one object per line
//   out: {"id": <same>, "ok": true, "value": <answer>}  or  {"id": <same>, "ok": false, "error": "<text>"}
// Synchronous commands answer in order; task commands may answer later, out of order.
#pragma once

#include <cstddef>
#include <istream>
#include <ostream>

#include "commands/dispatcher.h"

namespace dorvane {

// The longest request line read; a longer one is skipped without being kept and answered with
// "malformed request: line longer than <bound> bytes" (id null), and reading goes on.
inline constexpr std::size_t kMaxRequestLine = std::size_t{64} << 20;

// Serves lines until end of input, then waits for the calls still running. Returns the exit code.
// Every answer line is valid UTF-8 (each invalid byte becomes U+FFFD).
int run_headless_host(App& app, std::istream& in, std::ostream& out, std::size_t max_line = kMaxRequestLine);

}  // namespace dorvane
