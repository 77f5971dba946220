// The browser host: the web application and its bridge over HTTP on the loopback interface, for
// tests and for machines without a display.
//   dorvane --browser [--port N] [--dialog-file PATH] [--opened-urls PATH]
// The first line of standard output is the address to open. It carries a one-time token; opening
// it sets the session cookie and redirects to "/". Without the cookie every request gets 403; the
// cookie alone serves the files. The page's key is in no address: POST /__dorvane/key with the
// cookie and X-Dorvane-Bridge: 1 answers it once per session pair, and a second ask ends the pair
// (403 then for every request with it), so at most one page holds it.
// The bridge: POST /__dorvane/call with X-Dorvane-Bridge: 1, the cookie and a JSON body of at most
// 1 MiB (413 beyond, whatever the transfer encoding) that is the call {"cmd", "args"} sealed under
// the key with a counter (hosts/page_seal.h); the answer is sealed the same way. A call that does
// not open, or whose counter was taken, gets 403.
// A "logout" ends the session pair as it arrives, before it is dispatched: every call with the old
// pair that arrives after it is refused, however long the calls ahead of it take. Its answer
// carries the new cookie and the new key (sealed, in X-Dorvane-Key) for the page that signed out.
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
