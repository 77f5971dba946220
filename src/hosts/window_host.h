// The window host: the window "main" on GTK 3 with the web application in a WebKitGTK view,
// served from the app's own scheme, and the page's bridge to the dispatcher.
#pragma once

#include <functional>

#include "commands/dispatcher.h"
#include "hosts/web_files.h"

namespace dorvane {

struct WindowHostOptions {
  // Lets a WebDriver session (WebKitWebDriver) drive the window, for the window's own tests.
  bool automation = false;
  // Called once, on the GTK thread, when the first answer has been handed to the page (the
  // window start benchmark stops its clock there).
  std::function<void()> first_answer;
};

// True when a display can be opened (GTK initialised).
bool window_display_available();

// Creates the window, then runs the set-up step on the GTK thread and serves the page until the
// window closes. Returns the exit code.
int run_window_host(App& app, const WebFileTable& files, const WindowHostOptions& options);

}  // namespace dorvane
