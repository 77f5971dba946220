// CSV and TSV files: the preview of a picked file and its import as contacts or companies.
//
// Only files the user picked in the open dialog during this run can be read, and only regular
// files: a page cannot make the program read any path it likes.
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <limits>

#include "commands/contact_common.h"
#include "commands/dispatcher.h"
#include "db/side_records.h"
#include "db/statement.h"
#include "platform/data_dir.h"
#include "records/contact_records.h"
#include "records/csv_reader.h"
#include "sync/change_tracker.h"
#include "sync/entity_catalog.h"

namespace dorvane {

namespace {

constexpr std::size_t kSampleRows = 10;
// Records written per transaction. In WAL mode every commit writes again each index page the
// batch touched, and random ids touch nearly all of them: a file's records go in one transaction,
// like a plain bulk insert. A failure that ends it is still reported for every record it took.
constexpr std::size_t kBatchSize = std::numeric_limits<std::size_t>::max();
// Page cache of the connection while an import runs (KiB, SQLite's negative form): the inserts
// land all over the indexes (random ids, the full-text index), which the default 2 MiB cache
// turns into a read from the file for nearly every row.
constexpr int64_t kImportCacheKib = 256 * 1024;
// Temporary storage in memory (SQLite's 2) while an import runs. Every statement of the import
// that opens a savepoint of its own keeps the pages it changes in a sub-journal until it ends; once
// one of them outgrows the small in-memory part (a full-text flush does), the sub-journal becomes
// a file for the rest of the transaction, and each record then costs some twenty writes to it.
// The connection keeps no temporary tables, which changing this setting would drop.
constexpr int64_t kImportTempStore = 2;

Result<CsvReader> open_picked_file(const std::string& path) {
  if (!was_chosen_file(path)) return fail("Failed to open file: only a file picked in the open dialog can be read");
  auto reader = CsvReader::open(path, detect_csv_delimiter(path));
  if (!reader) return fail("Failed to open file: " + reader.error());
  return reader;
}

// What a refusal of a file with damaged UTF-8 text adds: how to save it so that it reads. (A file
// in another encoding is read as what it is; see the reader.)
std::string with_utf8_advice(std::string message) {
  if (message.find("invalid utf-8: ") != std::string::npos)
    message +=
        ". The file is not valid UTF-8 text: save it again as UTF-8 (in Excel: Save As, \"CSV UTF-8\"; in "
        "a text editor: Save As, encoding UTF-8) and pick it again.";
  return message;
}

Result<CsvPreview> csv_preview(std::string file_path) {
  auto reader = open_picked_file(file_path);
  if (!reader) return reader.take_error();
  CsvPreview preview;
  auto headers = reader->headers();
  if (!headers) return fail(with_utf8_advice("Failed to read headers: " + headers.error()));
  preview.headers = std::move(*headers);
  std::vector<std::string> fields;
  for (;;) {
    auto more = reader->next(fields);
    if (!more)
      return fail(with_utf8_advice(
          fill("CSV parse error at row {}: {}", {std::to_string(preview.total_rows + 1), more.error()})));
    if (!*more) break;
    ++preview.total_rows;
    if (preview.sample_rows.size() < kSampleRows) preview.sample_rows.push_back(fields);
  }
  return preview;
}

// What an import can create: the table, the fields it must have and every field it accepts (its
// columns the user enters, in statement order). Its search row follows the catalogue's rule.
struct ImportTarget {
  std::string_view entity_type;
  std::string_view table;
  std::vector<std::string_view> required;
  std::vector<std::string_view> accepted;
};

const ImportTarget* import_target(std::string_view entity_type) {
  static const ImportTarget kTargets[] = {
      {"contact",
       "contacts",
       {"first_name", "last_name"},
       {"first_name", "last_name", "email", "phone", "job_title", "city"}},
      {"company",
       "companies",
       {"name"},
       {"name", "domain", "industry", "size", "address", "city", "website", "description", "manager_contact_id"}},
  };
  for (const auto& target : kTargets)
    if (target.entity_type == entity_type) return &target;
  return nullptr;
}

// The columns an imported row names: every accepted one (NULL for those the record leaves out,
// which is their column default), so one prepared statement serves every record.
std::string import_columns(const ImportTarget& target) {
  std::string columns = "id, created_by, created_at, updated_at, workspace_id";
  for (auto field : target.accepted) columns.append(", ").append(field);
  return columns;
}

// The insert of one record into `table` (the target's table or the staging table): ?1 the id, ?2
// the user, ?3 the time, ?4 the workspace, then the accepted fields in order.
std::string insert_sql(const ImportTarget& target, std::string_view table) {
  std::string values = "?1, ?2, ?3, ?3, ?4";
  for (std::size_t index = 5; index < 5 + target.accepted.size(); ++index)
    values.append(", ?").append(std::to_string(index));
  return fill("INSERT INTO {} ({}) VALUES ({})", {table, import_columns(target), values});
}

// Where records wait to be written together: a temporary table of the import's columns, kept in
// memory (the import's temporary storage), without types, so each value stays the text bound.
constexpr std::string_view kStagingTable = "temp.import_rows";

// The staging of one record: the columns of insert_sql, then its change-log operation, its feed
// row's id and its name.
std::string stage_insert_sql(const ImportTarget& target) {
  std::string values = "?1, ?2, ?3, ?3, ?4";
  const std::size_t last = 5 + target.accepted.size() + 3;
  for (std::size_t index = 5; index < last; ++index) values.append(", ?").append(std::to_string(index));
  return fill("INSERT INTO {} ({}, operation, activity_id, entity_name) VALUES ({})",
              {kStagingTable, import_columns(target), values});
}

// Drops the staging table when the import ends, before the connection's temporary storage setting
// is given back (which would drop it anyway, and any other temporary table with it).
struct StagingTable {
  Connection& conn;
  bool made = false;
  ~StagingTable() {
    if (made) (void)exec_batch(conn, "DROP TABLE IF EXISTS " + std::string(kStagingTable));
  }
};

// Where the import takes the stored value of each synchronised column of its kind (the
// catalogue's columns, in order): one of the values every record gets, or an accepted field
// (its index in ImportTarget::accepted).
enum class Source { id, user, now, workspace, field };
struct ColumnSource {
  Source source = Source::field;
  std::size_t field = 0;
};

// Whether a trigger (of the database or of this connection) fires on writes to the table.
Result<bool> has_triggers(Connection& conn, std::string_view table) {
  auto triggers = query_one<int64_t>(conn,
                                     "SELECT (SELECT COUNT(*) FROM sqlite_schema WHERE type = 'trigger' AND tbl_name "
                                     "= ?1) + (SELECT COUNT(*) FROM sqlite_temp_schema WHERE type = 'trigger' AND "
                                     "tbl_name = ?1)",
                                     table);
  if (!triggers) return triggers.take_error();
  return *triggers > 0;
}

// The sources of the kind's synchronised columns when the import's insert stores exactly what it
// binds in every one of them, so that its change-log operation can be made from those values
// without reading the row back: each column is one the insert names, declared TEXT (which keeps a
// bound text as it is), and no trigger can change the row. Otherwise nothing, and each operation
// is made from the row read back.
Result<std::optional<std::vector<ColumnSource>>> stored_as_bound(Connection& conn, const ImportTarget& target) {
  using Sources = std::optional<std::vector<ColumnSource>>;
  const EntityKind& kind = known_entity_kind(target.entity_type);
  auto declared = query_all<std::tuple<std::string, std::string>>(
      conn, "SELECT name, upper(type) FROM pragma_table_info(?1)", target.table);
  if (!declared) return declared.take_error();
  auto triggers = has_triggers(conn, target.table);
  if (!triggers) return triggers.take_error();
  if (*triggers) return Sources();
  std::vector<ColumnSource> sources;
  for (auto column : kind.columns) {
    const bool text = std::any_of(declared->begin(), declared->end(), [&](const auto& row) {
      return std::get<0>(row) == column && std::get<1>(row) == "TEXT";
    });
    if (!text) return Sources();
    if (column == "id")
      sources.push_back({Source::id});
    else if (column == "created_by")
      sources.push_back({Source::user});
    else if (column == "created_at" || column == "updated_at")
      sources.push_back({Source::now});
    else if (column == "workspace_id")
      sources.push_back({Source::workspace});
    else if (auto at = std::find(target.accepted.begin(), target.accepted.end(), column); at != target.accepted.end())
      sources.push_back({Source::field, static_cast<std::size_t>(at - target.accepted.begin())});
    else
      return Sources();
  }
  return Sources(std::move(sources));
}

// Unicode white space (the White_Space property) in UTF-8. None of these is the tail of another
// character: each starts with an ASCII or a lead byte.
constexpr std::string_view kWhiteSpace[] = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80"};

std::size_t leading_space(std::string_view text) {
  for (auto space : kWhiteSpace)
    if (text.starts_with(space)) return space.size();
  return 0;
}
std::size_t trailing_space(std::string_view text) {
  for (auto space : kWhiteSpace)
    if (text.ends_with(space)) return space.size();
  return 0;
}

// The value without white space at either end.
std::string_view trim_space(std::string_view text) {
  while (std::size_t n = leading_space(text)) text.remove_prefix(n);
  while (std::size_t n = trailing_space(text)) text.remove_suffix(n);
  return text;
}

// A contact's fields that may hold several values, each with the child table that lists them: every
// column mapped to the field gives a value, and so does each part of a cell that holds several
// (Google's exports join them with " ::: "). The first value is the contact's own; a contact with
// more than one also gets every value as a child row, the first one primary, so the contact
// screens list them all.
struct ListField {
  std::string_view field;
  std::string_view child_kind;
  std::string_view insert_sql;  // ?1 id, ?2 contact, ?3 value, ?4 is_primary, ?5 time, ?6 a phone's dial code
};
constexpr ListField kContactListFields[] = {
    {"email", "contact_email",
     "INSERT INTO contact_emails (id, contact_id, email, is_primary, created_at, updated_at) "
     "VALUES (?1, ?2, ?3, ?4, ?5, ?5)"},
    {"phone", "contact_phone",
     "INSERT INTO contact_phones (id, contact_id, phone_number, is_primary, created_at, updated_at, country_code) "
     "VALUES (?1, ?2, ?3, ?4, ?5, ?5, ?6)"},
};
// Google writes " ::: "; the blanks around it go with the trimming of each part.
constexpr std::string_view kValueSeparator = ":::";

// The dial code of a number written in the international form with a blank after it ("+49 151 …"),
// and the rest of the number; a number without one keeps the child table's default dial code.
std::pair<std::optional<std::string_view>, std::string_view> split_dial_code(std::string_view number) {
  if (!number.starts_with('+')) return {std::nullopt, number};
  std::size_t digits = 1;
  while (digits < number.size() && number[digits] >= '0' && number[digits] <= '9') ++digits;
  if (digits < 2 || digits > 4 || digits == number.size() || number[digits] != ' ') return {std::nullopt, number};
  return {number.substr(0, digits), trim_space(number.substr(digits))};
}

// The records of one transaction, in file order: each either written (no message) or skipped.
struct BatchEntry {
  uint64_t row = 0;
  std::optional<std::string> error;
};

Result<CsvImportResult> csv_import(DbState db, std::string file_path, std::string entity_type,
                                   std::vector<CsvColumnMapping> mappings, std::string user_id,
                                   std::optional<std::string> workspace_id) {
  auto guard = lock_db(db);
  if (!guard) return guard.take_error();
  Connection& conn = guard->conn();
  const std::string now = now_timestamp();
  const std::string workspace = workspace_id.value_or("default");

  auto reader = open_picked_file(file_path);
  if (!reader) return reader.take_error();
  const ImportTarget* target = import_target(entity_type);
  if (target == nullptr) return fail("Unsupported entity type: " + entity_type);
  for (auto field : target->required) {
    bool mapped = false;
    for (const auto& m : mappings) mapped = mapped || m.crm_field == field;
    if (!mapped) return fail(fill("Required field '{}' is not mapped", {field}));
  }
  const std::string sql = insert_sql(*target, target->table);
  auto sources = stored_as_bound(conn, *target);
  if (!sources) return sources.take_error();
  auto user_known = query_one<int64_t>(conn, "SELECT count(*) FROM users WHERE id = ?1", user_id);
  if (!user_known) return user_known.take_error();
  // The records go into their table together, as in a set-based copy: each is staged as it is
  // read, with its change-log operation and feed row, and the staged rows are written with one
  // statement per table. Written one per record, the inserts cost about half again what the same
  // rows cost copied by one statement, and the operations four times. Staging serves where a
  // record's row stores exactly what is bound (no trigger, text columns: see stored_as_bound) and
  // its creator exists, so the one statement fails only as the transaction would; should it fail
  // all the same, the staged rows are written one by one and a row that fails is refused by itself.
  // A record with child rows is written at once (they point to it), after those staged before it.
  const bool staging_possible = sources->has_value() && *user_known > 0;
  const std::string stage_sql = stage_insert_sql(*target);
  const std::string copy_columns = import_columns(*target);
  const std::string copy_sql = fill("INSERT INTO {} ({}) SELECT {} FROM {} ORDER BY rowid",
                                    {target->table, copy_columns, copy_columns, kStagingTable});
  const std::string copy_one_sql = fill("INSERT INTO {} ({}) SELECT {} FROM {} WHERE rowid = ?1",
                                        {target->table, copy_columns, copy_columns, kStagingTable});
  // The feed rows of a transaction's records go in after its last record, the table written
  // whole. A feed row can then fail only as the whole transaction would (a write that ends it),
  // which takes the same records with it; with a trigger on the feed, which may refuse one row
  // or end the transaction at any row, each record writes its own straight after it.
  auto feed_triggers = has_triggers(conn, "activities");
  if (!feed_triggers) return feed_triggers.take_error();
  const bool feed_later = !*feed_triggers;
  // Staged feed rows go in together, so a trigger on the feed asks for records written one by one.
  const bool staging = staging_possible && feed_later;

  // The import's own connection settings; the connection gets its former ones back afterwards.
  const ScopedSetting cache_size(conn, "cache_size", -kImportCacheKib);
  const ScopedSetting temp_store(conn, "temp_store", kImportTempStore);
  StagingTable staging_table{conn};
  if (staging) {
    if (auto made = exec_batch(conn, fill("DROP TABLE IF EXISTS {}; CREATE TABLE {} ({}, operation, activity_id, "
                                          "entity_name)",
                                          {kStagingTable, kStagingTable, copy_columns}));
        !made)
      return made.take_error();
    staging_table.made = true;
  }

  CsvImportResult result;
  std::vector<BatchEntry> batch;
  std::optional<Transaction> tx;

  // A failure that ends the transaction itself (disk full, I/O) takes the batch with it; nothing
  // more may run outside it.
  auto transaction_lost = [&] { return sqlite3_get_autocommit(conn.handle()) != 0; };
  // The records of the open transaction whose search rows are still to be written. The full-text
  // index writes out the rows it holds at every savepoint, a statement's own among them (each
  // record's insert opens one for its foreign keys): written after the last record, the search
  // rows go into the index in large pieces, as in a bulk insert, instead of one piece per record.
  std::vector<int64_t> unsearched;  // their row ids
  // The records of the open transaction whose feed rows are still to be written: id and name.
  std::vector<std::pair<std::string, std::string>> unlogged;
  // The change log of the open transaction's records, whose version rows are written with them.
  NewRecordLog change_log;
  // The staged records not yet in their table, in file order: their batch entry and staging row.
  struct Staged {
    std::size_t entry;
    int64_t staging_row;
  };
  std::vector<Staged> staged;

  // Writes the staged records into their table with their change-log operations and feed rows, and
  // takes their search row ids, each in file order after those of the records written before them
  // (so the feed rows of records written at once go first). A record the table refuses by itself
  // is refused alone and leaves the staging table before its side rows are written.
  auto write_staged = [&]() -> Status {
    if (!unlogged.empty()) {
      if (auto logged = log_activities(conn, "imported", entity_type, unlogged, Json("CSV import"), user_id,
                                       std::nullopt);
          !logged)
        return logged;
      unlogged.clear();
    }
    if (staged.empty()) return {};
    auto last = query_one<int64_t>(conn, "SELECT COALESCE(max(rowid), 0) FROM " + std::string(target->table));
    if (!last) return last.take_error();
    if (auto copied = execute(conn, copy_sql); !copied) {
      if (transaction_lost()) return copied.take_error();
      for (const auto& record : staged) {
        auto one = execute(conn, copy_one_sql, record.staging_row);
        if (one) continue;
        if (transaction_lost()) return one.take_error();
        BatchEntry& entry = batch[record.entry];
        entry.error = fill("Row {}: insert error: {}", {std::to_string(entry.row), one.error()});
        if (auto out = execute(conn, "DELETE FROM " + std::string(kStagingTable) + " WHERE rowid = ?1",
                               record.staging_row);
            !out)
          return out.take_error();
      }
    }
    staged.clear();
    auto rows = query_all<int64_t>(
        conn, "SELECT rowid FROM " + std::string(target->table) + " WHERE rowid > ?1 ORDER BY rowid", *last);
    if (!rows) return rows.take_error();
    unsearched.insert(unsearched.end(), rows->begin(), rows->end());
    if (auto logged = append_new_records(conn, change_log, entity_type, kStagingTable); !logged) return logged;
    if (auto fed = log_staged_activities(conn, "imported", entity_type, kStagingTable, Json("CSV import"), user_id,
                                         std::nullopt);
        !fed)
      return fed;
    return exec_batch(conn, "DELETE FROM " + std::string(kStagingTable));
  };

  auto log_import_activity = [&](const std::string& id, const std::string& name) {
    return log_activity(conn, "imported", entity_type, id, name, Json("CSV import"), user_id, std::nullopt);
  };
  // Writes the batch's feed, version and search rows and commits the open transaction; when it cannot
  // be committed its records were not stored.
  auto settle = [&](const std::optional<std::string>& lost) {
    std::optional<std::string> failure = lost;
    if (tx && !failure) {
      if (auto written = write_staged(); !written) failure = written.error();
    }
    staged.clear();
    if (tx && !failure) {
      if (auto logged = log_activities(conn, "imported", entity_type, unlogged, Json("CSV import"), user_id,
                                       std::nullopt);
          !logged)
        failure = logged.error();
    }
    unlogged.clear();
    if (tx && !failure) {
      if (auto finished = finish_new_records(conn, change_log); !finished) failure = finished.error();
    }
    change_log = NewRecordLog{};
    if (tx && !failure) {
      if (auto searched = add_new_search_rows(conn, entity_type, unsearched); !searched) failure = searched.error();
    }
    unsearched.clear();
    if (tx && !failure) {
      if (auto committed = tx->commit(); !committed) failure = committed.error();
    }
    tx.reset();
    for (auto& entry : batch) {
      if (!entry.error && failure)
        entry.error = fill("Row {}: insert error: {}", {std::to_string(entry.row), *failure});
      if (entry.error) {
        ++result.skipped;
        result.errors.push_back(std::move(*entry.error));
      } else {
        ++result.imported;
      }
    }
    batch.clear();
  };

  std::vector<std::string> fields;
  std::vector<std::pair<std::string_view, std::string>> kept;  // field name, trimmed value
  std::vector<const std::string*> values;                      // each accepted field's value, if any
  std::vector<std::optional<std::string_view>> stored;         // the synchronised columns as stored
  for (uint64_t index = 0;; ++index) {
    const std::string row = std::to_string(index + 2);  // the header row is row 1
    auto more = reader->next(fields);
    if (more && !*more) break;
    if (batch.size() >= kBatchSize) settle(std::nullopt);
    auto skip = [&](std::string message) { batch.push_back({index + 2, std::move(message)}); };
    if (!tx) {
      tx.emplace(conn);
      if (!tx->begun()) {
        skip(fill("Row {}: insert error: {}", {row, tx->begun().error()}));
        tx.reset();
        continue;
      }
    }
    if (!more) {
      skip(fill("Row {}: parse error: {}", {row, more.error()}));
      continue;
    }

    kept.clear();
    std::optional<std::string> problem;
    for (const auto& m : mappings) {
      std::string_view value = m.csv_column < fields.size() ? trim_space(fields[m.csv_column]) : std::string_view();
      bool required = std::find(target->required.begin(), target->required.end(), m.crm_field) !=
                      target->required.end();
      if (required && value.empty()) {
        problem = fill("Row {}: required field '{}' is empty", {row, m.crm_field});
        break;
      }
      if (value.empty()) continue;
      const bool list_field = target->entity_type == "contact" &&
                              std::any_of(std::begin(kContactListFields), std::end(kContactListFields),
                                          [&](const ListField& f) { return f.field == m.crm_field; });
      if (!list_field) {
        kept.emplace_back(m.crm_field, std::string(value));
        continue;
      }
      for (std::size_t start = 0; start <= value.size();) {
        std::size_t end = value.find(kValueSeparator, start);
        if (end == std::string_view::npos) end = value.size();
        std::string_view part = trim_space(value.substr(start, end - start));
        start = end + kValueSeparator.size();
        const bool seen = std::any_of(kept.begin(), kept.end(),
                                      [&](const auto& k) { return k.first == m.crm_field && k.second == part; });
        if (!part.empty() && !seen) kept.emplace_back(m.crm_field, std::string(part));
      }
    }
    if (!problem) {
      for (const auto& [field, value] : kept) {
        if (std::find(target->accepted.begin(), target->accepted.end(), field) == target->accepted.end()) {
          problem = fill("Row {}: insert error: field '{}' is not a {} field", {row, field, entity_type});
          break;
        }
      }
    }
    if (problem) {
      skip(std::move(*problem));
      continue;
    }

    // Where a field is mapped twice, its first non-empty value counts everywhere.
    auto first_value = [&](std::string_view field) -> const std::string* {
      for (const auto& [name, value] : kept)
        if (name == field) return &value;
      return nullptr;
    };
    const bool with_children = target->entity_type == "contact" &&
                               std::any_of(std::begin(kContactListFields), std::end(kContactListFields),
                                           [&](const ListField& list) {
                                             return std::count_if(kept.begin(), kept.end(), [&](const auto& k) {
                                                      return k.first == list.field;
                                                    }) > 1;
                                           });
    const bool direct = !staging || with_children;
    if (direct && !staged.empty()) {
      if (auto written = write_staged(); !written) {
        skip(fill("Row {}: insert error: {}", {row, written.error()}));
        settle(written.error());
        continue;
      }
    }
    const std::string id = new_uuid();
    values.clear();
    for (auto field : target->accepted) values.push_back(first_value(field));
    const std::string name = target->entity_type == "contact"
                                 ? contact_entity_name(*first_value("first_name"), *first_value("last_name"))
                                 : *first_value("name");
    // The synchronised columns of the record as its row stores them (where sources are known).
    auto stored_columns = [&] {
      stored.clear();
      for (const auto& column : **sources) {
        switch (column.source) {
          case Source::id:
            stored.emplace_back(id);
            break;
          case Source::user:
            stored.emplace_back(user_id);
            break;
          case Source::now:
            stored.emplace_back(now);
            break;
          case Source::workspace:
            stored.emplace_back(workspace);
            break;
          case Source::field:
            if (const std::string* value = values[column.field])
              stored.emplace_back(*value);
            else
              stored.emplace_back(std::nullopt);
            break;
        }
      }
      return std::span<const std::optional<std::string_view>>(stored);
    };
    // A staged record carries its change-log operation and its feed row's id and name; one whose
    // operation could never be pushed is refused before anything of it is written.
    std::optional<std::string> operation_text;
    if (!direct) {
      auto text = new_record_text(change_log, entity_type, id, stored_columns());
      if (!text) {
        skip(fill("Row {}: insert error: {}", {row, text.error()}));
        continue;
      }
      operation_text = std::move(*text);
    }
    Statement stmt(conn, direct ? sql : stage_sql);
    if (!stmt.prepared()) return fail(stmt.prepare_error());
    Status bound = stmt.bind_all(id, user_id, now, workspace);
    int param = 5;
    for (const std::string* value : values) {
      if (bound) bound = value ? stmt.bind(param, *value) : stmt.bind(param, nullptr);
      ++param;
    }
    if (bound && !direct) bound = stmt.bind(param, *operation_text);
    if (bound && !direct) bound = stmt.bind(param + 1, new_uuid());
    if (bound && !direct) bound = stmt.bind(param + 2, name);
    Status written = bound ? Status() : bound;
    if (written) {
      if (auto stepped = stmt.step(); !stepped) written = stepped.take_error();
    }
    if (!written) {
      skip(fill("Row {}: insert error: {}", {row, written.error()}));
      if (transaction_lost()) settle(written.error());
      continue;
    }
    const int64_t rowid = sqlite3_last_insert_rowid(conn.handle());
    if (!direct) {
      batch.push_back({index + 2, std::nullopt});
      staged.push_back({batch.size() - 1, rowid});
      continue;
    }

    // A row whose change-log operation cannot be written, or could never be pushed, is taken out
    // again, so no imported record is kept that the other devices would never receive.
    auto log_record = [&]() -> Status {
      if (!*sources) return log_new_record(conn, change_log, entity_type, id);
      return log_new_record_texts(conn, change_log, entity_type, id, stored_columns());
    };
    // A contact with several values of a list field: its child rows, in a savepoint with its
    // operation, so a child that cannot be stored takes the operation with it and the record is
    // refused whole.
    auto write_children = [&]() -> Status {
      for (const auto& list : kContactListFields) {
        std::size_t count = 0;
        for (const auto& [name, value] : kept) count += name == list.field ? 1 : 0;
        if (count < 2) continue;
        bool primary = true;
        for (const auto& [name, value] : kept) {
          if (name != list.field) continue;
          const std::string child = new_uuid();
          auto [dial, number] = list.field == "phone"
                                    ? split_dial_code(value)
                                    : std::pair{std::optional<std::string_view>(), std::string_view(value)};
          const int64_t first = primary ? 1 : 0;
          auto inserted = list.field == "phone"
                              ? execute(conn, list.insert_sql, child, id, number, first, now, dial.value_or("+1"))
                              : execute(conn, list.insert_sql, child, id, number, first, now);
          if (!inserted) return inserted.take_error();
          if (auto logged = log_new_record(conn, change_log, list.child_kind, child); !logged) return logged;
          primary = false;
        }
      }
      return {};
    };
    Status operation = with_children ? exec_batch(conn, "SAVEPOINT import_record") : Status();
    if (operation) operation = log_record();
    if (operation && with_children) operation = write_children();
    if (with_children && !transaction_lost()) {
      if (!operation) (void)exec_batch(conn, "ROLLBACK TO import_record");
      (void)exec_batch(conn, "RELEASE import_record");
    }
    if (!operation) {
      skip(fill("Row {}: insert error: {}", {row, operation.error()}));
      if (transaction_lost()) {
        settle(operation.error());
        continue;
      }
      // A row that cannot be taken out again takes its batch with it.
      if (auto removed = execute(conn, "DELETE FROM " + std::string(target->table) + " WHERE id = ?1", id); !removed)
        settle(removed.error());
      continue;
    }
    // A record without its feed row is not kept either: the batch goes with it.
    if (feed_later) {
      unlogged.emplace_back(id, name);
    } else if (auto logged = log_import_activity(id, name); !logged) {
      skip(fill("Row {}: insert error: {}", {row, logged.error()}));
      settle(logged.error());
      continue;
    }
    batch.push_back({index + 2, std::nullopt});
    unsearched.push_back(rowid);
  }
  settle(std::nullopt);
  return result;
}

}  // namespace

void register_csv_commands(CommandTable& table) {
  table.add(make_command<&csv_preview>("csv_preview", Mode::Inline, {"filePath"}));
  table.add(make_command<&csv_import>("csv_import", Mode::Inline,
                                      {"db", "filePath", "entityType", "mappings", "userId", "workspaceId"}));
}

}  // namespace dorvane
