#include "support/main_db.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>

#include "commands/dispatcher.h"
#include "db/statement.h"
#include "records/sync_records.h"
#include "sync/change_tracker.h"

namespace dorvane::testing {

namespace {

// With DORVANE_FUZZ_SEEDS=<folder>, every call the tests make here is kept as a seed of the
// command fuzzer (<folder>/command) and every change-log operation it wrote as a seed of the apply
// fuzzer (<folder>/apply) — see tests/fuzz/make_corpus.sh. Record ids are made at random, so each
// becomes 'x1', the id the fuzzers' databases hold a row of in every table.
void keep_seed(const char* kind, const std::string& text) {
  const char* folder = std::getenv("DORVANE_FUZZ_SEEDS");
  if (folder == nullptr || folder[0] == '\0') return;
  static const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  std::string seed = std::regex_replace(text, uuid, "x1");
  std::filesystem::path dir = std::filesystem::path(folder) / kind;
  std::filesystem::create_directories(dir);
  std::ofstream(dir / std::to_string(std::hash<std::string>{}(seed)), std::ios::binary) << seed;
}

int64_t last_sequence(Connection& conn) {
  auto last = query_one<int64_t>(conn, "SELECT COALESCE(MAX(sequence_id), 0) FROM sync_oplog");
  return last ? *last : 0;
}

void keep_operations_since(Connection& conn, int64_t after) {
  auto rows = query_all<OplogEntry>(conn,
                                    "SELECT sequence_id, entity_type, entity_id, op_type, changed_fields, field_values, "
                                    "timestamp, device_id FROM sync_oplog WHERE sequence_id > ?1",
                                    after);
  if (!rows) return;
  for (const auto& row : *rows)
    if (auto text = sync_op_to_json(to_wire_op(row, "dev-seed"))) keep_seed("apply", *text);
}

}  // namespace

FreshMainDatabase::FreshMainDatabase() {
  file_.start();
  if (auto s = ensure_sync_bookkeeping(file_.conn); !s) throw std::runtime_error(s.error());
  state_ = DbState{std::make_shared<Database>(std::move(file_.conn))};
}

CommandAnswer FreshMainDatabase::call(std::string_view command, const nlohmann::json& args) {
  const CommandEntry* entry = command_table().find(command);
  if (entry == nullptr) return {false, fill("Command {} not found", {command})};
  if (entry->mode != Mode::Sync) throw std::logic_error("call() runs synchronous commands only");
  const bool seeding = std::getenv("DORVANE_FUZZ_SEEDS") != nullptr;
  int64_t before = seeding ? last_sequence(conn()) : 0;
  if (seeding) keep_seed("command", nlohmann::json{{"cmd", command}, {"args", args}}.dump());
  StateRegistry registry;
  registry.manage(state_);
  CommandAnswer answer{false, "<no answer>"};
  entry->run(CommandCall{std::string(command), args}, registry,
             ReplyHandle([&answer](bool ok, std::string text) { answer = {ok, std::move(text)}; }));
  if (seeding) keep_operations_since(conn(), before);
  return answer;
}

}  // namespace dorvane::testing
