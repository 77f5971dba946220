/*
 * Keeps commands under unique names and runs the one a call asks for, either on the calling thread
 * or on a worker.
 */
#include "commands/dispatcher.h"

#include <memory>

namespace dorvane {

void CommandTable::add(CommandEntry entry) {
  // Copied first, because the entry is moved away while the error text still needs its name.
  std::string name = entry.name;
  if (!entries_.emplace(name, std::move(entry)).second) throw std::logic_error("command registered twice: " + name);
}

const CommandEntry* CommandTable::find(std::string_view name) const {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

bool dispatch_command(App& app, CommandCall call, ReplyHandle reply) {
  const CommandTable& table = app.table ? *app.table : command_table();
  const CommandEntry* entry = table.find(call.name);
  if (entry == nullptr) return false;
  if (entry->mode == Mode::Inline) {
    entry->run(call, app.registry, reply);
    return true;
  }
  // Task commands move the whole call to a worker; nobody awaits the task.
  auto moved = std::make_shared<CommandCall>(std::move(call));
  // The task holds the entry and registry without owning them, so both must outlive it.
  app.runtime.spawn([entry, moved, &registry = app.registry, reply] { entry->run(*moved, registry, reply); });
  return true;
}

}  // namespace dorvane
