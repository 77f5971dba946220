// The program's entry. Without a display it serves commands over JSON lines (--headless).
#include <cstdio>
#include <cstring>
#include <iostream>

#include "app.h"
#include "headless_host.h"
#include "platform/opener.h"

int main(int argc, char** argv) {
  bool headless = false;
  const char* opened_urls = nullptr;  // --opened-urls PATH: where the headless host "opens" addresses
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--headless") == 0) headless = true;
    else if (std::strcmp(argv[i], "--opened-urls") == 0 && i + 1 < argc) opened_urls = argv[++i];
  }
  if (!headless) {
    std::fprintf(stderr, "dorvane: the window host is not part of this build; run with --headless\n");
    return 2;
  }
  if (opened_urls != nullptr) dorvane::set_url_opener(dorvane::append_to_file_opener(opened_urls));
  std::ios::sync_with_stdio(false);
  dorvane::App app;
  dorvane::setup_app(app);
  int code = dorvane::run_headless_host(app, std::cin, std::cout);
  app.runtime.shutdown();
  return code;
}
