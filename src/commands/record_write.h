// The one road for a write of a synchronised record (contact, company, deal, task, note, calendar
// event, invoice, product, team member). Under the database lock and inside one transaction it
// runs the command's own row write, then writes the activity row, the search row and the
// change-log operation, and reads the record back. Every one of them lands or the whole write
// fails and is rolled back: a kept record always has its feed row, its search row and its
// operation, so it always reaches the other devices.
//
// The operation is made from the stored row by the change log's one writer (log_stored_row in
// sync/change_tracker.h): a create carries every synchronised column, an update only the columns
// whose stored values the write changed (the row is read before and after it, inside the same
// transaction) with the keys a receiver routes it by, so two devices editing different fields of
// one record both keep their edit. An update that changes nothing writes no operation. A move (a
// pipeline or board step) names its own columns instead, changed or not.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/under_lock.h"
#include "db/connection.h"
#include "platform/result.h"
#include "sync/change_tracker.h"

namespace dorvane {

// The record a write is about: its kind's entity type word, its id and what happens to it.
struct RecordWrite {
  std::string_view entity;
  std::string id;
  WriteOp op;
};

// The feed row of a write; details, when given, are written as JSON text.
struct ActivityEntry {
  std::string action;
  std::string name;
  std::string user_id;
  std::optional<nlohmann::json> details = std::nullopt;
};

// What the command's own row write answers the road.
struct RowWrite {
  // false: the id named no record and nothing was written, so nothing else is either.
  bool written = true;
  std::optional<ActivityEntry> activity = std::nullopt;
  // A move's own columns; absent for an edit, whose columns are found by comparing the stored row.
  std::optional<std::vector<std::string>> columns = std::nullopt;
  // Rows written after the record's own operation, so each device learns of the record before
  // them (an invoice's items); their operations fail the write like the record's own.
  std::function<Status(Connection&)> children = nullptr;
};

// What the road writes after the row: activity, search row and change-log operation. before is
// the record as stored before the write (updates and deletes).
Status finish_record_write(Connection& conn, const RecordWrite& write, const std::optional<StoredRecord>& before,
                           const RowWrite& row);

// Deletes one synchronised row that a write removes beside its own record (a subtask, a child row,
// an invoice line, a list's statuses), with its search row and its DELETE operation: the record is
// read first, so a child row's delete goes under its parent's workspace. An id that names no row
// changes nothing.
Status delete_logged_row(Connection& conn, std::string_view entity, std::string_view id);

// The road itself: write_row(conn) -> Result<RowWrite>, read_back(conn) -> the command's answer.
template <class Write, class ReadBack>
auto write_record(const DbState& db, const RecordWrite& write, Write&& write_row, ReadBack&& read_back)
    -> decltype(read_back(std::declval<Connection&>())) {
  using Answer = decltype(read_back(std::declval<Connection&>()));
  return locked_write(db, [&](Connection& conn) -> Answer {
    std::optional<StoredRecord> before;
    if (write.op != WriteOp::create) {
      auto stored = stored_record(conn, write.entity, write.id);
      if (!stored) return stored.take_error();
      before = std::move(*stored);
    }
    auto row = write_row(conn);
    if (!row) return row.take_error();
    if (row->written) {
      if (auto finished = finish_record_write(conn, write, before, *row); !finished) return finished.take_error();
      if (row->children) {
        if (auto written = row->children(conn); !written) return written.take_error();
      }
    }
    return read_back(conn);
  });
}

}  // namespace dorvane
