// 10,000 operations (--size=N) sealed, pushed, pulled and applied through the loopback test relay, beside
// the raw work under it: sealing the same operations with OpenSSL alone, and inserting the same
// rows into SQLite in one transaction. The closing line prints the ratio of the sync path to the
// raw work, which is the overhead the sync path adds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

#include "bench_support.h"
#include "crypto/base64.h"
#include "crypto/payload.h"
#include "db/migrations.h"
#include "db/schema.h"
#include "db/statement.h"
#include "platform/util.h"
#include "records/sync_records.h"
#include "support/sync_device.h"
#include "support/temp_dir.h"
#include "support/test_relay.h"
#include "sync/change_tracker.h"
#include "sync/manager.h"

namespace dorvane {
namespace {

int g_operations = 10'000;
const std::string kWorkspace = "bench-workspace";

testing::TempDir& secrets() {
  static testing::TempDir dir;
  return dir;
}

void must(const testing::Answer& a, const char* what) {
  if (!a.ok) throw std::runtime_error(std::string(what) + ": " + a.error);
}

// Ids as the program makes them. Ids that share a word ("contact-1", "contact-2", ...) would make
// every search-row lookup read that word's entry for every row in the index.
const std::vector<std::string>& contact_ids() {
  static const std::vector<std::string> ids = [] {
    std::vector<std::string> out;
    for (int i = 0; i < g_operations; ++i) out.push_back(new_uuid());
    return out;
  }();
  return ids;
}
const std::string& contact_id(int i) { return contact_ids()[static_cast<std::size_t>(i)]; }

// One device of the bench account, in the workspace.
std::unique_ptr<testing::SyncDevice> device(const std::string& key_b64, const char* name) {
  auto d = std::make_unique<testing::SyncDevice>();
  d->exec("INSERT INTO users (id, username, password_hash, display_name) VALUES ('user-1', 'bench', 'x', 'Bench')");
  must(d->call("initialize_device", {{"deviceName", name}}), "initialize_device");
  must(d->call("sync_register_device", {{"username", "bench"}, {"password", "pw"}, {"deviceName", name}}), "register");
  d->exec("INSERT INTO workspace_keys (workspace_id, key_b64) VALUES ('" + kWorkspace + "', '" + key_b64 + "')");
  return d;
}

void SyncPath(benchmark::State& state) {
  testing::use_test_secret_store(secrets().path());
  for (auto _ : state) {
    state.PauseTiming();
    auto relay = std::make_unique<testing::TestRelay>();
    testing::use_relay(*relay);
    std::string key = base64_encode(random_bytes(32));
    auto a = device(key, "sender");
    auto b = device(key, "receiver");
    {
      auto guard = lock_db(a->db());
      if (!guard) throw std::runtime_error(guard.error());
      (void)exec_batch(guard->conn(), "BEGIN");
    }
    for (int i = 0; i < g_operations; ++i)
      testing::add_contact(*a, kWorkspace, contact_id(i), "First", "Last " + std::to_string(i), "user-1");
    a->exec("COMMIT");
    // The set-up's pages go into the database file now: copied back by the first push's commit,
    // they would count as the sync's, which the receiver and the raw insert, starting empty, do
    // not pay.
    a->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    state.ResumeTiming();

    uint64_t pushed = 0;
    while (pushed < static_cast<uint64_t>(g_operations)) {
      SyncResult r = run_sync(a->manager());
      if (!r.errors.empty() || r.pushed == 0) throw std::runtime_error("push stalled");
      pushed += r.pushed;
    }
    SyncResult pulled = run_sync(b->manager());
    if (pulled.pulled != static_cast<uint64_t>(g_operations))
      throw std::runtime_error("pulled " + std::to_string(pulled.pulled));

    // Closing the devices, removing their folders and stopping the relay are no part of the sync.
    state.PauseTiming();
    a.reset();
    b.reset();
    relay.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * g_operations);
}

void RawSeal(benchmark::State& state) {
  WorkspaceKey key{};
  auto bytes = random_bytes(32);
  std::copy(bytes.begin(), bytes.end(), key.begin());
  std::vector<std::string> texts;
  for (int i = 0; i < g_operations; ++i) {
    SyncOp op{
        "contact",
        contact_id(i),
        "INSERT",
        std::nullopt,
        nlohmann::json{{"first_name", "First"}, {"id", contact_id(i)}, {"last_name", "Last " + std::to_string(i)}},
        now_timestamp(),
        std::nullopt,
        i + 1};
    texts.push_back(*sync_op_to_json(op));
  }
  for (auto _ : state) {
    for (const auto& t : texts) benchmark::DoNotOptimize(seal_payload_text(key, t));
  }
  state.SetItemsProcessed(state.iterations() * g_operations);
}

void RawInsert(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto dir = std::make_unique<testing::TempDir>();
    auto opened = open_connection(dir->path() / "raw.db");
    if (!opened) throw std::runtime_error(opened.error());
    auto conn = std::make_unique<Connection>(std::move(*opened));
    // The device's settings, and the page cache and temporary storage the apply's transaction has.
    (void)exec_batch(*conn,
                     "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF; PRAGMA cache_size = -65536; "
                     "PRAGMA temp_store = MEMORY;");
    // The tables and indexes of a device's database, which the sync path inserts into.
    (void)run_main_schema(*conn);
    (void)ensure_sync_bookkeeping(*conn);
    migrate_main_database(*conn);
    state.ResumeTiming();
    (void)exec_batch(*conn, "BEGIN");
    for (int i = 0; i < g_operations; ++i)
      (void)execute(*conn,
                    "INSERT INTO contacts (id, first_name, last_name, created_by, created_at, updated_at) "
                    "VALUES (?1, 'First', ?2, 'user-1', ?3, ?3)",
                    contact_id(i), "Last " + std::to_string(i), now_timestamp());
    (void)exec_batch(*conn, "COMMIT");
    // As for the sync: closing the database and removing its folder are not timed.
    state.PauseTiming();
    conn.reset();
    dir.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * g_operations);
}

void register_all() {
  auto* sync = bench::paced(benchmark::RegisterBenchmark("SyncPath", SyncPath));
  // A few runs of a small sync say little on a shared machine: at least 20,000 operations in all.
  if (!bench::options().once) sync->Iterations(std::max(2, 20'000 / std::max(1, g_operations)));
  bench::paced(benchmark::RegisterBenchmark("RawSeal", RawSeal));
  bench::paced(benchmark::RegisterBenchmark("RawInsert", RawInsert));
}

// Keeps each benchmark's time per iteration for the closing ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs)
      if (run.run_type == Run::RT_Iteration) times[run.run_name.function_name] = run.GetAdjustedRealTime();
  }
  std::map<std::string, double> times;
};

}  // namespace
}  // namespace dorvane

int main(int argc, char** argv) {
  using namespace dorvane;
  return bench::run_main("sync_bench", [&] {
    g_operations = static_cast<int>(bench::take_options(argc, argv, 10'000).size);
    register_all();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) throw std::runtime_error("unknown arguments");
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.times;
    if (t.count("SyncPath") && t.count("RawSeal") && t.count("RawInsert")) {
      double raw = t["RawSeal"] + t["RawInsert"];
      std::printf("sync path / raw work (seal + insert) for %d operations: %.1f (%.1f ms / %.1f ms)\n", g_operations,
                  t["SyncPath"] / raw, t["SyncPath"], raw);
    }
    benchmark::Shutdown();
  });
}
