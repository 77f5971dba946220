// The local change log: every create, update and delete of a synchronised record appends one
// operation right after its own write, on the same locked connection and inside its transaction.
// An append that fails answers its error, and the write fails with it: a change that is kept is
// always in the log, so it always reaches the other devices.
//
// Beside the log, each column of each record keeps the version of its last write: the operation's
// time, the device that made it and that device's sequence number. Times have one-second
// resolution, so the version, compared as (time, device, sequence), is what lets a later change of
// the same device win and breaks a tie between devices the same way on every device. It is local
// bookkeeping only; what travels is the ordinary change record.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "platform/result.h"
#include "records/sync_records.h"

namespace dorvane {

// What a local write does to its record.
enum class WriteOp { create, update, remove };

// A record as stored: its synchronised columns (the catalogue's) as they travel, and the workspace
// it belongs to (its own column, or its parent's for a child row; absent when it has none).
struct StoredRecord {
  nlohmann::json values;
  std::optional<std::string> workspace;
};

// The stored record of a kind, or nothing when there is no such record.
Result<std::optional<StoredRecord>> stored_record(Connection& conn, std::string_view entity_type,
                                                  std::string_view entity_id);

// The one writer of the change log for a local write, called on the write's connection inside its
// transaction. The operation is made from the row as stored now, through the entity catalogue,
// never from values a command typed:
//   create  an INSERT with every synchronised column of the stored row;
//   update  an UPDATE with the columns whose stored values differ from `before` (a move names its
//           own columns instead, changed or not), then the keys a receiver routes it by: id,
//           updated_at and workspace_id where the kind has them; a write that changed nothing
//           logs nothing, one that changed only updated_at sends just that;
//   remove  a DELETE and a tombstone under the workspace `before` names. It is called once the row
//           is gone, with the record as stored before: a kind with its own workspace column
//           falls back to "default", a child row goes under its parent's workspace.
// An operation that, sealed, would be larger than the push sends (sync_limits().operation_bytes)
// is refused with an error naming the limit, so no write is kept that could never travel.
Status log_stored_row(Connection& conn, std::string_view entity_type, std::string_view entity_id, WriteOp op,
                      const std::optional<StoredRecord>& before = std::nullopt,
                      const std::optional<std::vector<std::string>>& columns = std::nullopt);

// One INSERT or UPDATE operation. changed_fields: the columns an UPDATE changed (absent for an
// INSERT); field_values: column → value, an UPDATE's changed columns with the keys it is routed
// by (written with its keys in ascending order). Every key but id gets this operation's version.
Status record_change(Connection& conn, std::string_view entity_type, std::string_view entity_id,
                     std::string_view op_type, const std::optional<std::vector<std::string>>& changed_fields,
                     const nlohmann::json& field_values);

// The creations of many records made under ids made just now (new_uuid) inside one transaction
// the caller holds, as an import writes them. log_new_record logs a stored row exactly as
// log_stored_row logs its creation: the same operation, refused alike when it could never be
// pushed, with nothing written then. Only the bookkeeping is done in bulk: the operation is a
// single statement, so it needs no savepoint around it, and since no version of a new id can exist
// yet, the records' version rows are written together by finish_new_records, which must run before
// the transaction commits (a transaction that does not commit takes the operations with it).
struct NewRecordLog {
  std::optional<int64_t> first_sequence;  // the log rows written since the last finish
  int64_t last_sequence = 0;
  std::vector<std::size_t> key_order;  // the kind's columns in the order an operation writes them
};
Status log_new_record(Connection& conn, NewRecordLog& log, std::string_view entity_type, std::string_view entity_id);
// The same for a record whose stored row the caller knows without reading it back: `stored` holds
// each synchronised column of the kind (EntityKind::columns, in that order) as the row stores it, a
// text or NULL. It is for a caller that wrote every such column itself as a text into a column that
// keeps texts as they are, with nothing else (a trigger, a default) changing the row, so the
// operation is the very one log_new_record reads from that row.
Status log_new_record_texts(Connection& conn, NewRecordLog& log, std::string_view entity_type,
                            std::string_view entity_id, std::span<const std::optional<std::string_view>> stored);
Status finish_new_records(Connection& conn, NewRecordLog& log);
// The same in two steps, for a caller that writes many creations with one statement: the text of
// the operation log_new_record_texts would append (refused alike when it could never be pushed),
// and then the appending of every operation held in `staged_table` (a table of the caller's,
// named by the program, never by outside input), one per row in row order, from its columns `id`
// (the record's id) and `operation` (that text).
Result<std::string> new_record_text(NewRecordLog& log, std::string_view entity_type, std::string_view entity_id,
                                    std::span<const std::optional<std::string_view>> stored);
Status append_new_records(Connection& conn, NewRecordLog& log, std::string_view entity_type,
                          std::string_view staged_table);

// One DELETE operation and a tombstone. The workspace is taken before the row is deleted, so the
// push can still tell which workspace the delete belongs to; it travels as the operation's
// field_values {"workspace_id": …}.
Status record_delete(Connection& conn, std::string_view entity_type, std::string_view entity_id,
                     const std::optional<std::string>& workspace_id);

// True when the record was deleted here or by a pulled operation. A failing read is the
// database's message, never "not deleted": a deleted record read as present would come back.
Result<bool> is_tombstoned(Connection& conn, std::string_view entity_type, std::string_view entity_id);

// Creates the version bookkeeping table and the table of held pulled operations (held_ops.h) when
// missing; run once at start-up.
Status ensure_sync_bookkeeping(Connection& conn);

// Marks every logged operation unsynced again and resets the push cursors so the whole log is
// pushed again; on an empty log, writes an INSERT operation for every row of the synchronised
// tables. Answers the number of operations now unsynced, or of rows back-filled.
Result<int64_t> force_resync(Connection& conn);

// The change record of one log row. A row written here carries no device id; it goes out under
// local_device_id so every receiver orders it the same way.
SyncOp to_wire_op(const OplogEntry& row, std::string_view local_device_id);
// That record as the push seals it: the text sync_op_to_json writes of it.
Result<std::string> wire_op_text(const OplogEntry& row, std::string_view local_device_id);

// --- column versions ---------------------------------------------------------------------------

struct ColumnVersion {
  std::string timestamp;
  std::string device_id;
  int64_t sequence_id = 0;
  // Byte order on the time text, then the device id, then the sequence.
  auto operator<=>(const ColumnVersion&) const = default;
};

// The stored versions of a record's columns, each column without a row of its own at the version
// of the record's creation; this device's own writes are reported under local_device_id.
Result<std::map<std::string, ColumnVersion>> column_versions(Connection& conn, std::string_view entity_type,
                                                             std::string_view entity_id,
                                                             std::string_view local_device_id);

// Records that the whole record was just created with the given version: one row that every
// column without a row of its own takes, in place of any versions the record had.
Status note_record_version(Connection& conn, std::string_view entity_type, std::string_view entity_id,
                           const ColumnVersion& version);

// The same for a record known to have no version rows yet (none is looked for or removed).
Status note_new_record_version(Connection& conn, std::string_view entity_type, std::string_view entity_id,
                               const ColumnVersion& version);

// Records that these columns were last written by the given version.
Status note_column_versions(Connection& conn, std::string_view entity_type, std::string_view entity_id,
                            const std::vector<std::string>& columns, const ColumnVersion& version);

// Forgets a deleted record's versions.
Status forget_column_versions(Connection& conn, std::string_view entity_type, std::string_view entity_id);

}  // namespace dorvane
