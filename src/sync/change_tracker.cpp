#include "sync/change_tracker.h"

#include "db/statement.h"
#include "records/json_writer.h"

namespace dorvane {

namespace {
constexpr const char* kInsertOp =
    "INSERT INTO sync_oplog (entity_type, entity_id, op_type, changed_fields, field_values, device_id)\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
}

void record_change(Connection& conn, std::string_view entity_type, std::string_view entity_id,
                   std::string_view op_type, const std::optional<std::vector<std::string>>& changed_fields,
                   const nlohmann::json& field_values) {
  std::optional<std::string> changed;
  if (changed_fields) changed = to_json_text(*changed_fields);
  (void)execute(conn, kInsertOp, entity_type, entity_id, op_type, changed, to_json_text(field_values), nullptr);
}

void record_delete(Connection& conn, std::string_view entity_type, std::string_view entity_id,
                   const std::optional<std::string>& workspace_id) {
  std::optional<std::string> values;
  if (workspace_id) values = to_json_text(nlohmann::json{{"workspace_id", *workspace_id}});
  (void)execute(conn, kInsertOp, entity_type, entity_id, "DELETE", nullptr, values, nullptr);
  (void)execute(conn, "INSERT OR REPLACE INTO sync_tombstones (entity_type, entity_id) VALUES (?1, ?2)",
                entity_type, entity_id);
}

bool is_tombstoned(Connection& conn, std::string_view entity_type, std::string_view entity_id) {
  auto row = query_optional<int64_t>(conn, "SELECT 1 FROM sync_tombstones WHERE entity_type = ?1 AND entity_id = ?2",
                                     entity_type, entity_id);
  return row.ok() && row->has_value();
}

}  // namespace dorvane
