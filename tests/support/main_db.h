// An in-process main database as the set-up step leaves it: a fresh file in a temporary folder,
// foreign keys on, the schema script, the migrations and the seeds; and a way to call the
// program's synchronous commands on it through the real command table.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "support/temp_dir.h"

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
  TempDir dir_;
  DbState state_;
};

}  // namespace dorvane::testing
