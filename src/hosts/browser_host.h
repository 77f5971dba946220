// The browser host: the web application and its bridge over HTTP on the loopback interface, for
// tests and for machines without a display.
//   dorvane --browser [--port N] [--dialog-file PATH] [--opened-urls PATH]
// The first line of standard output is the address to open. It carries a one-time token; opening
// it sets the session cookie and redirects to "/#dorvane-key=<key>": the page's key, which only
// the page learns. Without the cookie every request gets 403; the cookie alone serves the files.
// The bridge: POST /__dorvane/call with X-Dorvane-Bridge: 1, X-Dorvane-Key: <key>, the cookie and
// a JSON body {"cmd", "args"} of at most 1 MiB (413 beyond, whatever the transfer encoding).
// A dispatched "logout" ends the session: its answer carries the new cookie and the new key
// (X-Dorvane-Key) for the page that signed out; every other holder of the old pair is refused.
// Clients without the cookie are bounded by platform/http_server (head deadline and caps).
#pragma once

#include <filesystem>
#include <optional>

#include "commands/dispatcher.h"
#include "hosts/web_files.h"

namespace dorvane {

struct BrowserHostOptions {
  int port = 0;  // 0: any free port
  // The file that "plugin:dialog|open" answers (and counts as picked); null without it.
  std::optional<std::filesystem::path> dialog_file;
  // Where addresses the program would open in the system browser are appended, one a line.
  std::optional<std::filesystem::path> opened_urls;
};

// Serves until SIGTERM or SIGINT, which the caller has blocked in every thread (sigwait takes them). The set-up step
// runs once the address is printed; calls that arrive before it has returned wait for it. Returns the exit code.
int run_browser_host(App& app, const WebFileTable& files, const BrowserHostOptions& options);

}  // namespace dorvane
