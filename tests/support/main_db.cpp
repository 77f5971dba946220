#include "support/main_db.h"

#include <stdexcept>

#include "commands/dispatcher.h"
#include "db/migrations.h"
#include "db/schema.h"
#include "db/statement.h"

namespace dorvane::testing {

FreshMainDatabase::FreshMainDatabase() {
  auto conn = open_connection(dir_.path() / "dorvane.db");
  if (!conn) throw std::runtime_error("open: " + conn.error());
  if (auto s = exec_batch(*conn, "PRAGMA foreign_keys=ON;"); !s) throw std::runtime_error(s.error());
  if (auto s = run_main_schema(*conn); !s) throw std::runtime_error("schema: " + s.error());
  migrate_main_database(*conn);
  state_ = DbState{std::make_shared<Database>(std::move(*conn))};
}

CommandAnswer FreshMainDatabase::call(std::string_view command, const nlohmann::json& args) {
  const CommandEntry* entry = command_table().find(command);
  if (entry == nullptr) return {false, fill("Command {} not found", {command})};
  if (entry->mode != Mode::Sync) throw std::logic_error("call() runs synchronous commands only");
  StateRegistry registry;
  registry.manage(state_);
  CommandAnswer answer{false, "<no answer>"};
  entry->run(CommandCall{std::string(command), args}, registry,
             ReplyHandle([&answer](bool ok, std::string text) { answer = {ok, std::move(text)}; }));
  return answer;
}

}  // namespace dorvane::testing
