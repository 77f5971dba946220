// Feeds arbitrary bytes through the JSON parser, the argument reader, the reader of outside replies
// and the dispatcher. Every input starts from the same databases (a copy of those that setup_app
// made in a temporary folder), so a failing input fails again on its own. Task commands are left
// out: they reach the network.
//
// Beyond the sanitizers, an input fails when
//   - a synchronous call is not answered exactly once before dispatch returns, or a name that is
//     no command is answered;
//   - an answer is not one valid JSON text, or a rejection text is not valid UTF-8;
//   - what the writer wrote does not read back into the same text (argument and reply readers);
//   - the argument parser and the reply reader disagree about a text.
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app.h"
#include "commands/dispatcher.h"
#include "records/google_records.h"
#include "records/json_reader.h"
#include "records/json_writer.h"
#include "records/reply_reader.h"

namespace dorvane {
namespace {

[[noreturn]] void fault(const std::string& what) {
  std::fprintf(stderr, "command_fuzzer: %s\n", what.c_str());
  std::abort();
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

// A database image to start every input from.
struct Image {
  std::vector<unsigned char> bytes;
  bool foreign_keys = false;
};

Image take_image(Database& db, bool foreign_keys) {
  sqlite3_int64 size = 0;
  unsigned char* data = sqlite3_serialize(db.conn.handle(), "main", &size, 0);
  if (data == nullptr) fault("cannot copy a database: " + db.conn.last_error());
  Image image{std::vector<unsigned char>(data, data + size), foreign_keys};
  sqlite3_free(data);
  // An in-memory copy cannot keep the write-ahead log: mark the image as a rollback-journal one.
  if (image.bytes.size() > 19 && image.bytes[18] == 2) image.bytes[18] = image.bytes[19] = 1;
  return image;
}

// Puts the image back when the last input changed a row (or poisoned the lock); an untouched
// database is left as it is, which spares reading the schema again.
void restore(Database& db, const Image& image, sqlite3_int64& changes_after_restore) {
  {
    std::lock_guard lock(db.mutex);
    if (!db.poisoned && db.conn.handle() && sqlite3_total_changes64(db.conn.handle()) == changes_after_restore) return;
  }
  sqlite3* handle = nullptr;
  if (sqlite3_open_v2(":memory:", &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK)
    fault("cannot open an in-memory database");
  auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(image.bytes.size()));
  std::memcpy(copy, image.bytes.data(), image.bytes.size());
  auto size = static_cast<sqlite3_int64>(image.bytes.size());
  if (sqlite3_deserialize(handle, "main", copy, size, size,
                          SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE) != SQLITE_OK)
    fault("cannot load a database copy");
  if (image.foreign_keys) sqlite3_exec(handle, "PRAGMA foreign_keys=ON;", nullptr, nullptr, nullptr);
  std::lock_guard lock(db.mutex);
  db.conn = Connection(handle);
  db.poisoned = false;
  changes_after_restore = sqlite3_total_changes64(handle);
}

struct World {
  App app;
  std::shared_ptr<Database> main_db;
  std::shared_ptr<Database> key_db;
  Image main_image;
  Image key_image;
  sqlite3_int64 main_changes = -1;  // -1: not yet restored, the files setup_app made are still open
  sqlite3_int64 key_changes = -1;
  std::vector<const CommandEntry*> sync_commands;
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
    made->main_image = take_image(*made->main_db, true);
    made->key_image = take_image(*made->key_db, false);
    command_table().for_each_entry([&](const CommandEntry& e) {
      if (e.mode == Mode::Sync) made->sync_commands.push_back(&e);
    });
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
    fault("`" + name + "` was rejected with text that is not UTF-8");
  }
}

// What the writer wrote must read back, by both readers, into the same text.
template <class T>
void check_round_trip(const T& value) {
  std::string text = to_json_text(value);
  auto parsed = parse_json(text);
  if (!parsed) fault("the writer wrote text the parser refuses: " + text);
  auto again = read_as<T>(*parsed);
  if (!again || to_json_text(*again) != text) fault("argument reader round trip changed " + text);
  auto reply = read_reply<T>(text);
  if (!reply || to_json_text(*reply) != text) fault("reply reader round trip changed " + text);
}

template <class T>
void read_both_ways(std::string_view bytes, const Result<Json>& parsed) {
  if (auto r = read_reply<T>(bytes)) check_round_trip(*r);
  if (parsed) {
    if (auto r = read_as<T>(*parsed)) check_round_trip(*r);
  }
}

}  // namespace
}  // namespace dorvane

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dorvane;
  World& w = world();
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  auto parsed = parse_json(bytes);
  auto as_reply = read_reply<Json>(bytes);
  if (parsed.ok() != as_reply.ok()) fault("parser and reply reader disagree about the text");
  if (parsed && *parsed != *as_reply) fault("parser and reply reader read different values");

  read_both_ways<google::Thread>(bytes, parsed);
  read_both_ways<google::ThreadList>(bytes, parsed);
  read_both_ways<google::EventList>(bytes, parsed);
  read_both_ways<google::TokenResponse>(bytes, parsed);
  read_both_ways<std::vector<std::string>>(bytes, parsed);

  if (!parsed) return 0;
  restore(*w.main_db, w.main_image, w.main_changes);
  restore(*w.key_db, w.key_image, w.key_changes);
  for (const CommandEntry* entry : w.sync_commands) call(w.app, CommandCall{entry->name, *parsed}, true);
  if (!w.sync_commands.empty()) {
    // The raw-bytes form of a call, for one command picked by the input.
    const CommandEntry* picked = w.sync_commands[std::hash<std::string_view>{}(bytes) % w.sync_commands.size()];
    call(w.app, CommandCall{picked->name, nullptr, true}, true);
  }
  // A name is matched exactly or not at all.
  if (parsed->is_string()) {
    const auto& name = parsed->get_ref<const std::string&>();
    const CommandEntry* entry = command_table().find(name);
    if (entry == nullptr || entry->mode == Mode::Sync) call(w.app, CommandCall{name, Json::object()}, entry != nullptr);
  }
  return 0;
}
