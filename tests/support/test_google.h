// The loopback stand-in for Google (tools/test-google) as a test fixture: scripted per path,
// with the log of every request target exactly as sent.
#pragma once

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "support/child_process.h"

namespace dorvane::testing {

class TestGoogle {
 public:
  TestGoogle();

  const std::string& base_url() const { return base_url_; }

  // Answers path (the target before "?") with status and body, after delay_ms; drop closes the
  // connection instead of sending the body. Holds until clear().
  void script(const std::string& path, int status, const std::string& body, long delay_ms = 0, bool drop = false);
  void clear();
  // Every request so far: {"method","target","body","authorization","content_type"}.
  nlohmann::json log();
  // The targets of the requests so far, in order.
  std::vector<std::string> targets();

  // The settings that point a program (or this process) at the stand-in; a client id and secret
  // of the test, the listener on a free loopback port.
  std::map<std::string, std::string> env() const;

 private:
  std::string control(const std::string& line);
  std::unique_ptr<ChildProcess> process_;
  std::string base_url_;
};

// Points this process's Google settings at the stand-in. Call before any thread of the test starts.
void use_google(const TestGoogle& google);

}  // namespace dorvane::testing
