// The loopback test relay (tools/test-relay) as a test fixture: started with a fresh test CA and
// server certificate, stopped when the fixture goes. Faults are switched through its standard
// input; dump() answers everything the relay stores.
#pragma once

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/test_pki.h"

namespace dorvane::testing {

class TestRelay {
 public:
  // tls false: plain http on the loopback interface.
  explicit TestRelay(bool tls = true);

  const std::string& base_url() const { return base_url_; }
  const TestPki& pki() const { return pki_; }

  // kind: status (arg: the status), echo (arg: the status; the request body comes back), garbage,
  // missing, delay (arg: milliseconds), drop, repeat, shuffle,
  // relabel (arg: a device id), override (arg: K=V,K=V: reply members set to those texts).
  void fault(const std::string& path, const std::string& kind, const std::string& arg = "");
  void clear_faults();
  nlohmann::json dump();
  // Moves the relay's clock for device links on by that many seconds.
  void advance_clock(long seconds);
  // Waits until the relay reports that a fault fired on path ("fault PATH KIND").
  bool wait_for_fault(const std::string& path, std::chrono::milliseconds timeout = std::chrono::seconds(20));

  // The environment that points a program (or this process) at the relay.
  std::map<std::string, std::string> env() const;

 private:
  std::string control(const std::string& line);
  TempDir dir_;
  TestPki pki_;
  std::unique_ptr<ChildProcess> process_;
  std::string base_url_;
  std::vector<std::string> events_;
};

// Points this process's relay settings at the relay. Call before any thread of the test starts.
void use_relay(const TestRelay& relay);

}  // namespace dorvane::testing
