// The headless host's reading of request lines, in this process with a bound small enough to
// cross cheaply.
#include "hosts/headless_host.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace dorvane {
namespace {

// Each call gets a fresh App, so no state passes between cases. A nonzero return from the host is
// reported without stopping, and the output so far is still split at line feeds and compared.
std::vector<std::string> answer_lines(const std::string& input, std::size_t max_line) {
  App app;
  std::istringstream in(input);
  std::ostringstream out;
  EXPECT_EQ(run_headless_host(app, in, out, max_line), 0);
  std::vector<std::string> lines;
  std::istringstream text(out.str());
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

TEST(HeadlessHost, ALineOverTheBoundIsRefusedUnreadAndTheNextIsAnswered) {
  const std::string call = R"({"id":2,"cmd":"plugin:dialog|open","args":{}})";
  // JSON allows spaces after a value, so the padding brings the call to 4096 bytes without
  // changing its meaning.
  const std::string at_bound = call + std::string(4096 - call.size(), ' ');
  // The id is null even when the long line follows an answered call.
  const std::string refused = R"({"id":null,"ok":false,"error":"malformed request: line longer than 4096 bytes"})";
  const std::string answered = R"({"id":2,"ok":true,"value":null})";
  // The line feed does not count towards the bound: 4096 bytes plus a feed are answered, 4097 plus
  // a feed refused.
  struct Case {
    const char* what;
    std::string input;
    std::vector<std::string> lines;
  } cases[] = {
      {"over the bound, then a call", std::string(100'000, 'x') + "\n" + call + "\n", {refused, answered}},
      {"one byte over, then a call", std::string(4097, ' ') + "\n" + call + "\n", {refused, answered}},
      {"a call exactly at the bound", at_bound + "\n", {answered}},
      {"over the bound at the end of input", call + "\n" + std::string(70'000, 'x'), {answered, refused}},
      {"a call without a line feed at the end", call, {answered}},
  };
  for (const auto& c : cases) EXPECT_EQ(answer_lines(c.input, 4096), c.lines) << c.what;
}

}  // namespace
}  // namespace dorvane
