/*
 * Ends the process after one line on standard error, through _Exit, which runs no destructors or
 * atexit handlers.
 */
#include "platform/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace dorvane {

void fatal_stop(std::string_view message, std::string_view description) {
  std::string line(message);
  line += ": ";
  line += description;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace dorvane
