// A device for sync tests: a fresh main database, a device id, and the steps a sync run performs
// on each side (select the log past a cursor, seal, open, read, apply), without the relay.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "crypto/payload.h"
#include "db/side_records.h"
#include "db/statement.h"
#include "platform/util.h"
#include "records/sync_records.h"
#include "support/main_db.h"
#include "sync/change_tracker.h"
#include "sync/remote_apply.h"

namespace dorvane::testing {

inline const std::string kWorkspace = "ws-main";
inline const std::string kOtherWorkspace = "ws-other";

// Every row of the given tables (or SELECT statements), sorted: two devices agree when these agree.
inline std::vector<std::string> dump_tables(Connection& conn, const std::vector<std::string>& tables) {
  std::vector<std::string> out;
  for (const auto& table : tables) {
    Statement stmt(conn, table.starts_with("SELECT ") ? table : "SELECT * FROM " + table);
    EXPECT_TRUE(stmt.prepared()) << stmt.prepare_error();
    if (!stmt.prepared()) continue;
    for (;;) {
      auto r = stmt.step();
      if (!r || !*r) break;
      std::string line = table + ":";
      for (int i = 0; i < sqlite3_column_count(stmt.get()); ++i) {
        const unsigned char* text = sqlite3_column_text(stmt.get(), i);
        line += "|" + std::to_string(sqlite3_column_type(stmt.get(), i)) + ":" +
                (text ? reinterpret_cast<const char*>(text) : "NULL");
      }
      out.push_back(std::move(line));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Every user table of the main database, bookkeeping included.
inline std::vector<std::string> all_tables(Connection& conn) {
  auto names = query_all<std::string>(conn,
                                      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                                      "'sqlite\\_%' ESCAPE '\\' AND name NOT LIKE 'search\\_index\\_%' ESCAPE '\\'");
  return names ? *names : std::vector<std::string>{};
}

// The record tables and the side tables that must end up equal on every device (a tombstone's
// deletion time is each device's own).
inline const std::vector<std::string> kSharedTables = {
    "contacts", "companies",  "contact_phones", "contact_emails", "tasks",
    "notes",    "task_lists", "products",       "search_index",   "SELECT entity_type, entity_id FROM sync_tombstones"};

struct Device {
  FreshMainDatabase db;
  std::string id;
  int64_t sent_up_to = 0;

  explicit Device(std::string device_id) : id(std::move(device_id)) { add_user(); }
  void add_user() {
    exec("INSERT INTO users (id, username, password_hash, display_name) VALUES ('user-" + id + "', '" + id +
         "', 'x', 'User')");
  }
  Connection& conn() { return db.conn(); }

  void exec(const std::string& sql) { exec_sql(conn(), sql); }
  // The first column of the first row as text ("NULL", "<no row>").
  std::string one(const std::string& sql) {
    Statement stmt(conn(), sql);
    if (!stmt.prepared()) return "error: " + stmt.prepare_error();
    auto r = stmt.step();
    if (!r) return "error: " + r.error();
    if (!*r) return "<no row>";
    const unsigned char* text = sqlite3_column_text(stmt.get(), 0);
    return text ? reinterpret_cast<const char*>(text) : "NULL";
  }

  // Empties every table (the seeds included) but for this device's user, for a case table that
  // reuses one database.
  void clear() {
    exec("PRAGMA foreign_keys=OFF;");
    for (const auto& table : all_tables(conn())) exec("DELETE FROM " + table);
    exec("PRAGMA foreign_keys=ON;");
    sent_up_to = 0;
    add_user();
  }

  // --- local writes, the way the record commands make them ---------------------------------
  void create_contact(const std::string& cid, const std::string& first, const std::string& last,
                      const std::string& email, const std::string& ws = kWorkspace) {
    std::string now = now_timestamp();
    ASSERT_TRUE(execute(conn(),
                        "INSERT INTO contacts (id, first_name, last_name, email, created_by, created_at, updated_at, "
                        "workspace_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6, ?7)",
                        cid, first, last, email, "user-" + id, now, ws));
    EXPECT_TRUE(index_for_search(conn(), "contact", cid, first + " " + last, email));
    EXPECT_TRUE(record_change(conn(), "contact", cid, "INSERT", std::nullopt,
                              {{"id", cid},
                               {"first_name", first},
                               {"last_name", last},
                               {"email", email},
                               {"created_by", "user-" + id},
                               {"created_at", now},
                               {"updated_at", now},
                               {"workspace_id", ws}}));
  }
  void update_contact(const std::string& cid, const std::string& column, const std::string& value) {
    std::string now = now_timestamp();
    ASSERT_TRUE(
        execute(conn(), "UPDATE contacts SET \"" + column + "\" = ?1, updated_at = ?2 WHERE id = ?3", value, now, cid));
    auto row = query_one<std::tuple<std::string, std::string, std::optional<std::string>>>(
        conn(), "SELECT first_name, last_name, email FROM contacts WHERE id = ?1", cid);
    ASSERT_TRUE(row);
    EXPECT_TRUE(index_for_search(conn(), "contact", cid, std::get<0>(*row) + " " + std::get<1>(*row),
                                 std::get<2>(*row).value_or("")));
    EXPECT_TRUE(record_change(conn(), "contact", cid, "UPDATE", std::vector<std::string>{column, "updated_at"},
                              {{column, value}, {"updated_at", now}}));
  }
  void delete_contact(const std::string& cid) {
    auto ws = query_one<std::string>(conn(), "SELECT workspace_id FROM contacts WHERE id = ?1", cid);
    ASSERT_TRUE(execute(conn(), "DELETE FROM contacts WHERE id = ?1", cid));
    ASSERT_TRUE(remove_from_search(conn(), "contact", cid));
    EXPECT_TRUE(record_delete(conn(), "contact", cid, ws ? std::optional<std::string>(*ws) : std::nullopt));
  }
  void create_phone(const std::string& pid, const std::string& contact_id, const std::string& number) {
    std::string now = now_timestamp();
    ASSERT_TRUE(execute(conn(),
                        "INSERT INTO contact_phones (id, contact_id, phone_number, created_at, updated_at) VALUES "
                        "(?1, ?2, ?3, ?4, ?4)",
                        pid, contact_id, number, now));
    EXPECT_TRUE(record_change(conn(), "contact_phone", pid, "INSERT", std::nullopt,
                              {{"id", pid},
                               {"contact_id", contact_id},
                               {"phone_number", number},
                               {"country_code", "+1"},
                               {"phone_type", "mobile"},
                               {"is_primary", false},
                               {"created_at", now},
                               {"updated_at", now}}));
  }

  // Moves the operations past the cursor (and the versions they stamped) to another time, as if
  // they had been made then.
  void pin_unsent_ops_to(const std::string& timestamp) {
    ASSERT_TRUE(execute(conn(), "UPDATE sync_oplog SET timestamp = ?1 WHERE sequence_id > ?2", timestamp, sent_up_to));
    ASSERT_TRUE(execute(conn(),
                        "UPDATE sync_field_versions SET timestamp = ?1 WHERE device_id IS NULL AND sequence_id > ?2",
                        timestamp, sent_up_to));
  }

  // --- the two halves of a sync run ------------------------------------------------------------
  std::vector<std::string> seal_new_ops(const WorkspaceKey& key) {
    auto rows = query_all<OplogEntry>(conn(),
                                      "SELECT sequence_id, entity_type, entity_id, op_type, changed_fields, "
                                      "field_values, timestamp, device_id FROM sync_oplog WHERE sequence_id > ?1 "
                                      "ORDER BY sequence_id",
                                      sent_up_to);
    EXPECT_TRUE(rows) << rows.error();
    std::vector<std::string> sealed;
    for (const auto& row : *rows) {
      auto text = sync_op_to_json(to_wire_op(row, id));
      auto payload = seal_payload_text(key, *text);
      EXPECT_TRUE(payload);
      sealed.push_back(*payload);
      sent_up_to = row.sequence_id;
    }
    return sealed;
  }

  // Opens, reads and applies each payload, one by one or as one run; answers the outcome of each
  // ("applied", "skipped" or the error text).
  std::vector<std::string> receive(const WorkspaceKey& key, const std::vector<std::string>& payloads,
                                   const std::string& sender, bool as_one_run = false) {
    std::vector<SyncOp> ops;
    for (const auto& payload : payloads) {
      auto plain = open_payload_text(key, payload);
      EXPECT_TRUE(plain) << plain.error();
      auto op = parse_sync_op(*plain);
      EXPECT_TRUE(op) << op.error();
      ops.push_back(*op);
    }
    const ApplyContext context{kWorkspace, id, sender};
    std::vector<Result<ApplyOutcome>> results;
    if (as_one_run) {
      results = apply_remote_ops(conn(), ops, context).outcomes;
    } else {
      for (const auto& op : ops) results.push_back(apply_remote_op(conn(), op, context));
    }
    // As a run does: what was held and can go now goes.
    for (const auto& taken : apply_held_ops(conn(), context))
      EXPECT_TRUE(taken.outcome) << taken.op.entity_type << "/" << taken.op.entity_id << ": " << taken.outcome.error();
    EXPECT_EQ(*query_one<int64_t>(conn(), "PRAGMA foreign_keys"), 1);
    std::vector<std::string> outcomes;
    for (const auto& r : results)
      outcomes.push_back(!r                            ? r.error()
                         : *r == ApplyOutcome::applied ? "applied"
                         : *r == ApplyOutcome::held    ? "held"
                                                       : "skipped");
    return outcomes;
  }
};

}  // namespace dorvane::testing
