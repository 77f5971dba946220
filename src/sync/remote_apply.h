// The apply of a pulled operation from another device. A pulled operation is input from other
// people's devices, so it may write only known columns of its own table, only the row its
// entity_id names, and only rows of the workspace whose key opened it; anything else is refused
// with a text that shows no field value.
//
// Conflict rule, per column: a column takes the incoming value only when the operation's version
// (timestamp, origin device, sequence) is above the version of the column's last write here, or,
// for a column without a recorded version, when the timestamp sorts after the row's updated_at (a
// table without updated_at takes it). A delete always wins and leaves a tombstone that keeps later
// inserts of the record out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "platform/result.h"
#include "records/sync_records.h"

namespace dorvane {

enum class ApplyOutcome {
  applied,  // the database changed
  skipped,  // nothing to do: older than what is here, already there, deleted here, no such row
};

struct ApplyContext {
  std::string workspace_id;      // the workspace whose key opened the operation
  std::string local_device_id;   // this device: its own writes are versioned under this id
  std::string sender_device_id;  // the device the relay says pushed it; used when the op names no origin
};

// Applies one operation on the main connection, which the caller has locked and which must not be
// inside a transaction (foreign-key enforcement cannot be switched there). Each operation lands
// whole or not at all. Inserts and updates run with foreign keys off (a record may name a user this
// device has never seen); a delete runs with them on, so it cascades like a local delete.
// Errors (unknown word, refused, failed statement) leave the database as it was.
Result<ApplyOutcome> apply_remote_op(Connection& conn, const SyncOp& op, const ApplyContext& context);

// The same for a run of pulled operations, in order, with one answer each. Inserts and updates
// that follow each other share one transaction (a commit per operation would cost a disk sync
// each); each operation still lands whole or not at all.
std::vector<Result<ApplyOutcome>> apply_remote_ops(Connection& conn, const std::vector<SyncOp>& ops,
                                                   const ApplyContext& context);

}  // namespace dorvane
