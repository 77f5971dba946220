#include "sync/workspace_sync.h"

#include <cstdio>
#include <limits>
#include <map>
#include <optional>

#include "crypto/payload.h"
#include "db/statement.h"
#include "records/json_writer.h"
#include "records/sync_records.h"
#include "sync/change_tracker.h"
#include "sync/conflict_resolver.h"
#include "sync/manager.h"

namespace dorvane {

namespace {

struct KeyedWorkspace {
  std::string id;
  WorkspaceKey key;
};

// The first eight characters of an id, as the log lines show it.
std::string short_id(const std::string& id) { return id.substr(0, 8); }

void log_line(const std::string& line) { std::fprintf(stderr, "[ws-sync] %s\n", line.c_str()); }

// An operation is pushed with a workspace when its record belongs to that workspace now (directly,
// or through its parent for the child tables), or when it deletes a record of that workspace.
const std::string& push_selection() {
  static const std::string sql = [] {
    const char* tests[] = {
        "EXISTS (SELECT 1 FROM contacts c WHERE c.id = o.entity_id AND c.workspace_id = ?1)",
        "EXISTS (SELECT 1 FROM companies c WHERE c.id = o.entity_id AND c.workspace_id = ?1)",
        "EXISTS (SELECT 1 FROM deals d WHERE d.id = o.entity_id AND d.workspace_id = ?1)",
        "EXISTS (SELECT 1 FROM tasks t WHERE t.id = o.entity_id AND t.workspace_id = ?1)",
        "EXISTS (SELECT 1 FROM notes n WHERE n.id = o.entity_id AND n.workspace_id = ?1)",
        "EXISTS (SELECT 1 FROM invoices i WHERE i.id = o.entity_id AND i.workspace_id = ?1)",
        "EXISTS (SELECT 1 FROM contact_phones cp JOIN contacts c ON c.id = cp.contact_id WHERE cp.id = o.entity_id "
        "AND c.workspace_id = ?1)",
        "EXISTS (SELECT 1 FROM contact_emails ce JOIN contacts c ON c.id = ce.contact_id WHERE ce.id = o.entity_id "
        "AND c.workspace_id = ?1)",
        "EXISTS (SELECT 1 FROM contact_socials cs JOIN contacts c ON c.id = cs.contact_id WHERE cs.id = o.entity_id "
        "AND c.workspace_id = ?1)",
        "EXISTS (SELECT 1 FROM contact_addresses ca JOIN contacts c ON c.id = ca.contact_id WHERE ca.id = "
        "o.entity_id AND c.workspace_id = ?1)",
        "EXISTS (SELECT 1 FROM company_phones cp JOIN companies co ON co.id = cp.company_id WHERE cp.id = "
        "o.entity_id AND co.workspace_id = ?1)",
        "EXISTS (SELECT 1 FROM company_emails ce JOIN companies co ON co.id = ce.company_id WHERE ce.id = "
        "o.entity_id AND co.workspace_id = ?1)",
        "EXISTS (SELECT 1 FROM company_socials cs JOIN companies co ON co.id = cs.company_id WHERE cs.id = "
        "o.entity_id AND co.workspace_id = ?1)",
        "EXISTS (SELECT 1 FROM company_addresses ca JOIN companies co ON co.id = ca.company_id WHERE ca.id = "
        "o.entity_id AND co.workspace_id = ?1)",
        "EXISTS (SELECT 1 FROM calendar_events ce WHERE ce.id = o.entity_id AND ce.workspace_id = ?1)",
        "EXISTS (SELECT 1 FROM team_members tm WHERE tm.id = o.entity_id AND tm.workspace_id = ?1)",
        "EXISTS (SELECT 1 FROM invoice_items ii JOIN invoices inv ON inv.id = ii.invoice_id WHERE ii.id = "
        "o.entity_id AND inv.workspace_id = ?1)",
        "EXISTS (SELECT 1 FROM task_lists tl WHERE tl.id = o.entity_id AND tl.workspace_id = ?1)",
        "EXISTS (SELECT 1 FROM task_statuses ts WHERE ts.id = o.entity_id AND ts.workspace_id = ?1)",
        "EXISTS (SELECT 1 FROM task_labels tlb WHERE tlb.id = o.entity_id AND tlb.workspace_id = ?1)",
        "EXISTS (SELECT 1 FROM task_label_assignments tla JOIN tasks tk ON tk.id = tla.task_id WHERE tla.id = "
        "o.entity_id AND tk.workspace_id = ?1)",
        "EXISTS (SELECT 1 FROM products p WHERE p.id = o.entity_id AND p.workspace_id = ?1)",
    };
    std::string s =
        "SELECT o.sequence_id, o.entity_type, o.entity_id, o.op_type, o.changed_fields, o.field_values, "
        "o.timestamp, o.device_id FROM sync_oplog o WHERE o.sequence_id > ?2 AND (";
    bool first = true;
    for (const char* t : tests) {
      if (!first) s += " OR ";
      first = false;
      s += t;
    }
    // A delete names a record that is gone; it carries the workspace it was taken from.
    s += " OR (o.op_type = 'DELETE' AND (CASE WHEN json_valid(o.field_values) THEN "
         "json_extract(o.field_values, '$.workspace_id') END) = ?1)";
    s += ") ORDER BY o.sequence_id ASC LIMIT " + std::to_string(kPushBatch);
    return s;
  }();
  return sql;
}

// A cursor row: 0 when missing, NULL, not an integer, or unreadable.
int64_t read_cursor(Connection& conn, const std::string& key) {
  Statement stmt(conn, "SELECT last_sequence FROM workspace_sync_state WHERE workspace_id = ?1");
  if (!stmt.prepared() || !stmt.bind_all(key)) return 0;
  auto row = stmt.step();
  if (!row || !*row || sqlite3_column_type(stmt.get(), 0) != SQLITE_INTEGER) return 0;
  return sqlite3_column_int64(stmt.get(), 0);
}

Status write_cursor(Connection& conn, const std::string& key, int64_t value) {
  auto r = execute(conn, "INSERT OR REPLACE INTO workspace_sync_state (workspace_id, last_sequence) VALUES (?1, ?2)",
                   key, value);
  if (!r) return r.take_error();
  return {};
}

std::string push_cursor_key(const std::string& workspace_id) { return workspace_id + "-pushed"; }

// The highest operation of one device already applied here for one workspace. A device pushes
// its log in ascending order, so anything at or below the mark is a second copy (a push the relay
// stored although its answer never arrived) and is not applied again.
std::string applied_mark_prefix(const std::string& workspace_id) { return workspace_id + "-applied-"; }

std::map<std::string, int64_t> read_applied_marks(Connection& conn, const std::string& workspace_id) {
  std::map<std::string, int64_t> marks;
  std::string prefix = applied_mark_prefix(workspace_id);
  Statement stmt(conn,
                 "SELECT substr(workspace_id, length(?1) + 1), last_sequence FROM workspace_sync_state "
                 "WHERE substr(workspace_id, 1, length(?1)) = ?1");
  if (!stmt.prepared() || !stmt.bind_all(prefix)) return marks;
  for (;;) {
    auto row = stmt.step();
    if (!row || !*row) break;
    std::string device;
    int64_t value = 0;
    if (read_column(stmt.get(), 0, device) || read_column(stmt.get(), 1, value)) continue;
    marks[device] = value;
  }
  return marks;
}

Result<std::vector<KeyedWorkspace>> usable_workspace_keys(SyncManager& manager) {
  auto guard = lock_db(manager.main_db);
  if (!guard) return guard.take_error();
  Statement stmt(guard->conn(), "SELECT workspace_id, key_b64 FROM workspace_keys");
  if (!stmt.prepared()) return fail(stmt.prepare_error());
  std::vector<KeyedWorkspace> out;
  for (;;) {
    auto row = stmt.step();
    if (!row || !*row) break;
    std::string id, key_b64;
    if (read_column(stmt.get(), 0, id) || read_column(stmt.get(), 1, key_b64)) continue;
    if (auto key = decode_workspace_key(key_b64)) out.push_back({std::move(id), *key});
  }
  return out;
}

struct PushBatch {
  std::vector<std::string> payloads;
  std::vector<int64_t> sequence_ids;  // of the payloads, in order
  int64_t max_sequence = 0;
};

Result<PushBatch> select_push_batch(Connection& conn, const KeyedWorkspace& ws, int64_t cursor,
                                    const std::string& local_device_id) {
  Statement stmt(conn, push_selection());
  if (!stmt.prepared()) return fail(stmt.prepare_error());
  if (auto s = stmt.bind_all(ws.id, cursor); !s) return s.take_error();
  PushBatch batch;
  batch.max_sequence = cursor;
  for (;;) {
    auto row = stmt.step();
    if (!row || !*row) break;
    OplogEntry entry;
    if (read_row(stmt.get(), entry)) continue;
    batch.max_sequence = std::max(batch.max_sequence, entry.sequence_id);
    auto text = sync_op_to_json(to_wire_op(entry, local_device_id));
    if (!text) continue;
    auto sealed = seal_payload_text(ws.key, *text);
    if (!sealed) continue;
    batch.payloads.push_back(std::move(*sealed));
    batch.sequence_ids.push_back(entry.sequence_id);
  }
  return batch;
}

// Marks exactly the operations of an accepted batch and moves the push cursor, together.
Status record_accepted_push(Connection& conn, const std::string& workspace_id, const PushBatch& batch) {
  return in_transaction(conn, [&]() -> Status {
    if (auto s = write_cursor(conn, push_cursor_key(workspace_id), batch.max_sequence); !s) return s;
    Json ids = batch.sequence_ids;
    auto r = execute(conn, "UPDATE sync_oplog SET synced = 1 WHERE sequence_id IN (SELECT value FROM json_each(?1))",
                     to_json_text(ids));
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
  SyncManager& manager;
  RelayCredentials credentials;
  RelayClient client;
  SyncCounts counts;
};

// Pushes the workspace's operations past its push cursor. Failures are reported and leave the
// operations pending and the cursor where it was; only a batch the relay fully accepted counts.
Status push_workspace(RunContext& run, const KeyedWorkspace& ws) {
  PushBatch batch;
  {
    auto guard = lock_db(run.manager.main_db);
    if (!guard) return guard.take_error();
    int64_t cursor = read_cursor(guard->conn(), push_cursor_key(ws.id));
    auto selected = select_push_batch(guard->conn(), ws, cursor, run.credentials.device_id);
    if (!selected) return selected.take_error();
    batch = std::move(*selected);
  }
  if (batch.payloads.empty()) return {};

  const std::string where = "Push to workspace " + short_id(ws.id) + " failed: ";
  Json body{{"device_id", run.credentials.device_id},
            {"operations", batch.payloads},
            {"password", run.credentials.password},
            {"username", run.credentials.username},
            {"workspace_id", ws.id}};
  auto reply = run.client.post_json("/workspace-sync/push", body, ExchangeKind::Bulk);
  if (!reply) {
    log_line("push network error: " + reply.error());
    run.counts.errors.push_back(where + "Network: " + reply.error());
    return {};
  }
  if (!reply->success()) {
    log_line("push failed " + status_text(reply->status) + ": " +
             body_for_log(reply->body, run.credentials.password));
    run.counts.errors.push_back(where + status_text(reply->status));
    return {};
  }
  auto parsed = parse_json(reply->body);
  if (!parsed) {
    log_line("push parse error: " + body_for_log(parsed.error(), run.credentials.password));
    run.counts.errors.push_back(where + "Parse: " + kDecodeError);
    return {};
  }
  auto stored = stored_count(*parsed);
  if (!stored || *stored < batch.payloads.size()) {
    // Which ones the relay kept is unknown; all of them go again and the receivers drop copies.
    std::string why = stored ? "the relay stored " + std::to_string(*stored) + " of " +
                                   std::to_string(batch.payloads.size()) + " operations"
                             : "the reply has no stored count";
    log_line("push not accepted: " + why);
    run.counts.errors.push_back(where + why);
    return {};
  }
  run.counts.pushed += static_cast<uint32_t>(*stored);  // wraps like the counter it feeds
  log_line("pushed " + std::to_string(*stored) + " ops for workspace " + short_id(ws.id));
  auto guard = lock_db(run.manager.main_db);
  if (!guard) return guard.take_error();
  if (auto s = record_accepted_push(guard->conn(), ws.id, batch); !s) {
    // The relay has them; they stay pending here and go again, and the receivers drop the copies.
    run.counts.errors.push_back(where + "could not record the accepted push: " + s.error());
  }
  return {};
}

struct PulledElement {
  std::optional<int64_t> sequence;
  std::string payload;
  std::string device_id;
};

PulledElement read_element(const Json& element) {
  PulledElement out;
  if (!element.is_object()) return out;
  if (auto it = element.find("sequence"); it != element.end()) {
    if (it->is_number_unsigned() && it->get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      out.sequence = static_cast<int64_t>(it->get<uint64_t>());
    else if (it->is_number_integer() && !it->is_number_unsigned())
      out.sequence = it->get<int64_t>();
  }
  if (auto it = element.find("payload"); it != element.end() && it->is_string()) out.payload = it->get<std::string>();
  if (auto it = element.find("device_id"); it != element.end() && it->is_string())
    out.device_id = it->get<std::string>();
  return out;
}

// Applies one chunk of pulled elements under one hold of the main database, then writes the pull
// cursor and the applied marks together.
Status apply_chunk(RunContext& run, const KeyedWorkspace& ws, const Json& operations, std::size_t begin,
                   std::size_t end, int64_t& cursor, std::map<std::string, int64_t>& marks) {
  auto guard = lock_db(run.manager.main_db);
  if (!guard) return guard.take_error();
  Connection& conn = guard->conn();
  std::map<std::string, int64_t> moved;
  const std::string ws8 = short_id(ws.id);
  for (std::size_t i = begin; i < end; ++i) {
    PulledElement element = read_element(operations[i]);
    if (!element.sequence) {
      log_line("skipped pulled operation without a sequence number in workspace " + ws8);
      run.counts.errors.push_back("Skipped an operation of workspace " + ws8 + ": it has no sequence number");
      continue;
    }
    const int64_t seq = *element.sequence;
    cursor = std::max(cursor, seq);
    if (element.device_id == run.credentials.device_id) continue;  // this device's own upload
    auto skipped = [&](const std::string& why) {
      log_line("skipped pulled operation " + std::to_string(seq) + " of workspace " + ws8 + ": " + why);
      run.counts.errors.push_back("Skipped operation " + std::to_string(seq) + " of workspace " + ws8 + ": " + why);
    };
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
    if (!element.device_id.empty()) {
      auto mark = marks.find(element.device_id);
      if (mark != marks.end() && op->sequence_id <= mark->second) continue;  // a second copy
    }
    auto applied = apply_remote_op(conn, *op, ApplyContext{ws.id, run.credentials.device_id, element.device_id});
    if (!applied) {
      log_line("apply error: " + applied.error());
      run.counts.errors.push_back("Could not apply operation " + std::to_string(seq) + " of workspace " + ws8 +
                                  ": " + applied.error());
    } else if (*applied == ApplyOutcome::applied) {
      ++run.counts.pulled;
      log_line("applied " + op->op_type + " " + op->entity_type + "/" + short_id(op->entity_id));
    }
    if (!element.device_id.empty()) {
      int64_t& mark = marks[element.device_id];
      if (op->sequence_id > mark) {
        mark = op->sequence_id;
        moved[element.device_id] = mark;
      }
    }
  }
  auto written = in_transaction(conn, [&]() -> Status {
    if (auto s = write_cursor(conn, ws.id, cursor); !s) return s;
    for (const auto& [device, mark] : moved)
      if (auto s = write_cursor(conn, applied_mark_prefix(ws.id) + device, mark); !s) return s;
    return {};
  });
  if (!written) run.counts.errors.push_back("Pull from workspace " + ws8 + ": could not store the cursor: " + written.error());
  return {};
}

// Pulls what the relay holds for the workspace past the pull cursor and applies it.
Status pull_workspace(RunContext& run, const KeyedWorkspace& ws) {
  int64_t cursor = 0;
  std::map<std::string, int64_t> marks;
  {
    auto guard = lock_db(run.manager.main_db);
    if (!guard) return guard.take_error();
    cursor = read_cursor(guard->conn(), ws.id);
    marks = read_applied_marks(guard->conn(), ws.id);
  }
  const std::string where = "Pull from workspace " + short_id(ws.id) + " failed: ";
  Json body{{"password", run.credentials.password},
            {"since", cursor},
            {"username", run.credentials.username},
            {"workspace_id", ws.id}};
  auto reply = run.client.post_json("/workspace-sync/pull", body, ExchangeKind::Bulk);
  if (!reply) {
    log_line("pull network error: " + reply.error());
    run.counts.errors.push_back(where + "Network: " + reply.error());
    return {};
  }
  if (!reply->success()) {
    log_line("pull failed " + status_text(reply->status) + ": " +
             body_for_log(reply->body, run.credentials.password));
    run.counts.errors.push_back(where + status_text(reply->status));
    return {};
  }
  auto parsed = parse_json(reply->body);
  if (!parsed) {
    log_line("pull parse error: " + body_for_log(parsed.error(), run.credentials.password));
    run.counts.errors.push_back(where + "Parse: " + kDecodeError);
    return {};
  }
  const Json* operations = nullptr;
  if (parsed->is_object()) {
    auto it = parsed->find("operations");
    if (it != parsed->end() && it->is_array()) operations = &*it;
  }
  if (operations == nullptr) {
    log_line("pull parse error: the reply has no operations list");
    run.counts.errors.push_back(where + "the reply has no operations list");
    return {};
  }
  for (std::size_t begin = 0; begin < operations->size(); begin += kApplyChunk) {
    std::size_t end = std::min(operations->size(), begin + kApplyChunk);
    if (auto s = apply_chunk(run, ws, *operations, begin, end, cursor, marks); !s) return s;
  }
  return {};
}

}  // namespace

Result<SyncCounts> sync_workspaces(SyncManager& manager) {
  auto workspaces = usable_workspace_keys(manager);
  if (!workspaces) return workspaces.take_error();
  if (workspaces->empty()) return SyncCounts{};

  std::optional<RelayCredentials> credentials;
  {
    std::lock_guard lock(manager.credentials_mutex);
    credentials = manager.credentials;
  }
  if (!credentials) return fail("No relay credentials");

  RunContext run{manager, std::move(*credentials), {}, {}};
  for (const auto& ws : *workspaces) {
    if (auto s = push_workspace(run, ws); !s) return s.take_error();
    if (auto s = pull_workspace(run, ws); !s) return s.take_error();
  }
  return std::move(run.counts);
}

}  // namespace dorvane
