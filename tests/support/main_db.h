// The main database as start-up leaves it (brought up by MainDb), handed to the commands as their
// DbState; and a way to call the program's synchronous commands on it through the real table.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "db/main_db_fixture.h"

namespace dorvane::testing {

// One answer: ok with the answer's JSON text, or the rejection text.
struct CommandAnswer {
  bool ok = false;
  std::string text;
  nlohmann::json json() const { return nlohmann::json::parse(text); }
};

class FreshMainDatabase {
 public:
  FreshMainDatabase();
  DbState state() const { return state_; }
  // Direct access for arranging and inspecting rows; not while a command runs.
  Connection& conn() { return state_.db->conn; }

  // Runs a synchronous command of the command table with this database as `db`.
  CommandAnswer call(std::string_view command, const nlohmann::json& args = nlohmann::json::object());

 private:
  MainDb file_;  // owns the folder; its connection moves into the state
  DbState state_;
};

}  // namespace dorvane::testing
