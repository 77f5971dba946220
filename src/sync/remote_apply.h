// The apply of a pulled operation from another device. A pulled operation is input from other
// people's devices, so it may write only known columns of its own table, only the row its
// entity_id names, and only rows of the workspace whose key opened it; anything else is refused
// with a text that shows no field value.
//
// Each value must fit its column (a text for a text, an integer within the 32-bit range the
// records read, 0 or 1 for a flag, a finite number for a real), and the operation's time must be a
// real "YYYY-MM-DD HH:MM:SS" before the year 9999; an operation that fails either is refused, so
// no device stores what its lists cannot read. Nothing here reads this device's clock: whether an
// operation is applied, held or refused depends only on the operation and on what the workspace's
// devices have sent, so every device ends with the same values whatever its clock. A time stamped
// ahead of its real time (a clock running days ahead) is taken like any other; a device that then
// edits the record steps its own time past it (see change_tracker.h), so the edit made after it
// wins on every device. A stored version whose time is not sound (written before these checks)
// ranks below every sound one.
//
// A child whose parent is not here yet (the pull orders by time, and the child's device may have
// a lower id or a clock running behind) is held, not refused: it waits in sync_held_ops, with the
// record it needs (held_ops.h), until that record arrives (then apply_held_ops takes it) or is known
// deleted (then it is refused with "parent record was deleted"). An update of a record that is not here
// waits for it the same way (behind its held insert, or for an insert still to come), unless the
// record is known gone here; held updates of one record go oldest first. A reference to a record
// deleted here is cleared as its ON DELETE SET NULL rule says, whichever of the delete and the
// reference arrived first.
//
// Conflict rule, per column: a column takes the incoming value only when the operation's version
// (timestamp, origin device, sequence) is above the version of the column's last write here, or,
// for a column without a recorded version, when the timestamp sorts after the row's updated_at (a
// table without updated_at takes it). A delete always wins and leaves a tombstone that keeps later
// inserts of the record out.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "db/connection.h"
#include "platform/result.h"
#include "records/sync_records.h"

namespace dorvane {

enum class ApplyOutcome {
  applied,  // the database changed
  skipped,  // nothing to do: older than what is here, already there, deleted here, no such row
  held,     // a record it needs is not here yet: kept in the held queue (held_ops.h) and taken again once it is
};

// The search rows that have no record, by kind word, as a pull that creates many records (a first
// pull) finds them: each kind's once, at the first stretch that creates records of it. A record
// that comes under one of those ids has its stale row removed. Every other id a stretch creates
// needs no look-up of its own in the full-text index, which cost more per record the more rows the
// index held (at a million contacts, more than the records' own inserts). No write of this program
// leaves a search row without its record, so the ids found stay the only stale ones for the pull.
struct SearchOrphans {
  std::map<std::string, std::unordered_set<std::string>, std::less<>> ids_by_kind;
};

struct ApplyContext {
  std::string workspace_id;                 // the workspace whose key opened the operation
  std::string local_device_id;              // this device: its own writes are versioned under this id
  std::string sender_device_id;             // the device the relay says pushed it; used when the op names no origin
  SearchOrphans* search_orphans = nullptr;  // a first pull's; without it, each stretch looks its created ids up
};

// Applies one operation on the main connection, which the caller has locked and which must not be
// inside a transaction (foreign-key enforcement cannot be switched there). Each operation lands
// whole or not at all. Inserts and updates run with foreign keys off (a record may name a user this
// device has never seen); a delete runs with them on, so it cascades like a local delete.
// Errors (unknown word, refused, failed statement) leave the database as it was.
Result<ApplyOutcome> apply_remote_op(Connection& conn, const SyncOp& op, const ApplyContext& context);

// An apply error is the operation's own when it could never land as it is, on any device: refused
// by the checks, an unknown word, values missing, or a rule of the schema its values break. Such
// an operation is reported once and passed. Every other error is this device's: a read or a write
// of its database failed, so the operation is sound, and it goes again at the next run.
bool failed_on_this_device(const std::string& error);

// The routes of a run through the apply. They give the same database for the same operations
// (the apply fuzz target holds them to it); only their cost differs.
enum class ApplyRoute {
  stretches,          // inserts and updates that follow each other in one transaction, no savepoints
                      // (a commit per operation would cost a disk sync each); the next route when an
                      // operation fails after writing part of itself, which only a savepoint undoes
  guarded_stretches,  // the same transactions with a savepoint around each operation
  one_at_a_time,      // apply_remote_op for each operation
};

// The same for a run of pulled operations, in order, with one answer each, up to the first
// failure of this device: the run stops there, so that the operation and everything after it go
// again at the next run. Each operation lands whole or not at all.
struct AppliedRun {
  // One per operation from the first, up to and with the one that failed on this device.
  std::vector<Result<ApplyOutcome>> outcomes;
  // This device's failure that stopped the run (the last outcome's error); the operations after
  // it were not tried.
  Status failure;
  // Set when foreign-key enforcement could not be turned back on after a stretch of inserts and
  // updates (failure says it too): nothing more may go through the connection.
  Status foreign_keys;
};
AppliedRun apply_remote_ops(Connection& conn, const std::vector<SyncOp>& ops, const ApplyContext& context,
                            ApplyRoute route = ApplyRoute::stretches);

// One held operation taken again, with its answer (never held: one still waiting is not listed).
struct HeldOutcome {
  SyncOp op;
  Result<ApplyOutcome> outcome;
};

// Takes again every held operation of the context's workspace whose needed record has arrived
// or is known deleted, oldest version first, until none is left that could go; each under the
// sender it arrived from. Same conditions on the connection as apply_remote_op.
std::vector<HeldOutcome> apply_held_ops(Connection& conn, const ApplyContext& context);

// True for a time in the form "YYYY-MM-DD HH:MM:SS" that names a real moment before the year 9999.
bool sound_operation_time(std::string_view timestamp);

}  // namespace dorvane
