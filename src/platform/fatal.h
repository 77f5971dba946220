// The fatal stop: start-up steps that must succeed end the process with a fixed message.
#pragma once
#include <string_view>

namespace dorvane {

// Writes "message: description" to standard error and exits with code 101.
[[noreturn]] void fatal_stop(std::string_view message, std::string_view description);

}  // namespace dorvane
