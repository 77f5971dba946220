// The browser host: the web application and its bridge over HTTP on the loopback interface, for
// tests and for machines without a display.
//   dorvane --browser [--port N] [--dialog-file PATH] [--opened-urls PATH]
// The first line of standard output is the address to open. It carries a one-time token; opening
// it sets the session cookie and redirects to "/" (opened again, it redirects a browser that holds
// the cookie). Without the cookie every request gets 403; the cookie alone serves the files. The
// page's key is in no address: POST /__dorvane/key with the cookie and X-Dorvane-Bridge: 1 answers
// a tab id and a key of its own to each tab that asks (hosts/page_seal.h), so a second tab, a
// duplicated one or a reload never ends another. A browser sends the cookie to every port of
// 127.0.0.1, but only a page of this origin can send that ask and read its answer.
// The bridge: POST /__dorvane/call with X-Dorvane-Bridge: 1, the cookie and a JSON body of at most
// 1 MiB (413 beyond, whatever the transfer encoding) that is the call {"cmd", "args"} sealed under
// the tab's key with a counter; the answer is sealed the same way. A call that does not open, or
// whose counter was taken, gets 403.
// A "logout" replaces the cookie as it arrives, before it is dispatched: no call sent with the old
// cookie runs after it, however long the calls ahead of it take (another tab's call that crossed
// the sign-out is answered "The call was sent before signing out and was refused"; anything else
// with the old cookie gets 403). Its answer carries the new cookie and a new key for the tab that
// signed out (sealed, in X-Dorvane-Key); the other tabs keep their keys under the new cookie.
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
