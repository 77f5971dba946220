#include "sync/remote_apply.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <unordered_set>

#include "db/side_records.h"
#include "db/statement.h"
#include "db/task_loops.h"
#include "platform/util.h"
#include "records/json_reader.h"
#include "records/json_writer.h"
#include "sync/change_tracker.h"
#include "sync/entity_catalog.h"
#include "sync/held_ops.h"
#include "sync/member_claims.h"

namespace dorvane {

namespace {

// The kinds a pulled operation may name; the others are unknown to the apply.
const EntityKind* find_applied_kind(std::string_view word) {
  const EntityKind* kind = find_entity_kind(word);
  return kind != nullptr && kind->applied ? kind : nullptr;
}

// Column names come from the allow-list only; quoted all the same.
void append_quoted_name(std::string& out, std::string_view name) {
  out.push_back('"');
  for (char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

std::string quoted_name(std::string_view name) {
  std::string out;
  append_quoted_name(out, name);
  return out;
}

Error refuse(const EntityKind& t, std::string_view reason) {
  return fail("Refused " + std::string(t.word) + ": " + std::string(reason));
}

const EntityKind* kind_of_table(std::string_view table) {
  for (const auto& kind : entity_kinds())
    if (kind.table == table) return &kind;
  return nullptr;
}

// --- what a column takes -----------------------------------------------------------------------

enum class ColumnKind { text, integer, flag, real, any };

struct ColumnShape {
  ColumnKind kind = ColumnKind::any;
  bool not_null = false;
};

struct Reference {
  std::string column;
  std::string table;
  std::string on_delete;
};

struct TableShape {
  std::map<std::string, ColumnShape, std::less<>> columns;
  std::vector<Reference> references;
};

// The declared columns and references of a table, read once: the schema is the program's own.
// A table that cannot be read fails the operation (and is read again next time): with no shape,
// no value would be checked and no reference cleared.
Result<const TableShape*> table_shape(Connection& conn, std::string_view table) {
  static std::mutex mutex;
  static std::map<std::string, TableShape, std::less<>> shapes;
  std::lock_guard lock(mutex);
  if (auto it = shapes.find(table); it != shapes.end()) return &it->second;
  auto columns = query_all<std::tuple<std::string, std::string, int64_t>>(
      conn, "SELECT name, upper(type), \"notnull\" FROM pragma_table_info(?1)", table);
  if (!columns) return columns.take_error();
  auto references = query_all<std::tuple<std::string, std::string, std::string>>(
      conn, "SELECT \"from\", \"table\", upper(on_delete) FROM pragma_foreign_key_list(?1)", table);
  if (!references) return references.take_error();
  if (columns->empty()) return fail("no such table: " + std::string(table));
  TableShape shape;
  for (const auto& [name, type, not_null] : *columns) {
    ColumnShape column;
    column.not_null = not_null != 0;
    if (type.find("INT") != std::string::npos)
      column.kind = name.starts_with("is_") || name == "all_day" ? ColumnKind::flag : ColumnKind::integer;
    else if (type.find("REAL") != std::string::npos || type.find("FLOA") != std::string::npos ||
             type.find("DOUB") != std::string::npos)
      column.kind = ColumnKind::real;
    else if (type.find("TEXT") != std::string::npos || type.find("CHAR") != std::string::npos)
      column.kind = ColumnKind::text;
    shape.columns[name] = column;
  }
  for (const auto& [from, to, on_delete] : *references) shape.references.push_back({from, to, on_delete});
  return &shapes.emplace(std::string(table), std::move(shape)).first->second;
}

// Integers are read into 32-bit fields by the records, flags as 0 or 1.
bool fits(const ColumnShape& column, const Json& v) {
  constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  if (v.is_null()) return !column.not_null;
  switch (column.kind) {
    case ColumnKind::text:
      return v.is_string();
    case ColumnKind::real:
      return v.is_number_integer() || (v.is_number_float() && std::isfinite(v.get<double>()));
    case ColumnKind::integer:
    case ColumnKind::flag: {
      const int64_t low = column.kind == ColumnKind::flag ? 0 : kMin;
      const int64_t high = column.kind == ColumnKind::flag ? 1 : kMax;
      if (v.is_boolean()) return true;
      if (v.is_number_unsigned()) return v.get<uint64_t>() <= static_cast<uint64_t>(high);
      if (v.is_number_integer()) return v.get<int64_t>() >= low && v.get<int64_t>() <= high;
      if (v.is_number_float()) {
        // A back-fill writes every number as a floating-point number.
        double d = v.get<double>();
        return std::isfinite(d) && d == std::floor(d) && d >= static_cast<double>(low) &&
               d <= static_cast<double>(high);
      }
      return false;
    }
    case ColumnKind::any:
      return !v.is_array() && !v.is_object();
  }
  return false;
}

// Each value fits its column. A shape that cannot be read is this device's failure (see
// failed_on_this_device), never a pass.
std::optional<Error> check_values_fit(Connection& conn, const EntityKind& t, const Json& values, bool inserting) {
  auto shape = table_shape(conn, t.table);
  if (!shape) return fail(std::string(inserting ? "Insert" : "Update") + " failed: " + shape.error());
  for (auto it = values.begin(); it != values.end(); ++it) {
    auto column = (*shape)->columns.find(it.key());
    if (column == (*shape)->columns.end()) continue;  // the statement reports a column it does not know
    if (!fits(column->second, it.value())) return refuse(t, it.key() + " does not fit its column");
  }
  return std::nullopt;
}

// A reference the operation wrote to a record deleted here takes the schema's ON DELETE SET NULL
// rule now, as the delete would have done had it come after: the same reference on every device
// whatever the order, and a record that can be saved again.
Status clear_references_to_deleted(Connection& conn, const EntityKind& t, const std::string& id, const Json& values) {
  auto shape = table_shape(conn, t.table);
  if (!shape) return shape.take_error();
  for (const Reference& ref : (*shape)->references) {
    if (ref.on_delete != "SET NULL") continue;
    auto v = values.find(ref.column);
    if (v == values.end() || !v->is_string()) continue;
    const EntityKind* target = kind_of_table(ref.table);
    if (target == nullptr || !target->has_id) continue;
    const std::string& target_id = v->get_ref<const std::string&>();
    auto here = query_optional<int64_t>(conn, "SELECT 1 FROM " + std::string(target->table) + " WHERE id = ?1",
                                        target_id);
    if (!here) return here.take_error();
    if (*here) continue;
    auto gone = is_tombstoned(conn, target->word, target_id);
    if (!gone) return gone.take_error();
    if (!*gone) continue;
    auto cleared = execute(conn,
                           "UPDATE " + std::string(t.table) + " SET " + quoted_name(ref.column) +
                               " = NULL WHERE id = ?1 AND " + quoted_name(ref.column) + " = ?2",
                           id, target_id);
    if (!cleared) return cleared.take_error();
  }
  return {};
}

// The same rule for a delete of a record that is not here: a reference to it written while it
// had not arrived yet (the pull orders by time, not by what each change had seen) is cleared as
// the cascade would have cleared it had the record been here.
Status clear_references_to(Connection& conn, const EntityKind& deleted, const std::string& id) {
  for (const EntityKind& kind : entity_kinds()) {
    if (!kind.applied) continue;
    auto shape = table_shape(conn, kind.table);
    if (!shape) return shape.take_error();
    for (const Reference& ref : (*shape)->references) {
      if (ref.table != deleted.table || ref.on_delete != "SET NULL") continue;
      auto cleared = execute(conn,
                             "UPDATE " + std::string(kind.table) + " SET " + quoted_name(ref.column) +
                                 " = NULL WHERE " + quoted_name(ref.column) + " = ?1",
                             id);
      if (!cleared) return cleared.take_error();
    }
  }
  return {};
}

// --- operation times ---------------------------------------------------------------------------

bool is_real_time(std::string_view t) {
  if (t.size() != 19) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char want = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : '0';
    if (want == '0' ? (t[i] < '0' || t[i] > '9') : t[i] != want) return false;
  }
  auto number = [&](std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (t[i] - '0');
    return v;
  };
  const std::chrono::year_month_day date{std::chrono::year{number(0, 4)},
                                         std::chrono::month{static_cast<unsigned>(number(5, 2))},
                                         std::chrono::day{static_cast<unsigned>(number(8, 2))}};
  return date.ok() && number(11, 2) < 24 && number(14, 2) < 60 && number(17, 2) < 60;
}

// A stored version whose time is not sound (written before pulled times were checked) ranks below
// every sound one.
bool beats(const ColumnVersion& incoming, const ColumnVersion& stored) {
  return !sound_operation_time(stored.timestamp) || incoming > stored;
}

// --- held operations ---------------------------------------------------------------------------

Status bind_json(Statement& stmt, int index, const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return stmt.bind(index, nullptr);
    case Json::value_t::boolean:
      return stmt.bind(index, static_cast<int64_t>(v.get<bool>() ? 1 : 0));
    case Json::value_t::number_integer:
      return stmt.bind(index, v.get<int64_t>());
    case Json::value_t::number_unsigned: {
      uint64_t u = v.get<uint64_t>();
      if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return stmt.bind(index, static_cast<int64_t>(u));
      return stmt.bind(index, static_cast<double>(u));
    }
    case Json::value_t::number_float:
      return stmt.bind(index, v.get<double>());
    case Json::value_t::string:
      return stmt.bind(index, v.get_ref<const std::string&>());
    default:
      return stmt.bind(index, to_json_text(v));
  }
}

// Runs a statement built from allow-listed names with the given JSON values as ?1..?n and, when
// given, one more text parameter after them.
Result<int64_t> run_with_values(Connection& conn, const std::string& sql, const std::vector<const Json*>& values,
                                const std::optional<std::string_view>& last = std::nullopt) {
  Statement stmt(conn, sql);
  if (!stmt.prepared()) return fail(stmt.prepare_error());
  int index = 1;
  for (const Json* v : values)
    if (auto s = bind_json(stmt, index++, *v); !s) return s.take_error();
  if (last)
    if (auto s = stmt.bind(index, *last); !s) return s.take_error();
  for (;;) {
    auto r = stmt.step();
    if (!r) return r.take_error();
    if (!*r) break;
  }
  return static_cast<int64_t>(sqlite3_changes(conn.handle()));
}

// Only known columns, and the id (when the table has one) is the operation's own.
std::optional<Error> check_columns(const EntityKind& t, const Json& values, const std::string& entity_id,
                                   bool require_id) {
  for (auto it = values.begin(); it != values.end(); ++it)
    if (!has_column(t, it.key())) return refuse(t, "unknown column for " + std::string(t.table));
  if (!t.has_id) return std::nullopt;
  auto id = values.find("id");
  if (id == values.end()) {
    if (require_id) return refuse(t, "field_values has no id");
  } else if (!id->is_string() || id->get_ref<const std::string&>() != entity_id) {
    return refuse(t, "id does not match entity_id");
  }
  return std::nullopt;
}

// Outer nothing: no such row; inner nothing: a row without a workspace.
Result<std::optional<std::optional<std::string>>> workspace_of(Connection& conn, const ParentLink& parent,
                                                               const std::string& id) {
  return query_optional<std::optional<std::string>>(
      conn, "SELECT workspace_id FROM " + std::string(parent.table) + " WHERE id = ?1", id);
}

// What the checks of an operation's values found: a refusal, a record it needs that is not here
// yet, or neither.
struct ValuesCheck {
  std::optional<Error> error;
  std::optional<HeldNeed> missing;
  static ValuesCheck refused(Error e) {
    ValuesCheck c;
    c.error = std::move(e);
    return c;
  }
  static ValuesCheck waiting(HeldNeed m) {
    ValuesCheck c;
    c.missing = std::move(m);
    return c;
  }
};

// The workspace the values name, directly or through their parent rows: each must be ours.
// An insert must name them; an update may leave them out (then the stored row decides). A parent
// that is not here is missing, unless it was deleted here: then the operation is refused.
ValuesCheck check_values_workspace(Connection& conn, const EntityKind& t, const Json& values,
                                   const std::string& workspace_id, bool inserting) {
  if (t.parents.empty()) {
    auto ws = values.find("workspace_id");
    if (ws == values.end()) {
      if (inserting) return ValuesCheck::refused(refuse(t, "field_values has no workspace_id"));
    } else if (!ws->is_string() || ws->get_ref<const std::string&>() != workspace_id) {
      return ValuesCheck::refused(refuse(t, "workspace_id of another workspace"));
    }
    return {};
  }
  for (const auto& parent : t.parents) {
    auto ref = values.find(std::string(parent.column));
    if (ref == values.end()) {
      if (inserting) return ValuesCheck::refused(refuse(t, "parent record not named"));
      continue;
    }
    if (!ref->is_string()) return ValuesCheck::refused(refuse(t, "parent record not named"));
    const std::string& parent_id = ref->get_ref<const std::string&>();
    auto ws = workspace_of(conn, parent, parent_id);
    if (!ws) return ValuesCheck::refused(fail(ws.error()));
    if (!*ws) {
      const EntityKind* parent_kind = kind_of_table(parent.table);
      if (parent_kind == nullptr) return ValuesCheck::refused(refuse(t, "parent record not found"));
      auto gone = is_tombstoned(conn, parent_kind->word, parent_id);
      if (!gone) return ValuesCheck::refused(fail(gone.error()));
      if (*gone) return ValuesCheck::refused(refuse(t, "parent record was deleted"));
      return ValuesCheck::waiting(HeldNeed{std::string(parent_kind->word), parent_id});
    }
    if (!**ws || ***ws != workspace_id) return ValuesCheck::refused(refuse(t, "parent record of another workspace"));
  }
  return {};
}

// A pulled change of a task's parent may close a loop of parents, which the task list then shows
// at the top, or end one (see db/task_loops.h).
Status note_parent_change(Connection& conn, const std::string& task_id) {
  if (auto noted = note_task_parent_loop(conn, task_id); !noted) return noted;
  return prune_task_parent_loops(conn);
}

// The stored row's workspace: outer nothing when there is no such row, inner nothing when the row
// has no workspace (or, for a child, no parent).
Result<std::optional<std::optional<std::string>>> stored_workspace(Connection& conn, const EntityKind& t,
                                                                   const std::string& id) {
  return query_optional<std::optional<std::string>>(
      conn, "SELECT " + std::string(workspace_column(t)) + " FROM " + workspace_from(t) + " WHERE r.id = ?1", id);
}

// True when a record of another table holds this id in another workspace (or in none). A new
// record may not share it: anything that finds records by id alone would mix the two up. One
// statement per table, asking all the others at once.
Result<bool> id_held_by_another_workspace(Connection& conn, const EntityKind& self, const std::string& id,
                                          const std::string& workspace_id) {
  static const std::map<std::string_view, std::string> queries = [] {
    std::map<std::string_view, std::string> out;
    for (const auto& t : entity_kinds()) {
      if (!t.applied) continue;
      std::string parts;
      for (const auto& other : entity_kinds()) {
        if (&other == &t || !other.applied || !other.has_id) continue;
        if (!parts.empty()) parts += " UNION ALL ";
        parts += "SELECT " + std::string(workspace_column(other)) + " AS w FROM " + workspace_from(other) +
                 " WHERE r.id = ?1";
      }
      out[t.word] = "SELECT 1 FROM (" + parts + ") WHERE w IS NOT ?2 LIMIT 1";
    }
    return out;
  }();
  auto row = query_optional<int64_t>(conn, queries.at(self.word), id, workspace_id);
  if (!row) return fail(row.error());
  return row->has_value();
}

std::string origin_of(const SyncOp& op, const ApplyContext& ctx) {
  return op.origin_device_id ? *op.origin_device_id : ctx.sender_device_id;
}

// Keeps the operation until the record it needs arrives (held_ops.h).
Result<ApplyOutcome> hold(Connection& conn, const SyncOp& op, const ApplyContext& ctx, const HeldNeed& need) {
  if (auto s = hold_operation(conn, ctx.workspace_id, op, origin_of(op, ctx), ctx.sender_device_id, need); !s)
    return s.take_error();
  return ApplyOutcome::held;
}

// True when the record is known to be gone from this device: deleted here or by a pulled
// delete (its tombstone), or once held here (its column versions are kept): a child deleted with
// its parent leaves no tombstone of its own. An update of a record that is not here waits for it
// unless it is gone.
Result<bool> record_known_gone(Connection& conn, std::string_view entity_type, const std::string& entity_id) {
  auto gone = is_tombstoned(conn, entity_type, entity_id);
  if (!gone || *gone) return gone;
  auto versions = query_optional<int64_t>(
      conn, "SELECT 1 FROM sync_field_versions WHERE entity_type = ?1 AND entity_id = ?2 LIMIT 1", entity_type,
      entity_id);
  if (!versions) return versions.take_error();
  return versions->has_value();
}

// The search rows an apply leaves to be written: the records it changed, in order. A single apply
// writes its one row at once; a run writes the rows of all its operations together once they are
// in (see write_search_rows). The ids are those of the run's operations, which outlive it.
struct SearchRows {
  bool deferred = false;
  std::vector<std::pair<const EntityKind*, std::string_view>> changed;  // kind, id
  std::unordered_set<std::string_view> created;  // ids of records this run inserted: none has a search row yet
};

Status note_search_row(Connection& conn, SearchRows& rows, const EntityKind& t, const std::string& id, bool created) {
  if (!t.search) return {};
  if (!rows.deferred) return refresh_search_row(conn, t.word, id);
  rows.changed.emplace_back(&t, id);
  if (created) rows.created.insert(id);
  return {};
}

// What a stretch's look-ups found in bulk before its first operation, so that the inserts of new
// records (the bulk of a pull) need no look-up of their own. Within a stretch only its inserts add
// records, and nothing in it writes tombstones; an id is therefore known to be nowhere for as long
// as no insert of the stretch has named it (touched). Every other case asks the database as before.
struct StretchFacts {
  using Ids = std::unordered_set<std::string>;
  bool known = false;                                  // the bulk look-ups answered
  Ids ids_anywhere;                                    // held by a record of some table
  std::map<std::string, Ids, std::less<>> tombstoned;  // by entity type: the stretch's ids with a tombstone
  std::map<std::string, Ids, std::less<>> versioned;   // by entity type: those with version rows
  std::unordered_set<std::string_view> touched;        // ids an insert of the stretch named (the operations' own)

  // True when no record of any table holds the id, now.
  bool nowhere(const std::string& id) const { return known && !ids_anywhere.contains(id) && !touched.contains(id); }
  static bool holds(const std::map<std::string, Ids, std::less<>>& by_type, const SyncOp& op) {
    auto of_type = by_type.find(op.entity_type);
    return of_type != by_type.end() && of_type->second.contains(op.entity_id);
  }
};

// The bulk look-ups of a stretch: which of its ids some record of an applied table holds, and which
// of its records have a tombstone or version rows. A failing look-up leaves the facts unknown.
StretchFacts stretch_facts(Connection& conn, std::span<const SyncOp> ops) {
  // One pass over the ids, each asked of every table that holds any record: an empty one cannot
  // hold them, and asking it still costs a look-up per id. Which tables hold any is one statement,
  // which stays prepared: one per table would be more than the connection keeps, and each stretch
  // would prepare them all again and push the apply's own statements out.
  static const std::string non_empty_tables = [] {
    std::string sql;
    for (const auto& kind : entity_kinds()) {
      if (!kind.applied || !kind.has_id) continue;
      if (!sql.empty()) sql += " UNION ALL ";
      const std::string table(kind.table);
      sql += "SELECT '" + table + "' WHERE EXISTS (SELECT 1 FROM " + table + ")";
    }
    return sql;
  }();
  auto non_empty = query_all<std::string>(conn, non_empty_tables);
  if (!non_empty) return {};
  std::string tests;
  for (const auto& table : *non_empty) {
    if (!tests.empty()) tests += " OR ";
    tests += "EXISTS (SELECT 1 FROM " + table + " WHERE id = j.value)";
  }
  StretchFacts facts;
  std::map<std::string_view, Json> ids_of_type;
  Json all_ids = Json::array();
  for (const SyncOp& op : ops) {
    auto [it, fresh] = ids_of_type.try_emplace(op.entity_type, Json::array());
    it->second.push_back(op.entity_id);
    all_ids.push_back(op.entity_id);
  }
  if (!tests.empty()) {
    auto held = query_all<std::string>(conn, "SELECT j.value FROM json_each(?1) j WHERE " + tests,
                                       to_json_text(all_ids));
    if (!held) return facts;
    facts.ids_anywhere.insert(held->begin(), held->end());
  }
  for (const auto& [type, ids] : ids_of_type) {
    const std::string ids_text = to_json_text(ids);
    // Each id is looked up in the table's key as it comes: written as IN (...), the statement
    // would first sort all of the ids into a temporary index.
    auto gone = query_all<std::string>(conn,
                                       "SELECT j.value FROM json_each(?2) j WHERE EXISTS (SELECT 1 FROM "
                                       "sync_tombstones t WHERE t.entity_type = ?1 AND t.entity_id = j.value)",
                                       type, ids_text);
    auto versions = query_all<std::string>(conn,
                                           "SELECT j.value FROM json_each(?2) j WHERE EXISTS (SELECT 1 FROM "
                                           "sync_field_versions v WHERE v.entity_type = ?1 AND v.entity_id = j.value)",
                                           type, ids_text);
    if (!gone || !versions) return StretchFacts{};
    facts.tombstoned[std::string(type)].insert(std::make_move_iterator(gone->begin()),
                                               std::make_move_iterator(gone->end()));
    facts.versioned[std::string(type)].insert(std::make_move_iterator(versions->begin()),
                                              std::make_move_iterator(versions->end()));
  }
  facts.known = true;
  return facts;
}

Result<ApplyOutcome> apply_update(Connection& conn, const EntityKind& t, const SyncOp& op, const ApplyContext& ctx,
                                  bool from_insert, SearchRows& search) {
  if (!t.has_id) return ApplyOutcome::skipped;
  auto stored = stored_workspace(conn, t, op.entity_id);
  if (!stored) return fail("Update failed: " + stored.error());
  if (!*stored) {
    // Not here: it waits for the record, behind its held insert or for an insert still to come (its
    // device had the record, so it exists somewhere); nothing to change when the record is gone.
    if (from_insert) return ApplyOutcome::skipped;
    auto gone = record_known_gone(conn, op.entity_type, op.entity_id);
    if (!gone) return fail("Update failed: " + gone.error());
    if (*gone) return ApplyOutcome::skipped;
    return hold(conn, op, ctx, HeldNeed{op.entity_type, op.entity_id});
  }
  const Json& values = *op.field_values;
  if (!values.is_object()) return fail("field_values not an object");
  if (auto e = check_columns(t, values, op.entity_id, from_insert)) return *e;
  if (!**stored || ***stored != ctx.workspace_id) return refuse(t, "record of another workspace");
  if (auto e = check_values_fit(conn, t, values, false)) return *e;
  auto checked = check_values_workspace(conn, t, values, ctx.workspace_id, false);
  if (checked.error) return *checked.error;
  if (checked.missing) return hold(conn, op, ctx, *checked.missing);

  auto versions = column_versions(conn, t.word, op.entity_id, ctx.local_device_id);
  if (!versions) return fail("Update failed: " + versions.error());
  const ColumnVersion incoming{op.timestamp, origin_of(op, ctx), op.sequence_id};
  // Columns never versioned here fall back to the row's time; a table without one takes the value.
  std::optional<std::optional<std::string>> row_time;
  auto newer_than_row = [&]() -> Result<bool> {
    if (!has_column(t, "updated_at")) return true;
    if (!row_time) {
      auto r = query_optional<std::optional<std::string>>(
          conn,
          "SELECT CASE WHEN typeof(updated_at) = 'text' THEN updated_at END FROM " + std::string(t.table) +
              " WHERE id = ?1",
          op.entity_id);
      if (!r) return r.take_error();
      row_time = *r ? **r : std::optional<std::string>();
    }
    return row_time->has_value() && (op.timestamp > **row_time || !sound_operation_time(**row_time));
  };

  // A second creation of a member row settles whom the row names (see member_claims.h).
  MemberClaim claim;
  if (from_insert && t.word == "team_member") {
    auto settled = settle_member_claim(conn, op.entity_id, values, incoming, *versions);
    if (!settled) return fail("Update failed: " + settled.error());
    claim = *settled;
    if (claim.outcome == MemberClaim::Outcome::stored_wins) return ApplyOutcome::skipped;
  }

  std::vector<std::string> columns;
  std::vector<const Json*> bound;
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (it.key() == "id") continue;
    auto known = versions->find(it.key());
    bool take = false;
    if (known != versions->end()) {
      take = beats(incoming, known->second);
    } else {
      auto newer = newer_than_row();
      if (!newer) return fail("Update failed: " + newer.error());
      take = *newer;
    }
    take = member_claim_takes(claim, known != versions->end() ? &known->second : nullptr, take);
    if (!take) continue;
    columns.push_back(it.key());
    bound.push_back(&it.value());
  }
  if (columns.empty()) return ApplyOutcome::skipped;

  std::string sql = "UPDATE " + std::string(t.table) + " SET ";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += quoted_name(columns[i]) + " = ?" + std::to_string(i + 1);
  }
  sql += " WHERE id = ?" + std::to_string(columns.size() + 1);
  if (auto r = run_with_values(conn, sql, bound, op.entity_id); !r) return fail("Update failed: " + r.error());
  if (auto s = note_column_versions(conn, t.word, op.entity_id, columns, incoming); !s)
    return fail("Update failed: " + s.error());
  if (t.word == "task" && std::find(columns.begin(), columns.end(), "parent_id") != columns.end())
    if (auto s = note_parent_change(conn, op.entity_id); !s) return fail("Update failed: " + s.error());
  if (auto s = clear_references_to_deleted(conn, t, op.entity_id, values); !s)
    return fail("Update failed: " + s.error());
  if (auto s = note_search_row(conn, search, t, op.entity_id, false); !s) return fail("Update failed: " + s.error());
  return ApplyOutcome::applied;
}

Result<bool> link_exists(Connection& conn, const Json& values) {
  if (!values.is_object()) return false;
  auto contact = values.find("contact_id");
  auto company = values.find("company_id");
  if (contact == values.end() || company == values.end() || !contact->is_string() || !company->is_string())
    return false;
  auto row = query_optional<int64_t>(conn, "SELECT 1 FROM contact_company WHERE contact_id = ?1 AND company_id = ?2",
                                     contact->get<std::string>(), company->get<std::string>());
  if (!row) return row.take_error();
  return row->has_value();
}

Result<ApplyOutcome> apply_insert(Connection& conn, const EntityKind& t, const SyncOp& op, const ApplyContext& ctx,
                                  SearchRows& search, StretchFacts* facts) {
  const Json& values = *op.field_values;
  // A record no table holds needs neither the look-up of its own row nor that of its id elsewhere.
  const bool nowhere = t.has_id && facts != nullptr && facts->nowhere(op.entity_id);
  if (t.has_id) {
    if (!nowhere) {
      auto exists = query_optional<int64_t>(conn, "SELECT 1 FROM " + std::string(t.table) + " WHERE id = ?1",
                                            op.entity_id);
      if (!exists) return fail("Insert failed: " + exists.error());
      if (*exists) return apply_update(conn, t, op, ctx, true, search);
    }
  } else {
    auto linked = link_exists(conn, values);
    if (!linked) return fail("Insert failed: " + linked.error());
    if (*linked) return ApplyOutcome::skipped;
  }
  Result<bool> tombstoned = facts != nullptr && facts->known ? StretchFacts::holds(facts->tombstoned, op)
                                                             : is_tombstoned(conn, op.entity_type, op.entity_id);
  if (!tombstoned) return fail("Insert failed: " + tombstoned.error());
  if (*tombstoned) return ApplyOutcome::skipped;
  if (!values.is_object()) return fail("field_values not an object");
  if (auto e = check_columns(t, values, op.entity_id, true)) return *e;
  if (auto e = check_values_fit(conn, t, values, true)) return *e;
  auto checked = check_values_workspace(conn, t, values, ctx.workspace_id, true);
  if (checked.error) return *checked.error;
  if (checked.missing) return hold(conn, op, ctx, *checked.missing);
  if (t.has_id && !nowhere) {
    auto taken = id_held_by_another_workspace(conn, t, op.entity_id, ctx.workspace_id);
    if (!taken) return fail("Insert failed: " + taken.error());
    if (*taken) return refuse(t, "its id belongs to a record of another workspace");
  }
  if (values.empty()) return refuse(t, "field_values has no columns");

  // Written into one text: the statement is taken from the connection's cache by it.
  std::string sql = "INSERT INTO ";
  sql.reserve(64 + 24 * values.size());
  sql += t.table;
  sql += " (";
  std::vector<const Json*> bound;
  bound.reserve(values.size());
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (!bound.empty()) sql += ", ";
    append_quoted_name(sql, it.key());
    bound.push_back(&it.value());
  }
  sql += ") VALUES (";
  for (std::size_t n = 1; n <= bound.size(); ++n) {
    if (n > 1) sql += ", ";
    sql += '?';
    sql += std::to_string(n);
  }
  sql += ") ON CONFLICT DO NOTHING";
  // From here on the stretch no longer knows where this id is.
  const bool unversioned = nowhere && !StretchFacts::holds(facts->versioned, op);
  if (facts != nullptr) facts->touched.insert(op.entity_id);
  // Only a row already there under the same key is passed over; a missing required column or
  // any other broken constraint fails, so the run reports it instead of losing it in silence.
  auto inserted = run_with_values(conn, sql, bound);
  if (!inserted) return fail("Insert failed: " + inserted.error());
  if (*inserted == 0) return ApplyOutcome::skipped;
  if (t.has_id) {
    // Every column takes the insert's version, those left at their defaults too: the creation is
    // their first write on every device.
    const ColumnVersion version{op.timestamp, origin_of(op, ctx), op.sequence_id};
    // A record without version rows has none to replace.
    if (auto s = unversioned ? note_new_record_version(conn, t.word, op.entity_id, version)
                             : note_record_version(conn, t.word, op.entity_id, version);
        !s)
      return fail("Insert failed: " + s.error());
    if (auto s = clear_references_to_deleted(conn, t, op.entity_id, values); !s)
      return fail("Insert failed: " + s.error());
    if (auto s = note_search_row(conn, search, t, op.entity_id, true); !s) return fail("Insert failed: " + s.error());
    if (t.word == "task" && values.contains("parent_id"))
      if (auto s = note_task_parent_loop(conn, op.entity_id); !s) return fail("Insert failed: " + s.error());
  }
  return ApplyOutcome::applied;
}

Result<ApplyOutcome> apply_delete(Connection& conn, const EntityKind& t, const SyncOp& op, const ApplyContext& ctx) {
  // A delete carries the workspace it was made in; it must be ours.
  if (op.field_values) {
    const Json& values = *op.field_values;
    if (!values.is_object()) return fail("field_values not an object");
    auto ws = values.find("workspace_id");
    if (ws != values.end() && (!ws->is_string() || ws->get_ref<const std::string&>() != ctx.workspace_id))
      return refuse(t, "workspace_id of another workspace");
  }
  bool existed = false;
  if (t.has_id) {
    auto stored = stored_workspace(conn, t, op.entity_id);
    if (!stored) return fail("Delete failed: " + stored.error());
    if (*stored) {
      if (!**stored || ***stored != ctx.workspace_id) return refuse(t, "record of another workspace");
      existed = true;
    }
  }
  // Deleted here already and nothing left: the delete has nothing more to do.
  if (!existed && t.has_id) {
    auto gone = is_tombstoned(conn, op.entity_type, op.entity_id);
    if (!gone) return fail("Delete failed: " + gone.error());
    if (*gone) return ApplyOutcome::skipped;
  }
  auto deleted = execute(conn, "DELETE FROM " + std::string(t.table) + " WHERE id = ?1", op.entity_id);
  if (!deleted) return fail("Delete failed: " + deleted.error());
  if (!existed && t.has_id)
    if (auto s = clear_references_to(conn, t, op.entity_id); !s) return fail("Delete failed: " + s.error());
  if (auto marked = execute(conn, "INSERT OR REPLACE INTO sync_tombstones (entity_type, entity_id) VALUES (?1, ?2)",
                            op.entity_type, op.entity_id);
      !marked)
    return fail("Delete failed: " + marked.error());
  if (auto removed = remove_from_search(conn, op.entity_type, op.entity_id); !removed)
    return fail("Delete failed: " + removed.error());
  if (auto forgotten = forget_column_versions(conn, op.entity_type, op.entity_id); !forgotten)
    return fail("Delete failed: " + forgotten.error());
  if (t.word == "task")
    if (auto pruned = prune_task_parent_loops(conn); !pruned) return fail("Delete failed: " + pruned.error());
  // What waited for this record's insert has nothing left to change.
  if (auto settled = drop_held_for_record(conn, ctx.workspace_id, op.entity_type, op.entity_id); !settled)
    return fail("Delete failed: " + settled.error());
  return ApplyOutcome::applied;
}

// The checks that need no database: the op type, the values an insert or update needs, the word.
Result<const EntityKind*> entity_of(const SyncOp& op) {
  const bool insert = op.op_type == "INSERT";
  const bool update = op.op_type == "UPDATE";
  if (!insert && !update && op.op_type != "DELETE") return fail("Unknown op_type: " + op.op_type);
  if (insert && !op.field_values) return fail("INSERT missing field_values");
  if (update && !op.field_values) return fail("UPDATE missing field_values");
  const EntityKind* t = find_applied_kind(op.entity_type);
  if (t == nullptr) return fail("Unknown entity type: " + op.entity_type);
  // The time is judged by its form alone, never against this device's clock, so every device
  // takes or refuses the same operations.
  if (!is_real_time(op.timestamp)) return refuse(*t, "its time is not a time of the form YYYY-MM-DD HH:MM:SS");
  if (!sound_operation_time(op.timestamp)) return refuse(*t, "its time is in the year 9999, past any real edit");
  return t;
}

// Foreign-key enforcement is off for inserts and updates (a record may name a user this device
// has never seen) and must be back on after them: with it off, a local delete would leave its
// child rows behind. Turning it back on is checked like turning it off.
Status set_foreign_keys(Connection& conn, bool on) {
  const std::string what = on ? "FK enable: " : "FK disable: ";
  if (auto s = exec_batch(conn, on ? "PRAGMA foreign_keys=ON;" : "PRAGMA foreign_keys=OFF;"); !s)
    return fail(what + s.error());
  // Inside a transaction the pragma is silently ignored; the inserts would then fail on records
  // that name users this device does not know, or a local delete would leave child rows behind.
  auto state = query_one<int64_t>(conn, "PRAGMA foreign_keys");
  if (!state) return fail(what + state.error());
  if (*state != (on ? 1 : 0)) return fail(what + "not possible inside a transaction");
  return {};
}

Status foreign_keys_off(Connection& conn) { return set_foreign_keys(conn, false); }
Status foreign_keys_on(Connection& conn) { return set_foreign_keys(conn, true); }

// The settings of a run's transaction. An operation that fails part-way is taken again inside a
// savepoint, which copies every page it changes into a journal of its own; SQLite moves that
// journal to a temporary file once it passes 64 KiB, so the journals stay in memory. The records
// land all over the tables and indexes (random ids, the full-text index), which the default
// 2 MiB page cache turns into a read from the file for most of them. Both are set before the
// run's transaction begins: temp_store cannot change inside one.
constexpr int64_t kApplyTempStore = 2;  // memory
constexpr int64_t kApplyCacheKib = 64 * 1024;

// The apply's page cache, or the connection's own where that is larger (a first pull holds one for
// the whole pull, which a stretch must not shrink: shrinking drops the pages it holds). A size in
// pages (a positive setting) is not compared and gives way to the apply's.
int64_t apply_cache_setting(Connection& conn) {
  auto current = query_one<int64_t>(conn, "PRAGMA cache_size");
  return current && *current < -kApplyCacheKib ? *current : -kApplyCacheKib;
}

// One insert or update: its checks, then its one write, then its side rows (apply_insert and
// apply_update above). A delete goes through apply_delete, with enforcement on.
Result<ApplyOutcome> apply_insert_or_update(Connection& conn, const EntityKind& t, const SyncOp& op,
                                            const ApplyContext& context, SearchRows& search,
                                            StretchFacts* facts = nullptr) {
  return op.op_type == "INSERT" ? apply_insert(conn, t, op, context, search, facts)
                                : apply_update(conn, t, op, context, false, search);
}

// Past this many search rows for each id asked for, reading every row costs more than finding
// each id through the full-text index: a read of the index per id costs about what reading a few
// dozen rows does.
constexpr int64_t kScanRowsPerId = 16;

// Removes search rows left under the ids of records a run created (none is there as a rule). They
// are found in one statement: by reading every row when the index holds few rows for the number
// of ids (its last rowid bounds how many), else through the full-text index, by the ids' tokens.
// The rows are deleted only when found, since a write to the full-text table inside a transaction
// makes it write out the rows it still holds in memory.
Status remove_stale_search_rows(Connection& conn, const EntityKind& kind, const Json& ids) {
  auto last = query_optional<int64_t>(conn, "SELECT rowid FROM search_index ORDER BY rowid DESC LIMIT 1");
  if (!last) return last.take_error();
  if (!*last) return {};  // no rows at all
  Result<std::vector<int64_t>> stale = std::vector<int64_t>{};
  if (**last <= static_cast<int64_t>(ids.size()) * kScanRowsPerId) {
    // Read from the table where the full-text index keeps each row's columns (its rowid is the
    // row's, c0 and c1 its first two columns): through the index itself every row would be read
    // whole, its title and body too, a few times slower.
    stale = query_all<int64_t>(
        conn, "SELECT id FROM search_index_content WHERE c0 = ?1 AND c1 IN (SELECT value FROM json_each(?2))",
        kind.word, to_json_text(ids));
  } else {
    std::string match;
    for (const auto& id : ids) {
      const std::string& text = id.get_ref<const std::string&>();
      if (std::none_of(text.begin(), text.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); })) {
        // An id without a token cannot be found through the index: asked for on its own.
        if (auto s = remove_from_search(conn, kind.word, text); !s) return s;
        continue;
      }
      if (!match.empty()) match += " OR ";
      match += "entity_id : \"";
      for (char c : text) {
        if (c == '"') match += '"';
        match.push_back(c);
      }
      match += '"';
    }
    if (match.empty()) return {};
    stale = query_all<int64_t>(conn,
                               "SELECT rowid FROM search_index WHERE search_index MATCH ?1 AND entity_type = ?2 AND "
                               "entity_id IN (SELECT value FROM json_each(?3))",
                               match, kind.word, to_json_text(ids));
  }
  if (!stale) return stale.take_error();
  for (int64_t rowid : *stale) {
    auto removed = execute(conn, "DELETE FROM search_index WHERE rowid = ?1", rowid);
    if (!removed) return removed.take_error();
  }
  return {};
}

// The same, with the pull's search rows that have no record (SearchOrphans). The first stretch
// that creates records of a kind finds them in one pass over the kind's rows, together with any
// row under an id it created (its records are in by now, so such a row is not one without a
// record); later stretches only ask the set.
Status remove_stale_search_rows(Connection& conn, const EntityKind& kind, const Json& ids, SearchOrphans& orphans) {
  auto known = orphans.ids_by_kind.find(kind.word);
  if (known == orphans.ids_by_kind.end()) {
    auto rows = query_all<std::string>(
        conn,
        "SELECT COALESCE(c1, '') FROM search_index_content c WHERE c0 = ?1 AND (c1 IN (SELECT value FROM "
        "json_each(?2)) OR NOT EXISTS (SELECT 1 FROM " +
            std::string(kind.table) + " r WHERE r.id = c.c1))",
        kind.word, to_json_text(ids));
    if (!rows) return rows.take_error();
    known = orphans.ids_by_kind
                .emplace(std::string(kind.word), std::unordered_set<std::string>(rows->begin(), rows->end()))
                .first;
  }
  std::unordered_set<std::string>& stale = known->second;
  if (stale.empty()) return {};
  for (const auto& id : ids) {
    auto found = stale.find(id.get_ref<const std::string&>());
    if (found == stale.end()) continue;
    if (auto s = remove_from_search(conn, kind.word, *found); !s) return s;
    stale.erase(found);
  }
  return {};
}

// Writes the search rows of the records a run changed, each once and from its final stored
// columns, in the order of their last change (the order in which one write per operation would
// have left the rows). A record the run created cannot have a row yet, so the rows of those go
// in with one statement per kind; the others replace their row one by one. Outside any savepoint
// the full-text index gathers the rows in memory and writes them at the commit.
Status write_search_rows(Connection& conn, const SearchRows& rows, SearchOrphans* orphans) {
  std::set<std::pair<const EntityKind*, std::string_view>> seen;
  std::vector<const std::pair<const EntityKind*, std::string_view>*> order;
  for (auto it = rows.changed.rbegin(); it != rows.changed.rend(); ++it)
    if (seen.emplace(it->first, it->second).second) order.push_back(&*it);
  // Consecutive created records of one kind go in together, so the rows keep the order of the
  // records' last changes.
  const EntityKind* run_kind = nullptr;
  Json run_ids = Json::array();
  auto flush = [&]() -> Status {
    if (run_ids.empty()) return {};
    if (auto s = orphans ? remove_stale_search_rows(conn, *run_kind, run_ids, *orphans)
                         : remove_stale_search_rows(conn, *run_kind, run_ids);
        !s)
      return s;
    auto added = execute(conn,
                         "INSERT INTO search_index (entity_type, entity_id, title, body) SELECT ?1, r.id, " +
                             std::string(run_kind->search->title) + ", " + std::string(run_kind->search->body) +
                             " FROM json_each(?2) j JOIN " + std::string(run_kind->table) +
                             " r ON r.id = j.value ORDER BY j.key",
                         run_kind->word, to_json_text(run_ids));
    run_ids = Json::array();
    if (!added) return added.take_error();
    return {};
  };
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const auto& [kind, id] = **it;
    if (rows.created.contains(id)) {
      if (kind != run_kind)
        if (auto s = flush(); !s) return s;
      run_kind = kind;
      run_ids.push_back(id);
      continue;
    }
    if (auto s = flush(); !s) return s;
    if (auto s = refresh_search_row(conn, kind->word, id); !s) return s;
  }
  return flush();
}

// The inserts and updates of one stretch of a run, in one transaction. An operation that fails
// before it wrote anything (its checks refused it, or its one statement failed, which SQLite
// undoes by itself) leaves nothing to undo, so operations go without a savepoint of their own. One
// that fails after writing part of itself cannot be undone alone: then the answer is nothing, the
// transaction is rolled back, and the caller takes the stretch again with a savepoint around each.
enum class Guard { none, savepoint_each };

std::optional<std::vector<Result<ApplyOutcome>>> apply_stretch(Connection& conn, std::span<const SyncOp> ops,
                                                               const ApplyContext& context, Guard guard) {
  std::vector<Result<ApplyOutcome>> results;
  results.reserve(ops.size());
  const ScopedSetting journals(conn, "temp_store", kApplyTempStore);
  const ScopedSetting cache(conn, "cache_size", apply_cache_setting(conn));
  Transaction tx(conn);
  if (!tx.begun()) {
    results.insert(results.end(), ops.size(), Result<ApplyOutcome>(fail(tx.begun().error())));
    return results;
  }
  SearchRows search;
  search.deferred = true;
  StretchFacts facts = stretch_facts(conn, ops);
  for (const SyncOp& op : ops) {
    auto t = entity_of(op);
    if (!t) {
      results.push_back(t.take_error());
      continue;
    }
    const std::size_t search_before = search.changed.size();
    Result<ApplyOutcome> outcome = ApplyOutcome::skipped;
    if (guard == Guard::savepoint_each) {
      outcome = in_savepoint(conn, [&] { return apply_insert_or_update(conn, **t, op, context, search, &facts); });
    } else {
      const int64_t changes_before = sqlite3_total_changes64(conn.handle());
      outcome = apply_insert_or_update(conn, **t, op, context, search, &facts);
      if (!outcome && sqlite3_total_changes64(conn.handle()) != changes_before) return std::nullopt;
    }
    if (!outcome) search.changed.resize(search_before);
    const bool stop = !outcome && failed_on_this_device(outcome.error());
    results.push_back(std::move(outcome));
    // This device failed: what came before is kept, this one and the rest go again next run.
    if (stop) break;
  }
  // A stretch whose search rows cannot be written is not kept, like one that cannot commit.
  Status settled = write_search_rows(conn, search, context.search_orphans);
  if (settled) settled = tx.commit();
  if (!settled) {
    for (auto& r : results) r = fail("Commit failed: " + settled.error());
  }
  return results;
}

}  // namespace

// The route of a pulled operation, in this file: entity_of checks what needs no database; a
// delete goes to apply_delete with foreign keys on, an insert or update to apply_insert or
// apply_update with them off. Each of those runs its checks (record here or not, deleted here,
// columns and values, workspace, parents: a parent not here yet holds it), then its one write,
// then its side rows (column versions, references to deleted records, the search row).
Result<ApplyOutcome> apply_remote_op(Connection& conn, const SyncOp& op, const ApplyContext& context) {
  auto t = entity_of(op);
  if (!t) return t.take_error();
  if (op.op_type == "DELETE") {
    // With enforcement on, the delete cascades to child rows exactly as a local delete does.
    if (auto s = foreign_keys_on(conn); !s) return fail("Delete failed: " + s.error());
    return in_savepoint(conn, [&] { return apply_delete(conn, **t, op, context); });
  }
  if (auto s = foreign_keys_off(conn); !s) return s.take_error();
  SearchRows search;
  auto outcome = in_savepoint(conn, [&] { return apply_insert_or_update(conn, **t, op, context, search); });
  if (auto on = foreign_keys_on(conn); !on) return on.take_error();
  return outcome;
}

AppliedRun apply_remote_ops(Connection& conn, const std::vector<SyncOp>& ops, const ApplyContext& context,
                            ApplyRoute route) {
  AppliedRun run;
  run.outcomes.reserve(ops.size());
  // The first failure of this device ends the run: its answer is the last one.
  std::size_t scanned = 0;
  auto stopped = [&] {
    for (std::size_t k = scanned; k < run.outcomes.size(); ++k) {
      if (run.outcomes[k] || !failed_on_this_device(run.outcomes[k].error())) continue;
      run.failure = run.outcomes[k].take_error();
      run.outcomes.erase(run.outcomes.begin() + static_cast<std::ptrdiff_t>(k + 1), run.outcomes.end());
      return true;
    }
    scanned = run.outcomes.size();
    return false;
  };
  std::size_t i = 0;
  while (i < ops.size()) {
    // A delete needs enforcement on, which cannot change inside a transaction: it goes alone, as
    // does every operation on the route of one at a time.
    if (route == ApplyRoute::one_at_a_time || ops[i].op_type == "DELETE") {
      run.outcomes.push_back(apply_remote_op(conn, ops[i], context));
      if (stopped()) return run;
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < ops.size() && ops[end].op_type != "DELETE") ++end;
    const std::span<const SyncOp> stretch(ops.data() + i, end - i);
    if (auto off = foreign_keys_off(conn); !off) {
      run.outcomes.push_back(fail(off.error()));
      if (stopped()) return run;
    } else {
      std::optional<std::vector<Result<ApplyOutcome>>> results;
      if (route == ApplyRoute::stretches) results = apply_stretch(conn, stretch, context, Guard::none);
      if (!results) results = apply_stretch(conn, stretch, context, Guard::savepoint_each);
      run.outcomes.insert(run.outcomes.end(), std::make_move_iterator(results->begin()),
                          std::make_move_iterator(results->end()));
      if (auto on = foreign_keys_on(conn); !on) {
        // The stretch is in; what failed is the connection, and nothing more may go through it.
        run.foreign_keys = on;
        if (!stopped()) run.failure = on;
        return run;
      }
      if (stopped()) return run;
    }
    i = end;
  }
  return run;
}

bool failed_on_this_device(const std::string& error) {
  // The texts of the checks above, which judge the operation alone; and a rule of the schema that
  // the operation's values break (a required column it leaves out), which no retry mends.
  static constexpr std::string_view operations_own[] = {"Refused ",
                                                        "Unknown op_type: ",
                                                        "Unknown entity type: ",
                                                        "INSERT missing field_values",
                                                        "UPDATE missing field_values",
                                                        "field_values not an object"};
  for (std::string_view start : operations_own)
    if (error.starts_with(start)) return false;
  return error.find("constraint failed") == std::string::npos;
}

bool sound_operation_time(std::string_view timestamp) { return is_real_time(timestamp) && timestamp < "9999"; }

std::vector<HeldOutcome> apply_held_ops(Connection& conn, const ApplyContext& context) {
  std::vector<HeldOutcome> out;
  // Each pass takes what can go now; one that lands may let others go (an update behind its insert).
  for (bool progress = true; progress;) {
    progress = false;
    auto rows = held_operations_of(conn, context.workspace_id);
    if (!rows) return out;
    for (const HeldRow& row : *rows) {
      if (const EntityKind* needed = find_entity_kind(row.need.word)) {
        auto here = query_optional<int64_t>(conn, "SELECT 1 FROM " + std::string(needed->table) + " WHERE id = ?1",
                                            row.need.id);
        // An update waiting for its own record goes once the record is here (after what of it is
        // held before it: the rows come oldest first) or is known gone.
        const bool waits_on_itself = row.need.word == row.entity_type && row.need.id == row.entity_id;
        Result<bool> gone = waits_on_itself && row.behind > 0 ? Result<bool>(false)
                            : waits_on_itself                 ? record_known_gone(conn, row.need.word, row.need.id)
                                                              : is_tombstoned(conn, row.need.word, row.need.id);
        // What cannot be read here stays held; the next run asks again.
        if (!here || !gone) return out;
        if (!*here && !*gone) continue;
      }
      auto taken = take_held_operation(conn, row.id);
      if (!taken) return out;
      if (!*taken) continue;  // settled earlier in this pass with its record's refused insert
      auto op = parse_sync_op(row.operation);
      if (!op) continue;  // not written by hold(); nothing could apply it
      ApplyContext ctx = context;
      ctx.sender_device_id = row.sender;
      auto outcome = apply_remote_op(conn, *op, ctx);
      if (outcome && *outcome == ApplyOutcome::held) continue;  // held again, for another record it needs
      if (!outcome && failed_on_this_device(outcome.error())) {
        // Not lost: it waits again for what it waited for, and the failure is reported.
        if (auto kept = hold_operation(conn, context.workspace_id, *op, origin_of(*op, ctx), row.sender, row.need);
            !kept)
          outcome = fail(outcome.error() + "; it could not be kept for the next run: " + kept.error());
        out.push_back(HeldOutcome{std::move(*op), std::move(outcome)});
        return out;
      }
      // A refused insert leaves the updates waiting behind it nothing to change.
      if (!outcome && op->op_type == "INSERT")
        if (!drop_held_behind_insert(conn, context.workspace_id, row.entity_type, row.entity_id)) return out;
      progress = true;
      out.push_back(HeldOutcome{std::move(*op), std::move(outcome)});
    }
  }
  return out;
}

}  // namespace dorvane
