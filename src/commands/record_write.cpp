#include "commands/record_write.h"

#include "db/side_records.h"
#include "db/statement.h"
#include "records/json_reader.h"

#include "sync/change_tracker.h"
#include "sync/entity_catalog.h"

namespace dorvane {

namespace {

// One stored value as it travels: texts and numbers as they are, anything else as null.
Json column_json(sqlite3_stmt* stmt, int index) {
  switch (sqlite3_column_type(stmt, index)) {
    case SQLITE_TEXT:
      return std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, index)),
                         static_cast<size_t>(sqlite3_column_bytes(stmt, index)));
    case SQLITE_INTEGER:
      return sqlite3_column_int64(stmt, index);
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt, index);
    default:
      return nullptr;
  }
}

const EntityKind& kind_of(std::string_view entity) {
  const EntityKind* kind = find_entity_kind(entity);
  // Every entity word the commands pass is a catalogue constant.
  if (kind == nullptr) std::abort();
  return *kind;
}

bool has_column(const EntityKind& kind, std::string_view column) {
  for (auto c : kind.columns)
    if (c == column) return true;
  return false;
}

// The UPDATE operation of an edit: the columns whose stored value the write changed, then the keys
// a receiver routes it by (updated_at travels as such, never as a changed column). A write that
// changed nothing writes no operation; one that changed only updated_at sends just that, so the
// record stays the same on every device.
Status log_edit(Connection& conn, const EntityKind& kind, const RecordWrite& write, const Json& before) {
  auto after = stored_record(conn, write.entity, write.id);
  if (!after) return after.take_error();
  if (!*after) return {};
  const Json& now = **after;
  auto differs = [&](const std::string& name) {
    auto old = before.find(name);
    return old == before.end() || *old != now[name];
  };
  std::vector<std::string> changed;
  Json values = Json::object();
  for (auto column : kind.columns) {
    const std::string name(column);
    if (name == "id" || name == "updated_at" || !now.contains(name) || !differs(name)) continue;
    changed.push_back(name);
    values[name] = now[name];
  }
  const bool touched = now.contains("updated_at") && differs("updated_at");
  if (changed.empty() && !touched) return {};
  values["id"] = write.id;
  for (const char* key : {"updated_at", "workspace_id"})
    if (now.contains(key)) values[key] = now[key];
  return record_change(conn, write.entity, write.id, "UPDATE", changed, values);
}

}  // namespace

Result<std::optional<Json>> stored_record(Connection& conn, std::string_view entity, std::string_view id) {
  const EntityKind& kind = kind_of(entity);
  std::string sql = "SELECT ";
  for (std::size_t i = 0; i < kind.columns.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += kind.columns[i];
  }
  sql += " FROM " + std::string(kind.table) + " WHERE id = ?1";
  Statement stmt(conn, sql);
  if (!stmt.prepared()) return fail(stmt.prepare_error());
  if (auto bound = stmt.bind_all(id); !bound) return bound.take_error();
  auto row = stmt.step();
  if (!row) return row.take_error();
  if (!*row) return std::optional<Json>();
  Json values = Json::object();
  for (std::size_t i = 0; i < kind.columns.size(); ++i)
    values[std::string(kind.columns[i])] = column_json(stmt.get(), static_cast<int>(i));
  return std::optional<Json>(std::move(values));
}

Status finish_record_write(Connection& conn, const RecordWrite& write, const std::optional<Json>& before,
                           const RowWrite& row) {
  const EntityKind& kind = kind_of(write.entity);
  if (row.activity) {
    const ActivityEntry& a = *row.activity;
    log_activity(conn, a.action, write.entity, write.id, a.name, a.details, a.user_id, std::nullopt);
  }
  switch (write.op) {
    case WriteOp::create:
      if (kind.search) refresh_search_row(conn, write.entity, write.id, /*is_new=*/true);
      return record_change(conn, write.entity, write.id, "INSERT", std::nullopt, row.values);
    case WriteOp::update:
      if (kind.search) refresh_search_row(conn, write.entity, write.id);
      if (row.columns) return record_change(conn, write.entity, write.id, "UPDATE", row.columns, row.values);
      return log_edit(conn, kind, write, before.value_or(Json::object()));
    case WriteOp::remove: {
      if (kind.search) {
        if (auto removed = remove_from_search(conn, write.entity, write.id); !removed) return removed;
      }
      std::optional<std::string> workspace;
      if (has_column(kind, "workspace_id")) {
        workspace = "default";
        if (before) {
          auto it = before->find("workspace_id");
          if (it != before->end() && it->is_string()) workspace = it->get<std::string>();
        }
      }
      return record_delete(conn, write.entity, write.id, workspace);
    }
  }
  return {};
}

}  // namespace dorvane
