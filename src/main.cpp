// The program's entry. Without a display it serves commands over JSON lines (--headless).
#include <cstdio>
#include <cstring>
#include <iostream>

#include "app.h"
#include "headless_host.h"

int main(int argc, char** argv) {
  bool headless = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--headless") == 0) headless = true;
  if (!headless) {
    std::fprintf(stderr, "dorvane: the window host is not part of this build; run with --headless\n");
    return 2;
  }
  std::ios::sync_with_stdio(false);
  dorvane::App app;
  dorvane::setup_app(app);
  int code = dorvane::run_headless_host(app, std::cin, std::cout);
  app.runtime.shutdown();
  return code;
}
