#include "support/main_db.h"

#include <stdexcept>

#include "commands/dispatcher.h"
#include "sync/change_tracker.h"

namespace dorvane::testing {

FreshMainDatabase::FreshMainDatabase() {
  file_.start();
  if (auto s = ensure_sync_bookkeeping(file_.conn); !s) throw std::runtime_error(s.error());
  state_ = DbState{std::make_shared<Database>(std::move(file_.conn))};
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
