#include "sync/workspace_sync.h"

#include <atomic>
#include <cstdio>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_set>
#ifdef __GLIBC__
#include <malloc.h>  // malloc_trim
#endif

#include "crypto/payload.h"
#include "db/migrations.h"
#include "db/statement.h"
#include "records/json_writer.h"
#include "records/reply_reader.h"
#include "records/sync_records.h"
#include "sync/change_tracker.h"
#include "sync/entity_catalog.h"
#include "sync/held_ops.h"
#include "sync/pull_reply.h"
#include "sync/remote_apply.h"

namespace dorvane {

namespace {

struct KeyedWorkspace {
  std::string id;
  WorkspaceKey key;
  std::string name;  // as this device holds it; empty when it holds no row of the workspace
};

// The first eight characters of an id, as the log lines show it.
std::string short_id(const std::string& id) { return id.substr(0, 8); }

// A workspace as the user's texts name it: by its name, by its short id only when it has none here.
std::string workspace_label(const std::string& id, const std::string& name) {
  return name.empty() ? "workspace " + short_id(id) : "workspace \u201c" + name + "\u201d";
}
std::string workspace_label(const KeyedWorkspace& ws) { return workspace_label(ws.id, ws.name); }

void log_line(const std::string& line) { std::fprintf(stderr, "[ws-sync] %s\n", line.c_str()); }

// An operation belongs to a workspace when the row of its own entity type belongs to that
// workspace now (directly, or through its parent for the child tables), or when it deletes a
// record and carries that workspace. The type must match: ids are unique per table only, and a
// record of another table with the same id may sit in another workspace. One test per pushed
// kind of the catalogue; the words and names are the catalogue's own.
const std::string& belongs_to_workspace() {
  static const std::string sql = [] {
    std::string s = "(";
    for (const EntityKind& kind : entity_kinds()) {
      if (!kind.pushed) continue;
      if (s.size() > 1) s += " OR ";
      s += "(o.entity_type = '" + std::string(kind.word) + "' AND EXISTS (SELECT 1 FROM " + workspace_from(kind) +
           " WHERE r.id = o.entity_id AND " + std::string(workspace_column(kind)) + " = ?1))";
    }
    // A delete names a record that is gone; it carries the workspace it was taken from.
    s += " OR (o.op_type = 'DELETE' AND (CASE WHEN json_valid(o.field_values) THEN "
         "json_extract(o.field_values, '$.workspace_id') END) = ?1))";
    return s;
  }();
  return sql;
}

const std::string& push_selection() {
  static const std::string sql =
      "SELECT o.sequence_id, o.entity_type, o.entity_id, o.op_type, o.changed_fields, o.field_values, "
      "o.timestamp, o.device_id FROM sync_oplog o WHERE o.sequence_id > ?2 AND " +
      belongs_to_workspace() + " ORDER BY o.sequence_id ASC LIMIT " + std::to_string(kPushBatch);
  return sql;
}

// A cursor row: 0 when missing, NULL or not an integer; a failed read is the database's message.
Result<int64_t> read_cursor(Connection& conn, const std::string& key) {
  auto row = query_optional<std::optional<int64_t>>(
      conn,
      "SELECT CASE WHEN typeof(last_sequence) = 'integer' THEN last_sequence END FROM workspace_sync_state WHERE "
      "workspace_id = ?1",
      key);
  if (!row) return row.take_error();
  return row->value_or(std::nullopt).value_or(0);
}

Status write_cursor(Connection& conn, const std::string& key, int64_t value) {
  auto r = execute(conn, "INSERT OR REPLACE INTO workspace_sync_state (workspace_id, last_sequence) VALUES (?1, ?2)",
                   key, value);
  if (!r) return r.take_error();
  return {};
}

std::string push_cursor_key(const std::string& workspace_id) { return workspace_id + "-pushed"; }

struct WorkspaceKeys {
  std::vector<KeyedWorkspace> usable;
  std::vector<KeyedWorkspace> unusable;  // key rows that do not decode to 32 bytes (no key)
};

// A row whose id is not text names no workspace and is passed over; a key that is not text is
// not usable.
Result<WorkspaceKeys> workspace_keys(const DbState& main_db) {
  auto guard = lock_db(main_db);
  if (!guard) return guard.take_error();
  auto rows = query_all<std::tuple<std::string, std::optional<std::string>, std::string>>(
      guard->conn(),
      "SELECT k.workspace_id, CASE WHEN typeof(k.key_b64) = 'text' THEN k.key_b64 END, COALESCE((SELECT "
      "CAST(w.name AS TEXT) FROM workspaces w WHERE w.id = k.workspace_id), '') FROM workspace_keys k WHERE "
      "typeof(k.workspace_id) = 'text'");
  if (!rows) return rows.take_error();
  WorkspaceKeys out;
  for (auto& [id, key_b64, name] : *rows) {
    if (auto key = decode_workspace_key(key_b64.value_or("")))
      out.usable.push_back({std::move(id), *key, std::move(name)});
    else
      out.unusable.push_back({std::move(id), WorkspaceKey{}, std::move(name)});
  }
  return out;
}

struct PushBatch {
  std::vector<std::string> payloads;
  std::vector<int64_t> sequence_ids;  // of the payloads, in order
  std::string newest_stamp;           // of the payloads' operations
  int64_t max_sequence = 0;
  bool has_delete = false;
  bool full = false;                    // the selection had more past this batch
  std::vector<std::string> refused;     // operations too large to send, each as its report
  std::optional<std::string> unsealed;  // the operation the batch stops before: it could not be sealed
};

std::mutex push_sealer_mutex;
PushSealer push_sealer;

// The sealer the push uses now: the one a test put in place, else the key's own seal.
PushSealer current_push_sealer() {
  std::lock_guard lock(push_sealer_mutex);
  if (push_sealer) return push_sealer;
  return [](const WorkspaceKey& key, std::string_view text) { return seal_payload_text(key, text); };
}

Result<PushBatch> select_push_batch(Connection& conn, const KeyedWorkspace& ws, int64_t cursor,
                                    const std::string& local_device_id) {
  PushBatch batch;
  batch.max_sequence = cursor;
  // Most runs have nothing new to send. Asked first, that costs a look-up in the log's key; the
  // selection, with a test for every kind of record, takes longer to prepare than to run then.
  auto any = query_optional<int64_t>(conn, "SELECT 1 FROM sync_oplog WHERE sequence_id > ?1 LIMIT 1", cursor);
  if (!any) return any.take_error();
  if (!*any) return batch;
  auto entries = query_all<OplogEntry>(conn, push_selection(), ws.id, cursor);
  if (!entries) return entries.take_error();
  batch.full = entries->size() >= static_cast<std::size_t>(kPushBatch);
  std::size_t bytes = 0;
  const std::size_t operation_bytes = sync_limits().operation_bytes;
  const PushSealer seal = current_push_sealer();
  for (const OplogEntry& entry : *entries) {
    auto text = wire_op_text(entry, local_device_id);
    auto sealed = text ? seal(ws.key, *text) : Result<std::string>(text.take_error());
    if (!sealed) {
      // A failure is no answer: the batch stops before the operation, so the cursor stays in
      // front of it and the next run tries it again; what came before it still goes.
      batch.unsealed = with_detail("Operation " + std::to_string(entry.sequence_id) + " (" + entry.op_type + " " +
                                       entry.entity_type + "/" + entry.entity_id + ") of " + workspace_label(ws) +
                                       " could not be sealed. It and the changes after it stay on this device and "
                                       "go again at the next sync.",
                                   sealed.error());
      break;
    }
    // The rest waits for the next push once this one is full; the cursor stops before it.
    if (!batch.payloads.empty() && bytes + sealed->size() > kPushBatchBytes) {
      batch.full = true;
      break;
    }
    batch.max_sequence = std::max(batch.max_sequence, entry.sequence_id);
    if (sealed->size() > operation_bytes) {
      // No device could take it; it is reported once and passed, so it holds nothing else back.
      batch.refused.push_back("Operation " + std::to_string(entry.sequence_id) + " (" + entry.op_type + " " +
                              entry.entity_type + "/" + entry.entity_id + ") of " + workspace_label(ws) +
                              " is not pushed: sealed, it is larger than " + size_text(operation_bytes));
      continue;
    }
    bytes += sealed->size();
    batch.payloads.push_back(std::move(*sealed));
    batch.sequence_ids.push_back(entry.sequence_id);
    if (sound_operation_time(entry.timestamp)) batch.newest_stamp = std::max(batch.newest_stamp, entry.timestamp);
    batch.has_delete = batch.has_delete || entry.op_type == "DELETE";
  }
  return batch;
}

// Marks exactly the operations of an accepted batch and moves the push cursor, together. A
// delete in the batch also settles the earlier operations of its record: the record is gone, so
// they are never selected again, and the delete is all another device needs.
Status record_accepted_push(Connection& conn, const std::string& workspace_id, const PushBatch& batch) {
  return in_transaction(conn, [&]() -> Status {
    if (auto s = write_cursor(conn, push_cursor_key(workspace_id), batch.max_sequence); !s) return s;
    const std::string ids = to_json_text(Json(batch.sequence_ids));
    auto r = execute(conn, "UPDATE sync_oplog SET synced = 1 WHERE sequence_id IN (SELECT value FROM json_each(?1))",
                     ids);
    if (!r) return r.take_error();
    // Every pending operation is weighed against the batch here, so a batch without a delete,
    // which settles nothing more, skips it.
    if (!batch.has_delete) return {};
    r = execute(conn,
                "UPDATE sync_oplog SET synced = 1 WHERE synced = 0 AND EXISTS (SELECT 1 FROM sync_oplog d WHERE "
                "d.sequence_id IN (SELECT value FROM json_each(?1)) AND d.op_type = 'DELETE' AND d.entity_type = "
                "sync_oplog.entity_type AND d.entity_id = sync_oplog.entity_id AND d.sequence_id > "
                "sync_oplog.sequence_id)",
                ids);
    if (!r) return r.take_error();
    return {};
  });
}

// The stored count of a push reply, when it is a non-negative integer.
std::optional<uint64_t> stored_count(const Json& reply) {
  if (!reply.is_object()) return std::nullopt;
  auto it = reply.find("stored");
  if (it == reply.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  if (it->is_number_integer() && it->get<int64_t>() >= 0) return static_cast<uint64_t>(it->get<int64_t>());
  return std::nullopt;
}

struct RunContext {
  const DbState& main_db;
  RelayClient& client;
  const RelayCredentials& credentials;
  SyncCounts counts;
  std::size_t held = 0;      // pulled operations of this run kept to wait for a record they need
  bool unreachable = false;  // an exchange found no relay: the rest of the run would only repeat it
  // The sealed payloads the relay accepted from this device in this run's push of the workspace
  // being synchronised. Only this device could have sealed them, from its own log, so a pulled
  // payload equal to one of them, byte for byte, is its own operation: passed without opening it.
  std::unordered_set<std::string> pushed_payloads;
  std::size_t pushed_payload_bytes = 0;
  // The newest sound stamp of the workspace being synchronised that this run saw, pushed or
  // pulled: what the age of its held operations is measured against.
  std::string newest_stamp = {};
  void saw_stamp(const std::string& stamp) {
    if (stamp > newest_stamp && sound_operation_time(stamp)) newest_stamp = stamp;
  }
  // Past this the run sends and fetches no further page; what is left waits for the next run.
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + sync_limits().run_time;
  bool out_of_time() const { return std::chrono::steady_clock::now() >= deadline; }
  // The search rows without a record that a first pull of the workspace being pulled found.
  SearchOrphans* search_orphans = nullptr;
};

// The most payload text a run keeps of its own accepted pushes (see RunContext::pushed_payloads).
constexpr std::size_t kPushedPayloadsKept = 256u << 20;

// What a failed exchange of one workspace says: when the relay refused, and when its answer could
// not be read. Each sentence says what failed and what stays safe; the detail follows it.
struct ExchangeSentences {
  std::string refused;
  std::string unreadable;
};

ExchangeSentences push_sentences(const KeyedWorkspace& ws) {
  const std::string safe = " They stay on this device and go again at the next sync.";
  return {"The relay refused the changes of " + workspace_label(ws) + "." + safe,
          "The relay's answer to the changes of " + workspace_label(ws) + " could not be read." + safe};
}

ExchangeSentences pull_sentences(const KeyedWorkspace& ws) {
  const std::string safe = " Nothing on this device was changed; they come at a later sync.";
  return {"The relay refused to hand out the changes of " + workspace_label(ws) + " from other devices." + safe,
          "The relay's answer with the changes of " + workspace_label(ws) + " could not be read." + safe};
}

std::atomic<std::size_t> page_operations{SyncLimits{}.page_operations};
std::atomic<std::size_t> page_bytes{SyncLimits{}.page_bytes};
std::atomic<std::size_t> operation_bytes_limit{SyncLimits{}.operation_bytes};
std::atomic<std::chrono::milliseconds::rep> run_time_ms{SyncLimits{}.run_time.count()};
std::atomic<std::size_t> bulk_pull_operations{SyncLimits{}.bulk_pull_operations};

// One bulk exchange of a run, the push's or the pull's: the body of a successful reply, or nothing
// once the failure is logged under the direction's word and reported as one of the sentences. A
// relay that cannot be reached is the run's failure, said once, not the workspace's.
std::optional<std::string> exchange_text(RunContext& run, const std::string& direction, std::string_view path,
                                         std::string body, const ExchangeSentences& says) {
  auto reply = run.client.post_json_text(path, std::move(body), ExchangeKind::Bulk);
  if (!reply) {
    log_line(direction + " network error: " + reply.error());
    run.counts.errors.push_back(with_detail(kRelayUnreachable, "Network: " + reply.error()));
    run.unreachable = true;
    return std::nullopt;
  }
  if (!reply->success()) {
    log_line(direction + " failed " + status_text(reply->status) + ": " +
             body_for_log(reply->body, run.credentials.password));
    run.counts.errors.push_back(with_detail(says.refused, relay_reason(*reply, run.credentials.password)));
    return std::nullopt;
  }
  return std::move(reply->body);
}

// A reply body that could not be read as JSON: logged and reported as the unreadable sentence.
void report_unreadable(RunContext& run, const std::string& direction, const std::string& error,
                       const ExchangeSentences& says) {
  log_line(direction + " parse error: " + body_for_log(error, run.credentials.password));
  run.counts.errors.push_back(with_detail(says.unreadable, std::string("Parse: ") + kDecodeError));
}

// The exchange with its reply as JSON.
std::optional<Json> exchange(RunContext& run, const std::string& direction, std::string_view path, std::string body,
                             const ExchangeSentences& says) {
  auto text = exchange_text(run, direction, path, std::move(body), says);
  if (!text) return std::nullopt;
  auto parsed = parse_json(*text);
  if (!parsed) {
    report_unreadable(run, direction, parsed.error(), says);
    return std::nullopt;
  }
  return std::move(*parsed);
}

// The push request as the writer writes the object of the account's pair, the device, the
// operations and the workspace (members in ascending key order), written straight from the batch:
// as a document first, every sealed payload would be copied in and then written out again.
std::string push_body(const RelayCredentials& credentials, const std::string& workspace_id, const PushBatch& batch) {
  std::size_t size = 128 + credentials.device_id.size() + credentials.password.size() + credentials.username.size() +
                     workspace_id.size();
  for (const auto& payload : batch.payloads) size += payload.size() + 3;
  std::string out;
  out.reserve(size);
  out += "{\"device_id\":";
  append_json_string(out, credentials.device_id);
  out += ",\"operations\":[";
  for (std::size_t i = 0; i < batch.payloads.size(); ++i) {
    if (i > 0) out.push_back(',');
    append_json_string(out, batch.payloads[i]);
  }
  out += "],\"password\":";
  append_json_string(out, credentials.password);
  out += ",\"username\":";
  append_json_string(out, credentials.username);
  out += ",\"workspace_id\":";
  append_json_string(out, workspace_id);
  out.push_back('}');
  return out;
}

// What one push of a batch leaves for the push of the workspace to do.
enum class PushStep { more, done };

// Selects the next batch past the push cursor, sends it and records it. Failures are reported and
// leave the operations pending and the cursor where it was (done: the next run tries again); only
// a batch the relay fully accepted moves on, and the push goes on while the selection had more.
Result<PushStep> push_batch(RunContext& run, const KeyedWorkspace& ws, uint64_t& pushed) {
  PushBatch batch;
  {
    auto guard = lock_db(run.main_db);
    if (!guard) return guard.take_error();
    auto cursor = read_cursor(guard->conn(), push_cursor_key(ws.id));
    if (!cursor) return cursor.take_error();
    auto selected = select_push_batch(guard->conn(), ws, *cursor, run.credentials.device_id);
    if (!selected) return selected.take_error();
    batch = std::move(*selected);
    for (const auto& why : batch.refused) {
      log_line(why);
      run.counts.errors.push_back(why);
    }
    if (batch.unsealed) {
      log_line(*batch.unsealed);
      run.counts.errors.push_back(*batch.unsealed);
    }
    // Nothing else to send: the cursor still moves past what was refused.
    if (batch.payloads.empty() && batch.max_sequence > *cursor) {
      if (auto s = record_accepted_push(guard->conn(), ws.id, batch); !s) {
        run.counts.errors.push_back(with_detail("The operations of " + workspace_label(ws) +
                                                    " that are too large to send could not be marked as passed; "
                                                    "they are reported again at the next sync.",
                                                s.error()));
        return PushStep::done;
      }
    }
  }
  const PushStep after = batch.full && !batch.unsealed ? PushStep::more : PushStep::done;
  if (batch.payloads.empty()) return after;

  const ExchangeSentences says = push_sentences(ws);
  auto parsed = exchange(run, "push", "/workspace-sync/push", push_body(run.credentials, ws.id, batch), says);
  if (!parsed) return PushStep::done;
  const std::size_t sent = batch.sequence_ids.size();
  auto stored = stored_count(*parsed);
  if (!stored || *stored < sent) {
    // Which ones the relay kept is unknown; all of them go again and the receivers drop copies.
    std::string why = stored ? "the relay stored " + std::to_string(*stored) + " of " + std::to_string(sent) +
                                   " operations"
                             : "the reply has no stored count";
    log_line("push not accepted: " + why);
    run.counts.errors.push_back(with_detail(says.unreadable, why));
    return PushStep::done;
  }
  run.counts.pushed += static_cast<uint32_t>(*stored);  // wraps like the counter it feeds
  pushed += *stored;
  run.saw_stamp(batch.newest_stamp);
  // Kept up to a bound: past it, the pull opens this device's own payloads and weighs them against
  // its log instead, which answers the same, only slower.
  for (auto& payload : batch.payloads) {
    if (run.pushed_payload_bytes + payload.size() > kPushedPayloadsKept) break;
    run.pushed_payload_bytes += payload.size();
    run.pushed_payloads.insert(std::move(payload));
  }
  auto guard = lock_db(run.main_db);
  if (!guard) return guard.take_error();
  if (auto s = record_accepted_push(guard->conn(), ws.id, batch); !s) {
    // The relay has them; they stay pending here and go again, and the receivers drop the copies.
    run.counts.errors.push_back(with_detail("The relay took the changes of " + workspace_label(ws) +
                                                ", but this device could not mark them as sent; they go again "
                                                "at the next sync and the other devices drop the copies.",
                                            s.error()));
    return PushStep::done;
  }
  return after;
}

// Pushes the workspace's operations past its push cursor, batch after batch: all of them, unless a
// push fails or the run's time has passed (its first batch goes whatever the time).
Status push_workspace(RunContext& run, const KeyedWorkspace& ws) {
  run.pushed_payloads.clear();
  run.pushed_payload_bytes = 0;
  run.newest_stamp.clear();
  uint64_t pushed = 0;
  struct PushTotal {
    const uint64_t& pushed;
    const std::string& id;
    // One line for the workspace, not one per batch.
    ~PushTotal() {
      if (pushed > 0) log_line("pushed " + std::to_string(pushed) + " ops for workspace " + short_id(id));
    }
  } total{pushed, ws.id};
  for (;;) {
    auto step = push_batch(run, ws, pushed);
    if (!step) return step.take_error();
    if (*step == PushStep::done || run.unreachable) return {};
    if (run.out_of_time()) return {};  // what is left is counted in the run's result
  }
}

// A pulled operation that opened and read, with the relay's numbering and sender label.
struct PulledOp {
  int64_t sequence = 0;
  std::string sender;  // the relay's label: a hint only, for an operation that names no origin
  SyncOp op;
};

// A reference, not a copy: the sort of a page asks for it twice per comparison.
const std::string& origin_or_sender(const PulledOp& p) {
  return p.op.origin_device_id ? *p.op.origin_device_id : p.sender;
}

// True when the operation is one of this device's own that its change log still holds exactly:
// applying it again would change nothing. Only what is sealed counts, never the relay's label,
// and an operation the log no longer holds (the database was re-created) is applied again.
Result<bool> own_operation_still_held(Connection& conn, const SyncOp& op, const std::string& local_device_id) {
  if (local_device_id.empty() || op.origin_device_id != local_device_id) return false;
  auto row = query_optional<OplogEntry>(conn,
                                        "SELECT sequence_id, entity_type, entity_id, op_type, changed_fields, "
                                        "field_values, timestamp, device_id FROM sync_oplog WHERE sequence_id = ?1",
                                        op.sequence_id);
  if (!row) return row.take_error();
  if (!*row) return false;
  const OplogEntry& entry = **row;
  // The row's stored texts are what this device wrote, so they mostly read back exactly as the
  // operation's own values write out: comparing the texts spares reading them again, and a row
  // whose texts differ is weighed by value below, as before.
  if (entry.sequence_id == op.sequence_id && !entry.device_id && entry.entity_type == op.entity_type &&
      entry.entity_id == op.entity_id && entry.op_type == op.op_type && entry.timestamp == op.timestamp &&
      entry.changed_fields.has_value() == op.changed_fields.has_value() &&
      entry.field_values.has_value() == op.field_values.has_value() &&
      (!op.changed_fields || to_json_text(*op.changed_fields) == *entry.changed_fields) &&
      (!op.field_values || (!op.field_values->is_null() && to_json_text(*op.field_values) == *entry.field_values)))
    return true;
  return to_wire_op(entry, local_device_id) == op;
}

// 10000 as "10,000", as the screens write counts.
std::string with_thousands(int64_t n) {
  std::string digits = std::to_string(n);
  for (auto i = static_cast<std::ptrdiff_t>(digits.size()) - 3; i > (digits[0] == '-' ? 1 : 0); i -= 3)
    digits.insert(static_cast<std::size_t>(i), ",");
  return digits;
}

// A run that gave held operations up says so: the records they change may now differ here.
std::string held_dropped_sentence(const KeyedWorkspace& ws, int64_t count) {
  const HeldLimits limits = held_limits();
  const auto days = limits.max_age.count() / 24;
  return "Gave up " + std::to_string(count) + (count == 1 ? " change" : " changes") + " from other devices to " +
         workspace_label(ws) + ": the records they change never arrived here, and the workspace has changes " +
         std::to_string(days) + (days == 1 ? " day" : " days") + " newer, or more than " +
         with_thousands(limits.max_count) + " were waiting. This device may show older values for those records " +
         "than the other devices.";
}

// Takes again the held operations of the workspace that can go now: what they waited for came
// in this run, or was deleted.
void apply_held(RunContext& run, const KeyedWorkspace& ws, Connection& conn) {
  for (const HeldOutcome& taken : apply_held_ops(conn, ApplyContext{ws.id, run.credentials.device_id, ""})) {
    if (!taken.outcome) {
      log_line("apply error: " + taken.outcome.error());
      run.counts.errors.push_back("Could not apply held " + taken.op.op_type + " " + taken.op.entity_type + "/" +
                                  taken.op.entity_id + " of workspace " + short_id(ws.id) + ": " +
                                  taken.outcome.error());
    } else if (*taken.outcome == ApplyOutcome::applied) {
      ++run.counts.pulled;
    }
  }
}

// Applies a chunk of pulled operations under one hold of the main database, and answers where it
// ended: end, or the first operation that failed on this device (see failed_on_this_device),
// which is reported and, with everything after it, goes again at the next run. The operations it
// applies are moved out of ops (their sequence numbers stay): they are not needed after it.
Result<std::size_t> apply_chunk(RunContext& run, const KeyedWorkspace& ws, std::vector<PulledOp>& ops,
                                std::size_t begin, std::size_t end) {
  auto guard = lock_db(run.main_db);
  if (!guard) return guard.take_error();
  Connection& conn = guard->conn();
  const std::string ws8 = short_id(ws.id);
  auto stopped_at = [&](std::size_t at, const std::string& why) -> std::size_t {
    log_line("apply error: " + why);
    run.counts.errors.push_back("Could not apply " + ops[at].op.op_type + " " + ops[at].op.entity_type + "/" +
                                ops[at].op.entity_id + " (operation " + std::to_string(ops[at].sequence) +
                                " of workspace " + ws8 + "); it and the changes after it come again at the next " +
                                "sync: " + why);
    return at;
  };
  // Which operations are this device's own that its log still holds, all asked under one read
  // transaction: a pull brings back every operation the device pushed, and a read transaction of
  // its own for each would take and drop the log's read lock every time. A log that cannot be read
  // ends the chunk there: an operation taken for another's would be applied again.
  std::vector<char> own(end - begin, 0);
  std::size_t readable_end = end;
  std::string unreadable;
  {
    const Transaction reading(conn);
    for (std::size_t k = begin; k < end; ++k) {
      auto held = own_operation_still_held(conn, ops[k].op, run.credentials.device_id);
      if (!held) {
        readable_end = k;
        unreadable = held.error();
        break;
      }
      own[k - begin] = *held ? 1 : 0;
    }
  }  // rolled back: it wrote nothing
  // Consecutive operations under one sender label go in one transaction (one commit, not one per
  // operation); each still lands whole or not at all inside it.
  for (std::size_t i = begin; i < readable_end;) {
    std::vector<SyncOp> batch;
    std::vector<std::size_t> positions;
    std::size_t j = i;
    for (; j < readable_end && ops[j].sender == ops[i].sender; ++j) {
      if (own[j - begin] != 0) continue;
      batch.push_back(std::move(ops[j].op));
      positions.push_back(j);
    }
    AppliedRun applied_run = apply_remote_ops(
        conn, batch, ApplyContext{ws.id, run.credentials.device_id, ops[i].sender, run.search_orphans});
    const auto& results = applied_run.outcomes;
    if (!applied_run.foreign_keys) return fail("Pull from workspace " + ws8 + ": " + applied_run.foreign_keys.error());
    // The answers before this device's failure, if one stopped the batch.
    const std::size_t decided = results.size() - (applied_run.failure ? 0 : 1);
    for (std::size_t k = 0; k < decided; ++k) {
      const SyncOp& op = batch[k];
      const auto& applied = results[k];
      if (!applied) {
        log_line("apply error: " + applied.error());
        // Type and id say which record; the values never appear in the text.
        run.counts.errors.push_back("Could not apply " + op.op_type + " " + op.entity_type + "/" + op.entity_id +
                                    " (operation " + std::to_string(ops[positions[k]].sequence) + " of workspace " +
                                    ws8 + "): " + applied.error());
      } else if (*applied == ApplyOutcome::applied) {
        ++run.counts.pulled;
      } else if (*applied == ApplyOutcome::held) {
        ++run.held;
      }
    }
    if (!applied_run.failure) {
      // Given back, so the report can name it; the operation itself is pulled again.
      const std::size_t at = positions[decided];
      ops[at].op = std::move(batch[decided]);
      return stopped_at(at, applied_run.failure.error());
    }
    i = j;
  }
  if (readable_end < end) return stopped_at(readable_end, unreadable);
  apply_held(run, ws, conn);
  return end;
}

std::string first_pull_key(const std::string& workspace_id) { return workspace_id + "-first-pull"; }

// Notes that a workspace's first pull was cut short by the run's time (or that it ended), so that
// the next run goes on with a first pull's chunks and page cache.
Status mark_first_pull(RunContext& run, const KeyedWorkspace& ws, bool cut) {
  auto guard = lock_db(run.main_db);
  if (!guard) return guard.take_error();
  if (cut) return write_cursor(guard->conn(), first_pull_key(ws.id), 1);
  auto removed = execute(guard->conn(), "DELETE FROM workspace_sync_state WHERE workspace_id = ?1",
                         first_pull_key(ws.id));
  if (!removed) return removed.take_error();
  return {};
}

Status store_pull_cursor(RunContext& run, const KeyedWorkspace& ws, int64_t cursor) {
  auto guard = lock_db(run.main_db);
  if (!guard) return guard.take_error();
  if (auto s = write_cursor(guard->conn(), ws.id, cursor); !s)
    run.counts.errors.push_back("Pull from workspace " + short_id(ws.id) +
                                ": could not store the cursor: " + s.error());
  return {};
}

// What the pages of a pull brought and are not applied yet: the operations that opened and read,
// and the highest sequence number of the pages (elements passed over count too).
struct PulledPages {
  std::vector<PulledOp> ops;
  int64_t reply_max = 0;
};

// One page of a pull: asks for what the relay holds past `since`, within the page limits, and adds
// what opened and read to pages. Answers whether the relay has more past this page; a failed
// exchange is reported and answers no more.
bool fetch_page(RunContext& run, const KeyedWorkspace& ws, int64_t since, PulledPages& pages) {
  const std::string ws8 = short_id(ws.id);
  const ExchangeSentences says = pull_sentences(ws);
  const SyncLimits limits = sync_limits();
  Json body = relay_auth(run.credentials);
  body["since"] = since;
  body["workspace_id"] = ws.id;
  body["limit"] = limits.page_operations;
  body["max_bytes"] = limits.page_bytes;
  auto text = exchange_text(run, "pull", "/workspace-sync/pull", to_json_text(body), says);
  if (!text) return false;
  auto parsed = read_pull_reply(*text);
  if (!parsed) {
    report_unreadable(run, "pull", parsed.error(), says);
    return false;
  }
  text.reset();  // everything needed was moved out of it
  if (!parsed->object || !parsed->has_operations) {
    log_line("pull parse error: the reply has no operations list");
    run.counts.errors.push_back(with_detail(says.unreadable, "the reply has no operations list"));
    return false;
  }
  std::vector<PulledElement>& operations = parsed->operations;
  // A relay that pages says whether more follows; one that does not page answers everything, and
  // one that only counts is asked again while its pages come full.
  const bool more = parsed->more.value_or(operations.size() >= limits.page_operations);

  // Open and read everything first; what cannot be read is reported and passed.
  std::vector<PulledOp>& ops = pages.ops;
  int64_t page_max = since;
  ops.reserve(ops.size() + operations.size());
  for (PulledElement& element : operations) {
    if (!element.sequence) {
      log_line("skipped pulled operation without a sequence number in workspace " + ws8);
      run.counts.errors.push_back("Skipped an operation of workspace " + ws8 + ": it has no sequence number");
      continue;
    }
    const int64_t seq = *element.sequence;
    page_max = std::max(page_max, seq);
    if (run.pushed_payloads.contains(element.payload)) continue;
    auto skipped = [&](const std::string& why) {
      log_line("skipped pulled operation " + std::to_string(seq) + " of workspace " + ws8 + ": " + why);
      run.counts.errors.push_back("Skipped operation " + std::to_string(seq) + " of workspace " + ws8 + ": " + why);
    };
    if (element.payload.size() > limits.operation_bytes) {
      skipped("sealed, it is larger than " + size_text(limits.operation_bytes));
      continue;
    }
    auto plaintext = open_payload_text(ws.key, element.payload);
    if (!plaintext) {
      skipped(plaintext.error());
      continue;
    }
    // The reader's message could quote the plaintext; only the fact is reported.
    auto op = parse_sync_op(*plaintext);
    if (!op) {
      skipped("the opened payload is not an operation");
      continue;
    }
    ops.push_back(PulledOp{seq, std::move(element.device_id), std::move(*op)});
  }
  pages.reply_max = std::max(pages.reply_max, page_max);
  return more && page_max > since;
}

// Applies what the pages brought, in chunks of at most `chunk` operations, each under one hold of
// the main database and in as few transactions as the apply can, and moves the cursor after each.
// Answers false when this device failed at an operation: the cursor stays before it, and the run
// pulls no further.
Result<bool> apply_pages(RunContext& run, const KeyedWorkspace& ws, PulledPages& pages, std::size_t chunk,
                         int64_t& cursor) {
  const std::string ws8 = short_id(ws.id);
  std::vector<PulledOp>& ops = pages.ops;
  const int64_t reply_max = pages.reply_max;
  // Oldest version first, whatever order the relay used: a device stamps each change after the
  // versions it had seen, so a record's creation comes before the changes made to it. A child
  // whose parent still sorts after it (another device's clock, or id, in the same second) is held
  // by the apply until the parent is in.
  std::stable_sort(ops.begin(), ops.end(), [](const PulledOp& x, const PulledOp& y) {
    return std::forward_as_tuple(x.op.timestamp, origin_or_sender(x), x.op.sequence_id) <
           std::forward_as_tuple(y.op.timestamp, origin_or_sender(y), y.op.sequence_id);
  });
  for (auto it = ops.rbegin(); it != ops.rend(); ++it)  // times that are not sound sort last
    if (sound_operation_time(it->op.timestamp)) {
      run.saw_stamp(it->op.timestamp);
      break;
    }

  // After each chunk the cursor moves only past what is done: never beyond an operation that a
  // later chunk still has to apply, so a run that stops half-way loses nothing. An operation the
  // apply held is done: it is kept here, not at the relay.
  std::multiset<int64_t> remaining;
  for (const auto& p : ops) remaining.insert(p.sequence);
  int64_t done_max = cursor;
  // One line for the pull, not one per operation: a backlog of thousands would otherwise spend
  // its time writing to standard error.
  struct PullTotals {
    const RunContext& run;
    const std::string& ws8;
    std::size_t pulled;
    const int64_t before;
    const std::size_t held_before;
    ~PullTotals() {
      if (pulled > 0)
        log_line("pulled " + std::to_string(pulled) + " ops for workspace " + ws8 + ", applied " +
                 std::to_string(run.counts.pulled - before) + ", held " + std::to_string(run.held - held_before));
    }
  } totals{run, ws8, ops.size(), run.counts.pulled, run.held};
  for (std::size_t begin = 0; begin < ops.size(); begin += chunk) {
    std::size_t end = std::min(ops.size(), begin + chunk);
    auto ended = apply_chunk(run, ws, ops, begin, end);
    if (!ended) return ended.take_error();
    for (std::size_t i = begin; i < *ended; ++i) {
      remaining.erase(remaining.find(ops[i].sequence));
      done_max = std::max(done_max, ops[i].sequence);
    }
    if (*ended < end) {
      // This device failed at an operation: the cursor stops before it, and before everything not
      // applied yet, so the next run pulls them again; this run pulls no further.
      int64_t safe = std::min(reply_max, *remaining.begin() - 1);
      if (safe > cursor) {
        cursor = safe;
        if (auto s = store_pull_cursor(run, ws, cursor); !s) return s.take_error();
      }
      return false;
    }
    if (end < ops.size()) {
      int64_t safe = std::min(done_max, *remaining.begin() - 1);
      if (safe > cursor) {
        cursor = safe;
        if (auto s = store_pull_cursor(run, ws, cursor); !s) return s.take_error();
      }
    }
  }
  if (reply_max > cursor) {
    cursor = reply_max;
    if (auto s = store_pull_cursor(run, ws, cursor); !s) return s.take_error();
  }
  return true;
}

// While a workspace's pages go in, the write-ahead log is copied back into the database file only
// past kPullLogPages pages, and once when the pull ends. SQLite's own threshold (1,000 pages) is
// passed by every commit of a page of new records, and each checkpoint would then write again
// the index pages that the next page's records touch once more: new records land all over the
// indexes (random ids, the full-text index). The log stays bounded, and every commit is in it, so
// a crash mid-pull loses nothing committed.
constexpr int64_t kPullLogPages = 65536;  // 256 MiB of 4 KiB pages

// The connection settings of one workspace's pull, taken when it begins and given back when it
// ends, however it ends.
class PullSettings {
 public:
  PullSettings(const DbState& db, bool first_pull) : db_(db) {
    auto guard = lock_db(db_);
    if (!guard) return;
    Connection& conn = guard->conn();
    if (auto former = query_one<int64_t>(conn, "PRAGMA wal_autocheckpoint");
        former && *former > 0 && *former < kPullLogPages &&  // not off, nor already as large
        exec_batch(conn, "PRAGMA wal_autocheckpoint = " + std::to_string(kPullLogPages)))
      former_checkpoint_pages_ = *former;
    if (!first_pull) return;
    if (auto former = query_one<int64_t>(conn, "PRAGMA cache_size");
        former && exec_batch(conn, "PRAGMA cache_size = " + std::to_string(-kFirstPullCacheKib)))
      former_cache_size_ = *former;
  }
  ~PullSettings() {
    if (!former_checkpoint_pages_ && !former_cache_size_) return;
    auto guard = lock_db(db_);
    if (!guard) return;
    Connection& conn = guard->conn();
    if (former_cache_size_) {
      int used = 0, highest = 0;
      (void)sqlite3_db_status(conn.handle(), SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0);
      (void)exec_batch(conn, "PRAGMA cache_size = " + std::to_string(*former_cache_size_));
#ifdef __GLIBC__
      // SQLite frees the pages past the smaller cache one by one, and the allocator keeps memory
      // freed that way for the process: after a first pull of 300,000 contacts 350 MiB of it.
      // Handing it back walks the heap, so only a cache that grew past its former size asks.
      const int64_t former_bytes = *former_cache_size_ < 0 ? -*former_cache_size_ * 1024
                                                           : *former_cache_size_ * 4096;  // KiB or pages
      if (used > former_bytes) malloc_trim(0);
#endif
    }
    if (!former_checkpoint_pages_) return;
    (void)exec_batch(conn, "PRAGMA wal_autocheckpoint = " + std::to_string(*former_checkpoint_pages_));
    // One that cannot finish now (a reader holds older pages) is finished by a later commit.
    (void)exec_batch(conn, "PRAGMA wal_checkpoint(PASSIVE);");
  }
  PullSettings(const PullSettings&) = delete;
  PullSettings& operator=(const PullSettings&) = delete;

 private:
  const DbState& db_;
  std::optional<int64_t> former_checkpoint_pages_, former_cache_size_;  // set when changed
};

// The list indexes a first pull of many records dropped (see SyncLimits::bulk_pull_operations),
// made again when the pull's run ends, each under a hold of its own so that other callers get in
// between.
class DeferredListIndexes {
 public:
  explicit DeferredListIndexes(const DbState& db) : db_(db) {}
  // Drops the indexes that only order the pages of a table holding fewer than `rows` rows. One
  // that cannot be dropped (or counted) stays: the pull only goes slower for it.
  void drop_for_tables_under(Connection& conn, std::size_t rows) {
    std::map<std::string, bool> small;  // by table
    for (const ListIndex& index : list_indexes()) {
      if (!index.orders_only) continue;
      auto [at, first_of_table] = small.try_emplace(index.table, false);
      if (first_of_table) {
        // The table names are the program's own; the count stops at `rows`.
        auto held = query_one<int64_t>(conn,
                                       std::string("SELECT COUNT(*) FROM (SELECT 1 FROM ") + index.table + " LIMIT ?1)",
                                       static_cast<int64_t>(rows));
        at->second = held && *held < static_cast<int64_t>(rows);
      }
      if (!at->second) continue;
      if (exec_batch(conn, std::string("DROP INDEX IF EXISTS ") + index.name)) dropped_.push_back(&index);
    }
  }
  ~DeferredListIndexes() {
    for (const ListIndex* index : dropped_) {
      auto guard = lock_db(db_);
      if (!guard) return;  // the next start makes what is missing
      if (auto made = exec_batch(guard->conn(), create_index_sql(*index)); !made)
        log_line(std::string("could not make index ") + index->name +
                 " again (the next start makes it): " + made.error());
    }
  }
  DeferredListIndexes(const DeferredListIndexes&) = delete;
  DeferredListIndexes& operator=(const DeferredListIndexes&) = delete;

 private:
  const DbState& db_;
  std::vector<const ListIndex*> dropped_;
};

// Pulls what the relay holds for the workspace past the pull cursor, page by page, and applies it;
// then takes again what was held and can go now (a record it waited for may have come in a run
// whose pages did not reach it).
Status pull_workspace(RunContext& run, const KeyedWorkspace& ws) {
  int64_t cursor = 0;
  bool cut_first_pull = false;  // a first pull that an earlier run's time cut short
  {
    auto guard = lock_db(run.main_db);
    if (!guard) return guard.take_error();
    auto stored = read_cursor(guard->conn(), ws.id);
    if (!stored) return stored.take_error();
    cursor = *stored;
    auto cut = read_cursor(guard->conn(), first_pull_key(ws.id));
    if (!cut) return cut.take_error();
    cut_first_pull = *cut != 0;
  }
  // A first pull (nothing pulled of the workspace yet: a newly linked device, a new member) takes
  // several pages per chunk (see kFirstPullChunk); any other applies each page as it comes. The
  // first page always comes; past the run's time the rest waits for the next run, which goes on
  // as a first pull: a million records take longer than one run.
  const bool first_pull = cursor == 0 || cut_first_pull;
  const std::size_t chunk = first_pull ? kFirstPullChunk : kApplyChunk;
  const PullSettings settings(run.main_db, first_pull);
  DeferredListIndexes deferred(run.main_db);  // made again before the settings are given back
  SearchOrphans orphans;
  struct OrphansOfThisPull {
    RunContext& run;
    ~OrphansOfThisPull() { run.search_orphans = nullptr; }
  } orphans_of_this_pull{run};
  if (first_pull) run.search_orphans = &orphans;
  bool looked_at_indexes = false;
  for (bool more = true; more;) {
    PulledPages pages;
    pages.reply_max = cursor;
    do {
      more = fetch_page(run, ws, pages.reply_max, pages);
    } while (more && pages.ops.size() < chunk && !run.out_of_time());
    if (first_pull && !looked_at_indexes) {
      looked_at_indexes = true;
      if (pages.ops.size() >= sync_limits().bulk_pull_operations) {
        auto guard = lock_db(run.main_db);
        if (!guard) return guard.take_error();
        deferred.drop_for_tables_under(guard->conn(), pages.ops.size());
      }
    }
    auto applied = apply_pages(run, ws, pages, chunk, cursor);
    if (!applied) return applied.take_error();
    if (!*applied) break;
    if (more && run.out_of_time()) {
      run.counts.more_inbound = true;  // the rest comes at the next run
      if (first_pull && !cut_first_pull)
        if (auto s = mark_first_pull(run, ws, true); !s) return s;
      break;
    }
    if (!more && cut_first_pull)
      if (auto s = mark_first_pull(run, ws, false); !s) return s;
  }
  auto guard = lock_db(run.main_db);
  if (!guard) return guard.take_error();
  apply_held(run, ws, guard->conn());
  // What still waits is bounded by age and count, each workspace on its own (held_ops.h).
  if (auto dropped = drop_stale_held_operations(guard->conn(), ws.id, run.newest_stamp); !dropped) {
    run.counts.errors.push_back("Could not drop old held operations: " + dropped.error());
  } else if (*dropped > 0) {
    log_line("dropped " + std::to_string(*dropped) + " held operations of workspace " + short_id(ws.id));
    run.counts.held_dropped += *dropped;
    run.counts.errors.push_back(held_dropped_sentence(ws, *dropped));
  }
  return {};
}

}  // namespace

Result<int64_t> count_pending_operations(Connection& conn) {
  // Every workspace with a key row counts, a usable one or not: its operations wait for it.
  auto workspaces = query_all<std::string>(conn, "SELECT workspace_id FROM workspace_keys");
  if (!workspaces) return workspaces.take_error();
  static const std::string sql = "SELECT COUNT(*) FROM sync_oplog o WHERE o.sequence_id > ?2 AND " +
                                 belongs_to_workspace();
  int64_t total = 0;
  for (const auto& ws : *workspaces) {
    auto cursor = read_cursor(conn, push_cursor_key(ws));
    if (!cursor) return cursor.take_error();
    auto n = query_one<int64_t>(conn, sql, ws, *cursor);
    if (!n) return n.take_error();
    total += *n;
  }
  return total;
}

Result<std::vector<OplogEntry>> list_pending_operations(Connection& conn, int64_t limit) {
  auto workspaces = query_all<std::string>(conn, "SELECT workspace_id FROM workspace_keys");
  if (!workspaces) return workspaces.take_error();
  static const std::string sql =
      "SELECT o.sequence_id, o.entity_type, o.entity_id, o.op_type, o.changed_fields, o.field_values, o.timestamp, "
      "o.device_id FROM sync_oplog o WHERE o.sequence_id > ?2 AND " +
      belongs_to_workspace() + " ORDER BY o.sequence_id ASC LIMIT ?3";
  std::vector<OplogEntry> out;
  for (const auto& ws : *workspaces) {
    auto cursor = read_cursor(conn, push_cursor_key(ws));
    if (!cursor) return cursor.take_error();
    auto rows = query_all<OplogEntry>(conn, sql, ws, *cursor, limit);
    if (!rows) return rows.take_error();
    out.insert(out.end(), std::make_move_iterator(rows->begin()), std::make_move_iterator(rows->end()));
  }
  // An operation belongs to one workspace, but one whose record moved may be listed under two.
  std::sort(out.begin(), out.end(),
            [](const OplogEntry& x, const OplogEntry& y) { return x.sequence_id < y.sequence_id; });
  out.erase(std::unique(out.begin(), out.end(),
                        [](const OplogEntry& x, const OplogEntry& y) { return x.sequence_id == y.sequence_id; }),
            out.end());
  if (limit >= 0 && out.size() > static_cast<std::size_t>(limit)) out.resize(static_cast<std::size_t>(limit));
  return out;
}

std::string size_text(std::size_t bytes) {
  constexpr std::size_t kMiB = 1u << 20;
  return bytes % kMiB == 0 ? std::to_string(bytes / kMiB) + " MiB" : std::to_string(bytes) + " bytes";
}

SyncLimits sync_limits() {
  return SyncLimits{page_operations.load(), page_bytes.load(), operation_bytes_limit.load(),
                    std::chrono::milliseconds(run_time_ms.load()), bulk_pull_operations.load()};
}

void set_sync_limits(SyncLimits limits) {
  page_operations = std::max<std::size_t>(1, limits.page_operations);
  page_bytes = std::max<std::size_t>(1, limits.page_bytes);
  operation_bytes_limit = std::max<std::size_t>(1, limits.operation_bytes);
  run_time_ms = std::max<std::chrono::milliseconds::rep>(0, limits.run_time.count());
  bulk_pull_operations = std::max<std::size_t>(1, limits.bulk_pull_operations);
}

void set_push_sealer(PushSealer sealer) {
  std::lock_guard lock(push_sealer_mutex);
  push_sealer = std::move(sealer);
}

Result<SyncCounts> sync_workspaces(const DbState& main_db, RelayClient& client,
                                   const std::optional<RelayCredentials>& credentials) {
  auto keys = workspace_keys(main_db);
  if (!keys) return keys.take_error();
  SyncCounts unusable;
  for (const auto& ws : keys->unusable) {
    std::string label = workspace_label(ws);
    label[0] = 'W';
    unusable.errors.push_back(label + " is not synced: its stored key is not usable");
  }
  if (keys->usable.empty()) return unusable;

  if (!credentials) return fail("No relay credentials");

  RunContext run{main_db, client, *credentials, std::move(unusable), 0, false, {}};
  for (const auto& ws : keys->usable) {
    if (auto s = push_workspace(run, ws); !s) return s.take_error();
    if (!run.unreachable)
      if (auto s = pull_workspace(run, ws); !s) return s.take_error();
    if (run.unreachable) break;
  }
  return std::move(run.counts);
}

}  // namespace dorvane
