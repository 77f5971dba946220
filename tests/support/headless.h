// Runs the real program (`dorvane --headless`) as a child process with its own data folder and
// talks to it over JSON lines.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace dorvane::testing {

struct ProcessOutput {
  int exit_code = -1;
  std::string out;
  std::string err;
  std::vector<nlohmann::json> replies() const;  // stdout parsed line by line
};

// Runs the program with the given standard input and environment additions, waits for it to end.
// hold_open keeps standard input open that long after the input was written.
ProcessOutput run_program(const std::vector<std::string>& args, const std::string& input,
                          const std::map<std::string, std::string>& env,
                          std::chrono::milliseconds hold_open = std::chrono::milliseconds(0));

// The headless host with XDG_DATA_HOME pointing at data_home; input is JSON lines.
ProcessOutput run_headless(const std::filesystem::path& data_home, const std::vector<nlohmann::json>& requests,
                           const std::map<std::string, std::string>& env = {},
                           std::chrono::milliseconds hold_open = std::chrono::milliseconds(0));

}  // namespace dorvane::testing
