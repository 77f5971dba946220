// The body of every sync run: for each workspace with a usable key, push its new change-log
// operations sealed with the workspace key, then pull what the other devices uploaded, open it
// and apply it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/payload.h"
#include "db/connection.h"
#include "platform/result.h"
#include "records/sync_records.h"
#include "sync/relay_client.h"

namespace dorvane {

struct SyncCounts {
  uint32_t pushed = 0;              // operations the relay reported stored
  uint32_t pulled = 0;              // pulled operations applied
  std::vector<std::string> errors;  // per-workspace failures; the run went on past each
  bool more_inbound = false;        // the run's time ran out while the relay still held more to pull
  int64_t held_dropped = 0;         // held operations given up in this run (each workspace's bound)
};

// Operations per push. A run sends batch after batch until nothing is left, a push fails, or the
// run's time (SyncLimits::run_time) has passed; what is left then goes at the next run.
inline constexpr int kPushBatch = 500;
// The most payload text one push carries; a batch is cut before the operation that would pass it
// (one operation always goes).
inline constexpr std::size_t kPushBatchBytes = 32u << 20;

// Pulled operations applied per hold of the main database (and per commit): a full pull page, so
// other callers wait at most that long (about 150 ms here for a page of new records). Smaller
// chunks commit the same touched pages many times over: new records land all over the indexes
// (random ids), so each commit writes most of their pages again.
inline constexpr std::size_t kApplyChunk = 4096;
// A first pull of a workspace (a device that has pulled nothing of it yet, such as a newly linked
// one) gathers pages up to this many operations and applies them per hold and per commit: its
// records are all new and land all over the indexes, and each commit writes again most of the
// index pages it touched, so that pages written once per page of 4,096 made a pull of a million
// records cost several times its rows. Other callers then wait for a chunk at a time while a
// device takes in a whole workspace, which it does once: about two seconds at first, four once
// the tables hold a million records.
inline constexpr std::size_t kFirstPullChunk = 8 * kApplyChunk;

// The sizes a run keeps to. A pull asks for at most page_operations operations or (about)
// page_bytes of payload text past its cursor, and the run pulls page after page until the relay
// has no more; a relay that ignores the limit answers everything at once, which works as before.
// A sealed operation (its payload text) larger than operation_bytes is refused by the local write
// that would make it (log_stored_row), refused at the push (an older log may hold one) and
// reported at the pull, so no single record can make every later exchange fail.
//
// A run sends and fetches page after page for as long as run_time lasts; each workspace still gets
// its first push and its first pull page whatever the time, so no workspace waits behind another's
// backlog for good. A run that stops early says what waits (SyncCounts::more_inbound, and the
// operations still to push in the run's result).
//
// A first pull whose first chunk brings at least bulk_pull_operations operations drops the list
// indexes that only order pages (ListIndex::orders_only) of the tables holding fewer rows than the
// chunk, and makes each again under a hold of its own when the pull's run ends (a few seconds
// each at a million contacts): with them, each commit of a million contacts wrote most pages of
// twelve more indexes again, and making one over all rows at the end costs less than keeping it
// up row by row. Lists still answer meanwhile, sorting instead. A run that dies half-way leaves
// them to the next start, which makes every missing one.
struct SyncLimits {
  std::size_t page_operations = 4096;
  std::size_t page_bytes = 32u << 20;
  std::size_t operation_bytes = 16u << 20;
  std::chrono::milliseconds run_time{std::chrono::minutes(5)};
  std::size_t bulk_pull_operations = kApplyChunk;
};
SyncLimits sync_limits();
// A size as the reports give it: whole mebibytes as "N MiB", anything else in bytes.
std::string size_text(std::size_t bytes);
// For tests, which page a backlog and refuse an operation with small limits.
void set_sync_limits(SyncLimits limits);

// How the push seals an operation's text: the workspace key's seal (seal_payload_text). Tests put
// a failing one in its place to see a failure reported and the operation tried again; an empty
// function puts the key's seal back.
using PushSealer = std::function<Result<std::string>(const WorkspaceKey& key, std::string_view text)>;
void set_push_sealer(PushSealer sealer);
// A first pull keeps a page cache of up to kFirstPullCacheKib for the whole pull, where the apply
// otherwise has 64 MiB. Every new record touches a page of each of its table's
// indexes, its version rows and the full-text index, all over them; once those outgrow the cache,
// most touches read a page back from the file and write a dirty one out, so that each record cost
// more the more records were in before it (a million contacts make a database of about 1.2 GiB).
// SQLite takes the memory only as pages are read, and gives it back when the pull ends.
inline constexpr int64_t kFirstPullCacheKib = 1536 * 1024;

// The operations the coming runs will push: those past their workspace's push cursor whose
// record belongs to a workspace with a key row. Operations of the local "default" workspace,
// which has no key, and those settled by a pushed delete are not among them.
Result<int64_t> count_pending_operations(Connection& conn);

// The same operations, oldest first, at most limit of them: what get_unsynced_ops lists.
Result<std::vector<OplogEntry>> list_pending_operations(Connection& conn, int64_t limit);

// One run over the main database through the client. Fails as a whole only with "No relay
// credentials" (when a workspace has a usable key), a database failure of the key query, a cursor
// or a push selection, or a poisoned lock.
Result<SyncCounts> sync_workspaces(const DbState& main_db, RelayClient& client,
                                   const std::optional<RelayCredentials>& credentials);

}  // namespace dorvane
