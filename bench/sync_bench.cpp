// Two benchmarks through the loopback test relay, each beside the raw work under it: sealing the
// same operations with OpenSSL alone, and inserting the same rows into SQLite in one transaction,
// done right after each iteration on its own clock.
//   SyncPath   10,000 operations (--size=N) sealed, pushed, pulled and applied between two devices;
//   FirstPull  a linked device's first full pull of a workspace of N contacts that the relay holds
//              already (pushed before the timing), pulled and applied from an empty database.
// The closing lines print each one's ratio to its raw work, which is the overhead the sync adds.
//
// Every device and the raw insert run with synchronous=OFF, where the program keeps SQLite's
// default (FULL: the write-ahead log goes to the disk at every commit). A disk sync costs what the
// disk takes, not what the program does, and on a shared machine it swings by seconds: with FULL
// on both sides, one run of the raw insert of 100,000 rows took 8 s and the next 14 s, while the
// pull's processor time moved by a tenth. What the program controls is how many commits it
// makes and how much each writes, which OFF still counts (every commit still writes its pages
// into the log); the first pull makes one commit per 32,768 records, so FULL adds about one disk
// sync per 32,768 records to it.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>

#include "bench_support.h"
#include "crypto/base64.h"
#include "crypto/payload.h"
#include "db/statement.h"
#include "platform/util.h"
#include "records/sync_records.h"
#include "support/sync_device.h"
#include "support/temp_dir.h"
#include "support/test_relay.h"
#include "sync/manager.h"
#include "sync/relay_client.h"
#include "sync/workspace_sync.h"

namespace dorvane {
namespace {

int g_operations = 10'000;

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

// One iteration's account and workspace: the relay serves every iteration, as a relay serves many
// accounts, and each iteration's two devices are new.
struct Round {
  std::string username;
  std::string workspace;
  std::string key_b64;
};

// One device of the round's account, in its workspace.
std::unique_ptr<testing::SyncDevice> device(const Round& round, const char* name) {
  auto d = std::make_unique<testing::SyncDevice>();
  d->exec("INSERT INTO users (id, username, password_hash, display_name) VALUES ('user-1', '" + round.username +
          "', 'x', 'Bench')");
  must(d->call("initialize_device", {{"deviceName", name}}), "initialize_device");
  must(d->call("sync_register_device", {{"username", round.username}, {"password", "pw"}, {"deviceName", name}}),
       "register");
  d->exec("INSERT INTO workspace_keys (workspace_id, key_b64) VALUES ('" + round.workspace + "', '" + round.key_b64 +
          "')");
  return d;
}

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The processor time of this thread, in milliseconds: what the library's CPU column counts for
// the timed part, here for the raw work beside it.
double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The raw work's processor time so far, over exactly the stretches its clock times.
double g_raw_cpu_ms = 0;

// The operations' texts as the sender seals them, for the raw sealing.
const std::vector<std::string>& operation_texts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> out;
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
      out.push_back(*sync_op_to_json(op));
    }
    return out;
  }();
  return texts;
}

// The raw sealing: the same operations sealed with OpenSSL alone, in milliseconds.
double raw_seal_ms() {
  WorkspaceKey key{};
  auto bytes = random_bytes(32);
  std::copy(bytes.begin(), bytes.end(), key.begin());
  const auto& texts = operation_texts();
  const double cpu = thread_cpu_ms();
  const auto start = Clock::now();
  for (const auto& t : texts) benchmark::DoNotOptimize(seal_payload_text(key, t));
  const double ms = ms_since(start);
  g_raw_cpu_ms += thread_cpu_ms() - cpu;
  return ms;
}

// The raw insert: the same rows, in the workspace, into a device's tables in one transaction, in milliseconds. Making
// the database, closing it and removing its folder are not timed.
double raw_insert_ms(const std::string& workspace) {
  testing::TempDir dir;
  // A device's database as the set-up step makes it, with the settings the apply's transaction
  // has in a first pull (both benchmarks' receivers pull for the first time): the devices'
  // synchronous mode (see the top of this file), temporary storage in memory, foreign keys off,
  // the first pull's page cache.
  Connection conn = bench::create_main(dir.path() / "raw.db");
  bench::check(exec_batch(conn,
                          "PRAGMA synchronous=OFF; PRAGMA temp_store = MEMORY; PRAGMA foreign_keys=OFF; "
                          "PRAGMA cache_size = " +
                              std::to_string(-kFirstPullCacheKib)),
               "raw settings");
  const double cpu = thread_cpu_ms();
  const auto start = Clock::now();
  bench::check(exec_batch(conn, "BEGIN"), "raw begin");
  for (int i = 0; i < g_operations; ++i) {
    auto inserted = execute(conn,
                            "INSERT INTO contacts (id, first_name, last_name, created_by, created_at, updated_at, "
                            "workspace_id) VALUES (?1, 'First', ?2, 'user-1', ?3, ?3, ?4)",
                            contact_id(i), "Last " + std::to_string(i), now_timestamp(), workspace);
    if (!inserted) throw std::runtime_error("raw insert: " + inserted.error());
  }
  bench::check(exec_batch(conn, "COMMIT"), "raw commit");
  const double ms = ms_since(start);
  g_raw_cpu_ms += thread_cpu_ms() - cpu;
  return ms;
}

// One round's two devices: the sender holds the operations, the receiver nothing yet.
struct RoundDevices {
  Round round;
  std::unique_ptr<testing::SyncDevice> sender, receiver;
};

// A new account with its workspace, its two devices, and the sender's records (the untimed part).
RoundDevices set_up_round(const std::string& name) {
  RoundDevices d{Round{"bench-" + name, "bench-workspace-" + name, base64_encode(random_bytes(32))}, nullptr, nullptr};
  d.sender = device(d.round, "sender");
  d.receiver = device(d.round, "receiver");
  {
    auto guard = lock_db(d.sender->db());
    if (!guard) throw std::runtime_error(guard.error());
    bench::check(exec_batch(guard->conn(), "BEGIN"), "set-up begin");
  }
  for (int i = 0; i < g_operations; ++i)
    testing::add_contact(*d.sender, d.round.workspace, contact_id(i), "First", "Last " + std::to_string(i), "user-1");
  d.sender->exec("COMMIT");
  // The set-up's pages go into the database file now: copied back by the first push's commit,
  // they would count as the sync's, which the receiver and the raw insert, starting empty, do
  // not pay.
  d.sender->exec("PRAGMA wal_checkpoint(TRUNCATE)");
  return d;
}

// The timed part: the sender pushes everything, in as many runs as that takes, and the receiver
// pulls and applies it in one.
void sync_round(RoundDevices& d) {
  uint64_t pushed = 0;
  while (pushed < static_cast<uint64_t>(g_operations)) {
    SyncResult r = run_sync(d.sender->manager());
    if (!r.errors.empty() || r.pushed == 0) throw std::runtime_error("push stalled");
    pushed += r.pushed;
  }
  SyncResult pulled = run_sync(d.receiver->manager());
  if (pulled.pulled != static_cast<uint64_t>(g_operations))
    throw std::runtime_error("pulled " + std::to_string(pulled.pulled));
}

struct RawWork {
  double seal_ms = 0, insert_ms = 0;
};

// Closes the round's devices and removes their folders (no part of the sync), then does the raw
// work of the round's operations.
RawWork raw_work_after(RoundDevices& d) {
  d.sender.reset();
  d.receiver.reset();
  RawWork raw;
  raw.seal_ms = raw_seal_ms();
  raw.insert_ms = raw_insert_ms(d.round.workspace);
  return raw;
}

// Each iteration syncs, then does the raw work beside it untimed by the library and timed on its
// own clock: on a shared machine whose speed drifts over seconds, the sync and a raw work
// measured apart, one after the other, would compare two different machines.
void SyncPath(benchmark::State& state) {
  testing::use_test_secret_store(secrets().path());
  operation_texts();
  double seal_ms = 0, insert_ms = 0;
  // One relay for the whole run, as a relay runs for long: started anew for each iteration, its
  // fresh process would take every page of its memory anew inside the sync's timing.
  testing::TestRelay relay;
  testing::use_relay(relay);
  // One round first, not counted: the first round takes its memory from the system page by page,
  // which each later round finds in the process's heap (see main), as the raw work after it does.
  {
    RoundDevices warm = set_up_round("warm-up");
    sync_round(warm);
    (void)raw_work_after(warm);
  }
  int rounds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    RoundDevices d = set_up_round(std::to_string(++rounds));
    state.ResumeTiming();

    sync_round(d);

    state.PauseTiming();
    const RawWork raw = raw_work_after(d);
    seal_ms += raw.seal_ms;
    insert_ms += raw.insert_ms;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * g_operations);
  state.counters["raw_seal_ms"] = benchmark::Counter(seal_ms, benchmark::Counter::kAvgIterations);
  state.counters["raw_insert_ms"] = benchmark::Counter(insert_ms, benchmark::Counter::kAvgIterations);
}

// The relay's copy of a workspace of N contacts as a device of the account left it: each contact's
// insert operation as the change log writes it (every synced column), sealed with the workspace
// key and pushed under the writing device's id, in pushes of a few thousand. Untimed.
void upload_workspace(const Round& round) {
  auto key = decode_workspace_key(round.key_b64);
  if (!key) throw std::runtime_error("bench key");
  RelayClient client;
  const std::string t = now_timestamp();
  constexpr int kPerPush = 4096;
  for (int begin = 0; begin < g_operations; begin += kPerPush) {
    Json sealed = Json::array();
    for (int i = begin; i < std::min(g_operations, begin + kPerPush); ++i) {
      const std::string& id = contact_id(i);
      SyncOp op{"contact",
                id,
                "INSERT",
                std::nullopt,
                Json{{"created_at", t},
                     {"created_by", "user-1"},
                     {"email", nullptr},
                     {"first_name", "First"},
                     {"id", id},
                     {"last_name", "Last " + std::to_string(i)},
                     {"updated_at", t},
                     {"workspace_id", round.workspace}},
                t,
                std::string("writer-device"),
                i + 1};
      auto text = sync_op_to_json(op);
      if (!text) throw std::runtime_error("bench op: " + text.error());
      auto payload = seal_payload_text(*key, *text);
      if (!payload) throw std::runtime_error("bench seal: " + payload.error());
      sealed.push_back(std::move(*payload));
    }
    auto reply = client.post_json("/workspace-sync/push", {{"device_id", "writer-device"},
                                                           {"operations", std::move(sealed)},
                                                           {"password", "pw"},
                                                           {"username", round.username},
                                                           {"workspace_id", round.workspace}});
    if (!reply || !reply->success()) throw std::runtime_error("bench upload: " + (reply ? reply->body : reply.error()));
  }
}

// A linked device's first full pull: its account's workspace, key and records come to a device that
// holds none of them yet. The device link leaves the workspace's key row; the first run pulls every
// record from the relay's first operation on.
void FirstPull(benchmark::State& state) {
  testing::use_test_secret_store(secrets().path());
  operation_texts();
  double seal_ms = 0, insert_ms = 0, raw_cpu_ms = 0;
  testing::TestRelay relay;
  testing::use_relay(relay);
  int rounds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string name = "first-pull-" + std::to_string(++rounds);
    Round round{"bench-" + name, "bench-workspace-" + name, base64_encode(random_bytes(32))};
    // The account's first device registers it at the relay; the records are what it left there.
    auto first = device(round, "first");
    upload_workspace(round);
    first.reset();
    auto linked = device(round, "linked");
    state.ResumeTiming();

    // A run ends at the run's time (five minutes), which a million records take longer than: the
    // next run goes on from where it stopped, as the device's next sync would, and the pull is the
    // runs it takes.
    uint64_t applied = 0;
    for (bool more = true; more;) {
      SyncResult pulled = run_sync(linked->manager());
      applied += pulled.pulled;
      if (!pulled.errors.empty() || pulled.pulled == 0)
        throw std::runtime_error("first pull stalled after " + std::to_string(applied) +
                                 (pulled.errors.empty() ? "" : ": " + pulled.errors.front()));
      more = pulled.more_inbound;
    }
    if (applied != static_cast<uint64_t>(g_operations))
      throw std::runtime_error("first pull applied " + std::to_string(applied));

    state.PauseTiming();
    linked.reset();
    const double cpu_before = g_raw_cpu_ms;
    seal_ms += raw_seal_ms();
    insert_ms += raw_insert_ms(round.workspace);
    raw_cpu_ms += g_raw_cpu_ms - cpu_before;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * g_operations);
  state.counters["raw_seal_ms"] = benchmark::Counter(seal_ms, benchmark::Counter::kAvgIterations);
  state.counters["raw_insert_ms"] = benchmark::Counter(insert_ms, benchmark::Counter::kAvgIterations);
  // On a busy machine the wall times of both sides wait for a free core and for the disk; their
  // processor times do not (the relay's, in its own process, is not counted).
  state.counters["raw_cpu_ms"] = benchmark::Counter(raw_cpu_ms, benchmark::Counter::kAvgIterations);
}

void register_all() {
  auto* sync = bench::paced(benchmark::RegisterBenchmark("SyncPath", SyncPath));
  // A few runs of a small sync say little on a shared machine: at least 20,000 operations in all.
  if (!bench::options().once) sync->Iterations(std::max(2, 20'000 / std::max(1, g_operations)));
  // One iteration per run: at a million contacts one takes minutes, and the raw work sits beside it.
  bench::paced(benchmark::RegisterBenchmark("FirstPull", FirstPull))->Iterations(1);
}

// Keeps each benchmark's time per iteration and the raw work measured beside it, for the closing
// ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      Pair& pair = pairs[run.run_name.function_name];
      pair.sync_ms = run.GetAdjustedRealTime();
      pair.sync_cpu_ms = run.GetAdjustedCPUTime();
      if (auto cpu = run.counters.find("raw_cpu_ms"); cpu != run.counters.end()) pair.raw_cpu_ms = cpu->second.value;
      auto seal = run.counters.find("raw_seal_ms");
      auto insert = run.counters.find("raw_insert_ms");
      if (seal != run.counters.end() && insert != run.counters.end())
        pair.raw_ms = seal->second.value + insert->second.value;
    }
  }
  struct Pair {
    double sync_ms = 0, raw_ms = 0, sync_cpu_ms = 0, raw_cpu_ms = 0;
  };
  std::map<std::string, Pair> pairs;
};

}  // namespace
}  // namespace dorvane

int main(int argc, char** argv) {
  using namespace dorvane;
  // Memory a round frees stays in the heap for the next one, whatever its size. By default glibc
  // hands large blocks and the top of the heap back to the system, and the next round takes them
  // again a page at a time: some 11 µs a page on the virtual machines this runs on, thousands of
  // pages a round at 50,000 operations, and not alike for the sync and the raw work after it.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  return bench::run_main("sync_bench", [&] {
    g_operations = static_cast<int>(bench::take_options(argc, argv, 10'000).size);
    register_all();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) throw std::runtime_error("unknown arguments");
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const char* what[][2] = {{"SyncPath", "sync path"}, {"FirstPull", "first full pull"}};
    for (const auto& [name, label] : what) {
      auto pair = reporter.pairs.find(name);
      if (pair == reporter.pairs.end() || pair->second.sync_ms <= 0 || pair->second.raw_ms <= 0) continue;
      std::printf("%s / raw work (seal + insert) for %d operations: %.1f (%.1f ms / %.1f ms)\n", label, g_operations,
                  pair->second.sync_ms / pair->second.raw_ms, pair->second.sync_ms, pair->second.raw_ms);
      if (pair->second.raw_cpu_ms > 0)
        std::printf("%s / raw work in processor time: %.1f (%.1f ms / %.1f ms)\n", label,
                    pair->second.sync_cpu_ms / pair->second.raw_cpu_ms, pair->second.sync_cpu_ms,
                    pair->second.raw_cpu_ms);
    }
    benchmark::Shutdown();
  });
}
