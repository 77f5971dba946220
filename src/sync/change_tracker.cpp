#include "sync/change_tracker.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <utility>

#include "crypto/payload.h"
#include "db/statement.h"
#include "records/json_reader.h"
#include "records/json_writer.h"
#include "sync/entity_catalog.h"
#include "sync/held_ops.h"
#include "sync/remote_apply.h"
#include "sync/workspace_sync.h"

namespace dorvane {

namespace {

constexpr const char* kInsertOp =
    "INSERT INTO sync_oplog (entity_type, entity_id, op_type, changed_fields, field_values, device_id)\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5, ?6) RETURNING sequence_id, timestamp";

// One stored value as it travels: texts and numbers as they are, anything JSON cannot carry (a
// blob, a number that is not finite) as null. The one conversion of a stored cell into an
// operation's value, for every write and the back-fill.
Json stored_value(sqlite3_stmt* stmt, int index) {
  switch (sqlite3_column_type(stmt, index)) {
    case SQLITE_TEXT:
      return std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, index)),
                         static_cast<size_t>(sqlite3_column_bytes(stmt, index)));
    case SQLITE_INTEGER:
      return sqlite3_column_int64(stmt, index);
    case SQLITE_FLOAT: {
      const double v = sqlite3_column_double(stmt, index);
      if (std::isfinite(v)) return v;
      return nullptr;
    }
    default:
      return nullptr;
  }
}

// The statement that reads a kind's rows as they travel: its synchronised columns, then the
// workspace the row belongs to (the catalogue's rule, through the parent for a child row).
std::string stored_rows_sql(const EntityKind& kind) {
  std::string sql = "SELECT ";
  for (auto column : kind.columns) sql += "r." + std::string(column) + ", ";
  sql += std::string(workspace_column(kind)) + " FROM " + workspace_from(kind);
  return sql;
}

// The current row of such a statement.
StoredRecord read_stored_row(sqlite3_stmt* stmt, const EntityKind& kind) {
  StoredRecord record{Json::object(), std::nullopt};
  const int count = static_cast<int>(kind.columns.size());
  for (int i = 0; i < count; ++i) record.values[std::string(kind.columns[i])] = stored_value(stmt, i);
  if (sqlite3_column_type(stmt, count) == SQLITE_TEXT)
    record.workspace = std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, count)),
                                   static_cast<size_t>(sqlite3_column_bytes(stmt, count)));
  return record;
}

// The columns an operation writes: the keys of its values, and for an insert every column of the
// table, since the creation is the first write of the columns it leaves at their defaults too.
std::vector<std::string> written_columns(std::string_view entity_type, std::string_view op_type, const Json& values) {
  std::vector<std::string> columns;
  for (auto it = values.begin(); it != values.end(); ++it)
    if (it.key() != "id") columns.push_back(it.key());
  if (op_type == "INSERT") {
    if (auto table = table_for_entity_type(entity_type)) {
      for (auto column : writable_columns(*table))
        if (column != "id" && !values.contains(std::string(column))) columns.emplace_back(column);
    }
  }
  return columns;
}

// The version row of a whole record, under a name no column has. A creation writes only this row:
// every column of the record takes its version until the column is written again and gets a row
// of its own (see column_versions).
constexpr const char* kRecordRow = "*";

// A local write stamps its columns with (operation time, this device, sequence). When a column
// already carries a version from another device at that time or later (it arrived within the same
// second, or from a clock running ahead), or one of our own from a later time (our clock went
// back), the operation's time moves to one second past it: the change was made after the user saw
// that value, so it must win on every device, not only here. A column without a row of its own
// carries the record's version. An insert writes every column, so it is stamped with one record
// row, replacing whatever versions the record had.
Status stamp_local_versions(Connection& conn, int64_t sequence_id, std::string timestamp, std::string_view entity_type,
                            std::string_view entity_id, std::string_view op_type,
                            const std::vector<std::string>& columns) {
  if (columns.empty()) return {};
  const bool insert = op_type == "INSERT";
  const std::string column_list = insert ? std::string("[]") : to_json_text(columns);
  // Only sound versions count: a real time before the year 9999 (any other, stored before pulled
  // times were checked, ranks below every sound one on every device and cannot be stepped past),
  // so the step always yields a time, and one above every sound stored version. No clock decides
  // it: a version from a clock running days ahead is stepped past like any other, so an edit made
  // after seeing it wins on every device.
  auto found = query_one<std::tuple<int64_t, std::optional<std::string>>>(
      conn,
      "SELECT COUNT(*), datetime(MAX(CASE WHEN (timestamp > ?4 OR (timestamp = ?4 AND device_id IS NOT NULL)) AND "
      "timestamp = datetime(timestamp) AND timestamp < '9999' THEN timestamp END), '+1 second') "
      "FROM sync_field_versions WHERE entity_type = ?1 AND entity_id = ?2 AND "
      "(?5 OR column_name = '*' OR column_name IN (SELECT value FROM json_each(?3)))",
      entity_type, entity_id, column_list, timestamp, insert);
  if (!found) return found.take_error();
  const auto& [rows, newer] = *found;
  if (newer) {
    auto moved = execute(conn, "UPDATE sync_oplog SET timestamp = ?1 WHERE sequence_id = ?2", *newer, sequence_id);
    if (!moved) return moved.take_error();
    timestamp = *newer;
  }
  // The receivers' own rule: a time they would refuse is never stamped. Kept here, the edit would
  // show on this device alone; refused, every device keeps the same value (a delete still goes).
  if (!sound_operation_time(timestamp))
    return fail(
        "This edit cannot be saved: the record carries a change stamped just before the year 9999, and an edit "
        "after it would be stamped later than the other devices accept. The record can still be deleted.");
  Result<int64_t> written = int64_t{0};
  if (insert) {
    if (rows > 0) {
      if (auto forgotten = forget_column_versions(conn, entity_type, entity_id); !forgotten) return forgotten;
    }
    written = execute(conn,
                      "INSERT OR REPLACE INTO sync_field_versions (entity_type, entity_id, column_name, timestamp, "
                      "device_id, sequence_id) VALUES (?1, ?2, ?3, ?4, NULL, ?5)",
                      entity_type, entity_id, kRecordRow, timestamp, sequence_id);
  } else {
    written = execute(conn,
                      "INSERT OR REPLACE INTO sync_field_versions (entity_type, entity_id, column_name, timestamp, "
                      "device_id, sequence_id) SELECT ?1, ?2, value, ?3, NULL, ?4 FROM json_each(?5)",
                      entity_type, entity_id, timestamp, sequence_id, column_list);
  }
  if (!written) return written.take_error();
  return {};
}

// The log row of one operation; it answers its own sequence and time, so no second statement has
// to read them back.
Result<std::tuple<int64_t, std::string>> insert_operation(Connection& conn, std::string_view entity_type,
                                                          std::string_view entity_id, std::string_view op_type,
                                                          const std::optional<std::string>& changed,
                                                          const std::optional<std::string>& values_text) {
  return query_one<std::tuple<int64_t, std::string>>(conn, kInsertOp, entity_type, entity_id, op_type, changed,
                                                     values_text, nullptr);
}

// The log row and its column versions land together or not at all.
Status append_operation(Connection& conn, std::string_view entity_type, std::string_view entity_id,
                        std::string_view op_type, const std::optional<std::string>& changed,
                        const std::optional<std::string>& values_text, const Json* values) {
  return in_savepoint(conn, [&]() -> Status {
    auto inserted = insert_operation(conn, entity_type, entity_id, op_type, changed, values_text);
    if (!inserted) return inserted.take_error();
    auto& [sequence_id, operation_time] = *inserted;
    if (values != nullptr && values->is_object() && op_type != "DELETE")
      return stamp_local_versions(conn, sequence_id, std::move(operation_time), entity_type, entity_id, op_type,
                                  written_columns(entity_type, op_type, *values));
    return {};
  });
}

// The version a column of a back-filled row already has: its recorded version, or else the
// row's own time (updated_at, then created_at), as written on this device (empty device).
struct RowVersion {
  std::string timestamp;
  std::string device_id;  // empty: this device
  int64_t sequence_id = 0;
  auto operator<=>(const RowVersion&) const = default;
};

// A row this device never versioned goes by its updated_at. Once a row has versions, a column
// without one predates them, and only the creation time is sure not to be too late for it.
std::string row_time(const Json& object, bool versioned) {
  static constexpr const char* kUnversioned[] = {"updated_at", "created_at"};
  static constexpr const char* kVersioned[] = {"created_at"};
  auto columns = versioned ? std::span<const char* const>(kVersioned) : std::span<const char* const>(kUnversioned);
  for (const char* column : columns) {
    auto it = object.find(column);
    if (it != object.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
      return it->get<std::string>();
  }
  return "1970-01-01 00:00:00";
}

// Offers one row again with the versions it has, never the current time, so it cannot beat an
// edit made elsewhere since: one INSERT with every column at the row's oldest version, then one
// UPDATE for each newer version with the columns it wrote. Another device's versions go out under
// that device's id (see to_wire_op).
Status backfill_row(Connection& conn, std::string_view word, const std::string& id, const Json& object) {
  auto recorded = column_versions(conn, word, id, "");
  const std::string fallback = row_time(object, recorded && !recorded->empty());
  std::map<RowVersion, std::vector<std::string>> groups;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it.key() == "id") continue;
    RowVersion version{fallback, "", 0};
    if (recorded) {
      if (auto known = recorded->find(it.key()); known != recorded->end())
        version = RowVersion{known->second.timestamp, known->second.device_id, known->second.sequence_id};
    }
    groups[version].push_back(it.key());
  }
  if (groups.empty()) groups[RowVersion{fallback, "", 0}];
  auto append = [&](const RowVersion& version, const char* op_type, const std::optional<std::string>& changed,
                    const Json& values) -> Status {
    std::optional<std::string> device;
    if (!version.device_id.empty()) device = version.device_id;
    auto appended = execute(conn,
                            "INSERT INTO sync_oplog (entity_type, entity_id, op_type, changed_fields, field_values, "
                            "timestamp, device_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                            word, id, op_type, changed, to_json_text(values), version.timestamp, device);
    if (!appended) return appended.take_error();
    return {};
  };
  bool first = true;
  for (const auto& [version, columns] : groups) {
    if (first) {
      if (auto s = append(version, "INSERT", std::nullopt, object); !s) return s;
      first = false;
      continue;
    }
    Json values = Json::object();
    for (const auto& column : columns) values[column] = object[column];
    if (auto s = append(version, "UPDATE", to_json_text(Json(columns)), values); !s) return s;
  }
  return {};
}

Result<int64_t> backfill(Connection& conn) {
  int64_t rows_found = 0;
  for (const EntityKind& kind : entity_kinds()) {
    if (!kind.backfilled || kind.columns.empty() || kind.columns.front() != "id") continue;
    std::vector<std::pair<std::string, Json>> rows;
    {
      Statement stmt(conn, stored_rows_sql(kind));
      if (!stmt.prepared()) return fail(stmt.prepare_error());
      for (;;) {
        auto step = stmt.step();
        if (!step || !*step) break;
        if (sqlite3_column_type(stmt.get(), 0) != SQLITE_TEXT) continue;
        StoredRecord row = read_stored_row(stmt.get(), kind);
        rows.emplace_back(row.values["id"].get<std::string>(), std::move(row.values));
      }
    }
    for (auto& [id, object] : rows) {
      if (auto s = backfill_row(conn, kind.word, id, object); !s) return s.take_error();
      ++rows_found;
    }
  }
  return rows_found;
}

// The wire text of an operation as the push will send it, sealed, is at most this long: the
// device id and sequence are not known here, so the longest ones stand in for them.
std::size_t sealed_operation_size(std::string_view entity_type, std::string_view entity_id, std::string_view op_type,
                                  const std::optional<std::string>& changed, const std::string& values) {
  static const std::string kLongestDeviceId(64, 'f');
  OplogEntry row{std::numeric_limits<int64_t>::max(),
                 std::string(entity_type),
                 std::string(entity_id),
                 std::string(op_type),
                 changed,
                 values,
                 "0000-00-00 00:00:00",
                 std::nullopt};
  auto text = wire_op_text(row, kLongestDeviceId);
  // A text the writer cannot even form cannot be sent either.
  if (!text) return std::numeric_limits<std::size_t>::max();
  return sealed_text_size(text->size());
}

// Refuses an operation that could never be pushed.
Status check_sendable(const EntityKind& kind, std::string_view entity_id, std::string_view op_type,
                      const std::optional<std::string>& changed, const std::string& text) {
  const std::size_t limit = sync_limits().operation_bytes;
  // Most changes are far below the limit and need no exact measure, which writes the whole wire
  // text: that text is the values and the changed fields as written here (read and written again,
  // they cannot double), the id (each of its characters escaped at most six-fold) and a few short
  // fixed fields.
  const std::size_t changed_size = changed ? changed->size() : 0;
  if (sealed_text_size(2 * (text.size() + changed_size) + 6 * entity_id.size() + 4096) <= limit) return {};
  if (sealed_operation_size(kind.word, entity_id, op_type, changed, text) > limit)
    return fail("This record is too large to sync: its change, sealed, would be larger than " + size_text(limit));
  return {};
}

// Appends the operation unless it could never be pushed.
Status append_sendable(Connection& conn, const EntityKind& kind, std::string_view entity_id, std::string_view op_type,
                       const std::optional<std::vector<std::string>>& changed_fields, const Json& values) {
  std::optional<std::string> changed;
  if (changed_fields) changed = to_json_text(*changed_fields);
  std::string text = to_json_text(values);
  if (auto sendable = check_sendable(kind, entity_id, op_type, changed, text); !sendable) return sendable;
  if (op_type == "DELETE") return append_operation(conn, kind.word, entity_id, op_type, changed, text, nullptr);
  return append_operation(conn, kind.word, entity_id, op_type, changed, text, &values);
}

// The UPDATE of an edit or a move, from the row as stored now (see log_stored_row).
Status log_update(Connection& conn, const EntityKind& kind, std::string_view entity_id, const Json& before,
                  const std::optional<std::vector<std::string>>& columns) {
  auto after = stored_record(conn, kind.word, entity_id);
  if (!after) return after.take_error();
  if (!*after) return {};
  const Json& now = (*after)->values;
  auto differs = [&](const std::string& name) {
    auto old = before.find(name);
    return old == before.end() || *old != now[name];
  };
  std::vector<std::string> changed;
  Json values = Json::object();
  if (columns) {
    for (const auto& name : *columns) {
      if (!now.contains(name)) continue;
      changed.push_back(name);
      values[name] = now[name];
    }
  } else {
    for (auto column : kind.columns) {
      const std::string name(column);
      if (name == "id" || name == "updated_at" || !now.contains(name) || !differs(name)) continue;
      changed.push_back(name);
      values[name] = now[name];
    }
    const bool touched = now.contains("updated_at") && differs("updated_at");
    if (changed.empty() && !touched) return {};
  }
  for (const char* key : {"id", "updated_at", "workspace_id"})
    if (now.contains(key)) values[key] = now[key];
  return append_sendable(conn, kind, entity_id, "UPDATE", changed, values);
}

}  // namespace

Result<std::optional<StoredRecord>> stored_record(Connection& conn, std::string_view entity_type,
                                                  std::string_view entity_id) {
  const EntityKind& kind = known_entity_kind(entity_type);
  Statement stmt(conn, stored_rows_sql(kind) + " WHERE r.id = ?1");
  if (!stmt.prepared()) return fail(stmt.prepare_error());
  if (auto bound = stmt.bind_all(entity_id); !bound) return bound.take_error();
  auto row = stmt.step();
  if (!row) return row.take_error();
  if (!*row) return std::optional<StoredRecord>();
  return std::optional<StoredRecord>(read_stored_row(stmt.get(), kind));
}

namespace {

// What a creation's INSERT carries: every synchronised column of the record as stored now.
Result<Json> created_values(Connection& conn, std::string_view entity_type, std::string_view entity_id) {
  auto stored = stored_record(conn, entity_type, entity_id);
  if (!stored) return stored.take_error();
  if (!*stored) return fail("No record " + std::string(entity_type) + "/" + std::string(entity_id) + " to log");
  return std::move((*stored)->values);
}

}  // namespace

Status log_stored_row(Connection& conn, std::string_view entity_type, std::string_view entity_id, WriteOp op,
                      const std::optional<StoredRecord>& before,
                      const std::optional<std::vector<std::string>>& columns) {
  const EntityKind& kind = known_entity_kind(entity_type);
  switch (op) {
    case WriteOp::create: {
      auto values = created_values(conn, entity_type, entity_id);
      if (!values) return values.take_error();
      return append_sendable(conn, kind, entity_id, "INSERT", std::nullopt, *values);
    }
    case WriteOp::update:
      return log_update(conn, kind, entity_id, before ? before->values : Json::object(), columns);
    case WriteOp::remove: {
      std::optional<std::string> workspace;
      if (before) workspace = before->workspace;
      if (!workspace && kind.parents.empty() && has_column(kind, "workspace_id")) workspace = "default";
      return record_delete(conn, entity_type, entity_id, workspace);
    }
  }
  return {};
}

Status record_change(Connection& conn, std::string_view entity_type, std::string_view entity_id,
                     std::string_view op_type, const std::optional<std::vector<std::string>>& changed_fields,
                     const nlohmann::json& field_values) {
  std::optional<std::string> changed;
  if (changed_fields) changed = to_json_text(*changed_fields);
  return append_operation(conn, entity_type, entity_id, op_type, changed, to_json_text(field_values), &field_values);
}

namespace {

// Appends a new record's INSERT, written as `text`, unless it could never be pushed. Its sequence
// is the row id of the insert: no RETURNING, which would gather the row in a table of its own.
Status append_new_record(Connection& conn, NewRecordLog& log, const EntityKind& kind, std::string_view entity_id,
                         const std::string& text) {
  if (auto sendable = check_sendable(kind, entity_id, "INSERT", std::nullopt, text); !sendable) return sendable;
  auto inserted = execute(conn,
                          "INSERT INTO sync_oplog (entity_type, entity_id, op_type, changed_fields, field_values, "
                          "device_id) VALUES (?1, ?2, 'INSERT', NULL, ?3, NULL)",
                          kind.word, entity_id, text);
  if (!inserted) return inserted.take_error();
  const int64_t sequence_id = sqlite3_last_insert_rowid(conn.handle());
  if (!log.first_sequence) log.first_sequence = sequence_id;
  log.last_sequence = sequence_id;
  return {};
}

}  // namespace

Status log_new_record(Connection& conn, NewRecordLog& log, std::string_view entity_type, std::string_view entity_id) {
  const EntityKind& kind = known_entity_kind(entity_type);
  auto values = created_values(conn, entity_type, entity_id);
  if (!values) return values.take_error();
  return append_new_record(conn, log, kind, entity_id, to_json_text(*values));
}

Result<std::string> new_record_text(NewRecordLog& log, std::string_view entity_type, std::string_view entity_id,
                                    std::span<const std::optional<std::string_view>> stored) {
  const EntityKind& kind = known_entity_kind(entity_type);
  if (stored.size() != kind.columns.size())
    return fail("The new " + std::string(entity_type) + " has " + std::to_string(stored.size()) + " values for " +
                std::to_string(kind.columns.size()) + " columns");
  // The text the JSON writer makes of the stored row read back as an object: its keys in
  // ascending byte order, each text as a JSON string, NULL as null.
  if (log.key_order.size() != kind.columns.size()) {
    log.key_order.resize(kind.columns.size());
    for (std::size_t i = 0; i < kind.columns.size(); ++i) log.key_order[i] = i;
    std::sort(log.key_order.begin(), log.key_order.end(), [&](std::size_t a, std::size_t b) {
      return std::string(kind.columns[a]) < std::string(kind.columns[b]);
    });
  }
  std::string text;
  std::size_t size = 2;
  for (std::size_t i = 0; i < stored.size(); ++i)
    size += kind.columns[i].size() + 8 + (stored[i] ? stored[i]->size() : 0);
  text.reserve(size + size / 8);
  text.push_back('{');
  for (std::size_t i : log.key_order) {
    if (text.size() > 1) text.push_back(',');
    append_json_string(text, kind.columns[i]);
    text.push_back(':');
    if (stored[i])
      append_json_string(text, *stored[i]);
    else
      text.append("null");
  }
  text.push_back('}');
  if (auto sendable = check_sendable(kind, entity_id, "INSERT", std::nullopt, text); !sendable)
    return sendable.take_error();
  return text;
}

Status log_new_record_texts(Connection& conn, NewRecordLog& log, std::string_view entity_type,
                            std::string_view entity_id, std::span<const std::optional<std::string_view>> stored) {
  auto text = new_record_text(log, entity_type, entity_id, stored);
  if (!text) return text.take_error();
  return append_new_record(conn, log, known_entity_kind(entity_type), entity_id, *text);
}

Status append_new_records(Connection& conn, NewRecordLog& log, std::string_view entity_type,
                          std::string_view staged_table) {
  const EntityKind& kind = known_entity_kind(entity_type);
  auto inserted = execute(conn,
                          "INSERT INTO sync_oplog (entity_type, entity_id, op_type, changed_fields, field_values, "
                          "device_id) SELECT ?1, id, 'INSERT', NULL, operation, NULL FROM " +
                              std::string(staged_table) + " ORDER BY rowid",
                          kind.word);
  if (!inserted) return inserted.take_error();
  if (*inserted == 0) return {};
  // One statement's rows take consecutive sequences, the last of them the statement's last row.
  const int64_t last = sqlite3_last_insert_rowid(conn.handle());
  if (!log.first_sequence) log.first_sequence = last - *inserted + 1;
  log.last_sequence = last;
  return {};
}

Status finish_new_records(Connection& conn, NewRecordLog& log) {
  const NewRecordLog logged = std::exchange(log, NewRecordLog{});
  if (!logged.first_sequence) return {};
  // In key order, so the rows go into the table as in a sorted bulk insert instead of all over it.
  auto written = execute(conn,
                         "INSERT OR REPLACE INTO sync_field_versions (entity_type, entity_id, column_name, timestamp, "
                         "device_id, sequence_id) SELECT entity_type, entity_id, ?1, timestamp, NULL, sequence_id "
                         "FROM sync_oplog WHERE sequence_id BETWEEN ?2 AND ?3 ORDER BY entity_type, entity_id",
                         kRecordRow, *logged.first_sequence, logged.last_sequence);
  if (!written) return written.take_error();
  return {};
}

Status record_delete(Connection& conn, std::string_view entity_type, std::string_view entity_id,
                     const std::optional<std::string>& workspace_id) {
  std::optional<std::string> values;
  if (workspace_id) values = to_json_text(nlohmann::json{{"workspace_id", *workspace_id}});
  if (auto s = append_operation(conn, entity_type, entity_id, "DELETE", std::nullopt, values, nullptr); !s) return s;
  // Without its tombstone a deleted record could come back with an older operation pulled later.
  if (auto r = execute(conn, "INSERT OR REPLACE INTO sync_tombstones (entity_type, entity_id) VALUES (?1, ?2)",
                       entity_type, entity_id);
      !r)
    return r.take_error();
  return forget_column_versions(conn, entity_type, entity_id);
}

Result<bool> is_tombstoned(Connection& conn, std::string_view entity_type, std::string_view entity_id) {
  auto row = query_optional<int64_t>(conn, "SELECT 1 FROM sync_tombstones WHERE entity_type = ?1 AND entity_id = ?2",
                                     entity_type, entity_id);
  if (!row) return row.take_error();
  return row->has_value();
}

Status ensure_sync_bookkeeping(Connection& conn) {
  // device_id NULL: written on this device (whose id lives in the key database).
  if (auto s = exec_batch(conn, R"sql(
CREATE TABLE IF NOT EXISTS sync_field_versions (
  entity_type TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  column_name TEXT NOT NULL,
  timestamp TEXT NOT NULL,
  device_id TEXT,
  sequence_id INTEGER NOT NULL,
  PRIMARY KEY (entity_type, entity_id, column_name)
) WITHOUT ROWID;
)sql");
      !s)
    return s;
  return ensure_held_ops_table(conn);
}

Result<int64_t> force_resync(Connection& conn) {
  if (auto r = execute(conn, "UPDATE sync_oplog SET synced = 0"); !r) return r.take_error();
  // The push selects by cursor, not by the flag: without this, nothing already pushed goes again.
  if (auto r = execute(conn,
                       "DELETE FROM workspace_sync_state WHERE workspace_id IN "
                       "(SELECT workspace_id || '-pushed' FROM workspace_keys)");
      !r)
    return r.take_error();
  auto count = query_one<int64_t>(conn, "SELECT COUNT(*) FROM sync_oplog");
  if (count && *count > 0) return *count;
  // One savepoint for the whole back-fill (it is many small writes); a table that cannot be read
  // ends it with the database's message and keeps what the earlier tables gave.
  Savepoint sp(conn);
  if (auto begun = sp.begun(); !begun) return begun.take_error();
  auto filled = backfill(conn);
  if (auto released = sp.release(); !released) return released.take_error();
  return filled;
}

namespace {

// The operation of a change-log row as to_wire_op makes it, but for its values.
SyncOp wire_op_without_values(const OplogEntry& row, std::string_view local_device_id) {
  SyncOp op;
  op.entity_type = row.entity_type;
  op.entity_id = row.entity_id;
  op.op_type = row.op_type;
  op.timestamp = row.timestamp;
  op.sequence_id = row.sequence_id;
  if (row.changed_fields) {
    if (auto list = parse_string_list(*row.changed_fields)) op.changed_fields = std::move(*list);
  }
  if (row.device_id) {
    // Another device's change offered again by a back-fill: it keeps that device's id, and a
    // sequence below any that device used, so it never outranks what that device wrote later.
    op.origin_device_id = row.device_id;
    op.sequence_id = 0;
  } else if (!local_device_id.empty())
    op.origin_device_id = std::string(local_device_id);
  return op;
}

}  // namespace

SyncOp to_wire_op(const OplogEntry& row, std::string_view local_device_id) {
  SyncOp op = wire_op_without_values(row, local_device_id);
  if (row.field_values) {
    if (auto values = parse_json(*row.field_values); values && !values->is_null()) op.field_values = std::move(*values);
  }
  return op;
}

Result<std::string> wire_op_text(const OplogEntry& row, std::string_view local_device_id) {
  // The log's values are written by the one writer, so they are nearly always in its form
  // already, and reading them only to write them again is most of the work.
  if (row.field_values && is_written_form(*row.field_values))
    return sync_op_to_json(wire_op_without_values(row, local_device_id), WrittenJson{*row.field_values});
  return sync_op_to_json(to_wire_op(row, local_device_id));
}

Result<std::map<std::string, ColumnVersion>> column_versions(Connection& conn, std::string_view entity_type,
                                                             std::string_view entity_id,
                                                             std::string_view local_device_id) {
  auto rows = query_all<std::tuple<std::string, std::string, std::optional<std::string>, int64_t>>(
      conn,
      "SELECT column_name, timestamp, device_id, sequence_id FROM sync_field_versions "
      "WHERE entity_type = ?1 AND entity_id = ?2",
      entity_type, entity_id);
  if (!rows) return rows.take_error();
  std::map<std::string, ColumnVersion> versions;
  std::optional<ColumnVersion> record;
  for (auto& [column, timestamp, device, sequence] : *rows) {
    ColumnVersion version{timestamp, device.value_or(std::string(local_device_id)), sequence};
    if (column == kRecordRow)
      record = std::move(version);
    else
      versions[column] = std::move(version);
  }
  // Columns without a row of their own were last written by the record's creation.
  if (record) {
    if (auto table = table_for_entity_type(entity_type)) {
      for (auto column : writable_columns(*table))
        if (column != "id") versions.try_emplace(std::string(column), *record);
    }
  }
  return versions;
}

Status note_record_version(Connection& conn, std::string_view entity_type, std::string_view entity_id,
                           const ColumnVersion& version) {
  if (auto r = execute(conn, "DELETE FROM sync_field_versions WHERE entity_type = ?1 AND entity_id = ?2", entity_type,
                       entity_id);
      !r)
    return r.take_error();
  return note_new_record_version(conn, entity_type, entity_id, version);
}

Status note_new_record_version(Connection& conn, std::string_view entity_type, std::string_view entity_id,
                               const ColumnVersion& version) {
  auto r = execute(conn,
                   "INSERT INTO sync_field_versions (entity_type, entity_id, column_name, timestamp, device_id, "
                   "sequence_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                   entity_type, entity_id, kRecordRow, version.timestamp, version.device_id, version.sequence_id);
  if (!r) return r.take_error();
  return {};
}

Status note_column_versions(Connection& conn, std::string_view entity_type, std::string_view entity_id,
                            const std::vector<std::string>& columns, const ColumnVersion& version) {
  for (const auto& column : columns) {
    auto r = execute(conn,
                     "INSERT OR REPLACE INTO sync_field_versions (entity_type, entity_id, column_name, timestamp, "
                     "device_id, sequence_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                     entity_type, entity_id, column, version.timestamp, version.device_id, version.sequence_id);
    if (!r) return r.take_error();
  }
  return {};
}

Status forget_column_versions(Connection& conn, std::string_view entity_type, std::string_view entity_id) {
  auto forgotten = execute(conn, "DELETE FROM sync_field_versions WHERE entity_type = ?1 AND entity_id = ?2",
                           entity_type, entity_id);
  if (!forgotten) return forgotten.take_error();
  return {};
}

}  // namespace dorvane
