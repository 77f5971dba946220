// The program's entry: the window by default, the browser host (--browser) for tests and
// machines without a display, or JSON lines (--headless).
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "app.h"
#include "build_settings.h"
#include "hosts/browser_host.h"
#include "hosts/headless_host.h"
#include "hosts/window_host.h"
#include "platform/opener.h"

namespace {

// The 2 it returns is the exit code for a refused command line, so main can end with it at each
// check.
int usage() {
  std::fprintf(stderr,
               "usage: dorvane [--automation]\n"
               "       dorvane --browser [--port N] [--dialog-file PATH] [--opened-urls PATH]\n"
               "       dorvane --headless [--opened-urls PATH]\n"
               "       dorvane --version\n");
  return 2;
}

// The browser host waits for these with sigwait; they are blocked before any thread starts.
void block_stop_signals() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  // With SIGPIPE ignored, a write to a connection the other side has closed fails with EPIPE
  // instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int main(int argc, char** argv) {
  enum class Host { Window, Browser, Headless } host = Host::Window;
  dorvane::BrowserHostOptions browser;
  dorvane::WindowHostOptions window;
  bool browser_flags = false;
  bool opened_urls_flag = false;  // the browser and headless hosts only record what they would open
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next argument as the flag's value and moves i past it, so the loop does not read
    // it as a flag; null when the flag comes last.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--version") {
      std::printf("dorvane %s\n", DORVANE_VERSION);
      return 0;
    } else if (a == "--headless") {
      host = Host::Headless;
    } else if (a == "--browser") {
      host = Host::Browser;
    } else if (a == "--automation") {
      window.automation = true;
    } else if (a == "--port" || a == "--dialog-file" || a == "--opened-urls") {
      const char* v = value();
      if (v == nullptr) return usage();
      if (a != "--opened-urls")
        browser_flags = true;
      else
        opened_urls_flag = true;
      if (a == "--port") {
        try {
          std::size_t used = 0;
          browser.port = std::stoi(v, &used);
          // stoi stops at the first character it cannot use, so the length check refuses trailing
          // text: "80x" gives used 2 against a length of 3. Text without a number, or one too
          // large for an int, throws and ends in usage too.
          if (used != std::strlen(v) || browser.port < 0 || browser.port > 65535) return usage();
        } catch (const std::exception&) {
          return usage();
        }
      } else if (a == "--dialog-file") {
        browser.dialog_file = v;
      } else {
        browser.opened_urls = v;
      }
    } else {
      return usage();
    }
  }
  // The test flags belong to the browser host only; the window never takes them.
  if (browser_flags && host != Host::Browser) return usage();
  // These checks wait for the end of the loop, so the order of the flags does not matter:
  // --opened-urls may come before --headless.
  if (opened_urls_flag && host == Host::Window) return usage();
  if (window.automation && host != Host::Window) return usage();

  if (host == Host::Window && !dorvane::window_display_available()) {
    std::fprintf(stderr, "dorvane: no display; run with --browser to use it in a web browser\n");
    return 2;
  }
  // A new thread inherits the signal mask of the one that starts it, so this comes before anything
  // below can start one.
  if (host == Host::Browser) block_stop_signals();

  dorvane::App app;
  int code = 0;
  switch (host) {
    case Host::Headless:
      // The parser stores --opened-urls in the browser options for both hosts; the headless host
      // applies it here, before set-up.
      if (browser.opened_urls) dorvane::set_url_opener(dorvane::append_to_file_opener(browser.opened_urls->string()));
      std::ios::sync_with_stdio(false);
      dorvane::setup_app(app);
      code = dorvane::run_headless_host(app, std::cin, std::cout);
      break;
    case Host::Browser:
      code = dorvane::run_browser_host(app, dorvane::embedded_web_files(), browser);
      break;
    case Host::Window:
      code = dorvane::run_window_host(app, dorvane::embedded_web_files(), window);
      break;
  }
  // Runs after whichever host was chosen has returned, while app still exists.
  app.runtime.shutdown();
  return code;
}
