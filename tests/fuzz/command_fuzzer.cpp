// Feeds arbitrary bytes through a command call as a host delivers it: one request object
// {"cmd": <name>, "args": {...}} ("raw": true hands the arguments over as raw bytes instead), read
// by the JSON parser, decoded by the argument reader and run by the dispatcher. Every input starts
// from the same databases: those setup_app made, with a row 'x1' in every table (see fuzz_support).
// Task commands are left out: they reach the network.
//
// Beyond the sanitizers, an input fails when
//   - a synchronous call is not answered exactly once before dispatch returns, or a name that is
//     no command is answered;
//   - an answer is not one valid JSON text, or a rejection text is not valid UTF-8;
//   - the database was left inside a transaction or with its foreign keys off.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "app.h"
#include "commands/dispatcher.h"
#include "db/statement.h"
#include "fuzz_support.h"
#include "records/json_reader.h"

namespace dorvane::fuzz {
namespace {

struct World {
  App app;
  std::shared_ptr<Database> main_db;
  std::shared_ptr<Database> key_db;
  Image main_image;
  Image key_image;
  sqlite3_int64 main_changes = -1;
  sqlite3_int64 key_changes = -1;
};

World& world() {
  static World* w = [] {
    char folder[] = "/tmp/dorvane-fuzz-XXXXXX";
    if (mkdtemp(folder) == nullptr) fault("cannot make a temporary folder");
    setenv("XDG_DATA_HOME", folder, 1);
    // Nothing here may leave the machine, whatever a command tries.
    setenv("DORVANE_RELAY_BASE_URL", "http://127.0.0.1:9", 1);
    setenv("DORVANE_PLACES_BASE_URL", "http://127.0.0.1:9", 1);
    auto* made = new World;
    setup_app(made->app);
    made->main_db = made->app.registry.get<DbState>()->db;
    made->key_db = made->app.registry.get<CryptoDbState>()->db;
    {
      // The rows are added to a copy in memory: on the file each would wait for the disk.
      std::lock_guard lock(made->main_db->mutex);
      Connection copy = load_image(take_image(made->main_db->conn, true));
      add_a_row_to_every_table(copy);
      auto user = exec_batch(copy,
                             "INSERT OR IGNORE INTO users (id, username, password_hash, display_name) "
                             "VALUES ('user-1', 'ann', 'x', 'Ann')");
      if (!user) fault("cannot add the user: " + user.error());
      made->main_image = take_image(copy, true);
    }
    {
      std::lock_guard lock(made->key_db->mutex);
      made->key_image = take_image(made->key_db->conn, false);
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);  // the copies in memory are all the inputs use
    return made;
  }();
  return *w;
}

// Dispatches one call; a synchronous command must have answered once when dispatch returns.
void call(App& app, CommandCall c, bool expect_handled) {
  int answers = 0;
  bool ok = false;
  std::string text;
  ReplyHandle reply([&](bool resolved, std::string t) {
    ++answers;
    ok = resolved;
    text = std::move(t);
  });
  std::string name = c.name;
  bool handled = dispatch_command(app, std::move(c), reply);
  if (handled != expect_handled) fault("dispatch of `" + name + "` handled=" + std::to_string(handled));
  if (!handled) {
    if (answers != 0) fault("`" + name + "` was answered although no command has that name");
    return;
  }
  if (answers != 1) fault("`" + name + "` answered " + std::to_string(answers) + " times");
  if (ok) {
    if (!parse_json(text)) fault("`" + name + "` answered with text that is not JSON: " + text);
  } else if (!valid_utf8(text)) {
    fault("`" + name + "` was rejected with text that is not UTF-8: " + printable(text));
  }
}

void check_database_left_clean(Database& db, const std::string& name, bool foreign_keys) {
  std::lock_guard lock(db.mutex);
  if (!db.poisoned) check_left_clean(db.conn, "`" + name + "`", foreign_keys);  // else: a fresh copy comes next
}

}  // namespace
}  // namespace dorvane::fuzz

// The world is made before the first input, so its making does not count as that input's time.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  dorvane::fuzz::world();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dorvane;
  using namespace dorvane::fuzz;
  World& w = world();
  auto request = parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!request || !request->is_object()) return 0;
  auto cmd = request->find("cmd");
  if (cmd == request->end() || !cmd->is_string()) return 0;
  const std::string name = cmd->get<std::string>();
  const CommandEntry* entry = command_table().find(name);
  if (entry != nullptr && entry->mode != Mode::Inline) return 0;

  restore(*w.main_db, w.main_image, w.main_changes);
  restore(*w.key_db, w.key_image, w.key_changes);
  auto args = request->find("args");
  auto raw = request->find("raw");
  if (raw != request->end() && raw->is_boolean() && raw->get<bool>()) {
    call(w.app, CommandCall{name, nullptr, true}, entry != nullptr);
  } else {
    call(w.app, CommandCall{name, args == request->end() ? Json::object() : *args}, entry != nullptr);
  }
  check_database_left_clean(*w.main_db, name, true);
  check_database_left_clean(*w.key_db, name, false);
  return 0;
}
