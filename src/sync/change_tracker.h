// The local change log: every create, update and delete of a synchronised record appends one
// operation right after its own write, on the same locked connection. The log's failures are
// swallowed: the record's own write already succeeded and the command answers as such.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"

namespace dorvane {

// One INSERT or UPDATE operation. changed_fields: the columns an UPDATE sets (absent for an
// INSERT); field_values: column → value (written with its keys in ascending order).
void record_change(Connection& conn, std::string_view entity_type, std::string_view entity_id,
                   std::string_view op_type, const std::optional<std::vector<std::string>>& changed_fields,
                   const nlohmann::json& field_values);

// One DELETE operation and a tombstone. The workspace is taken before the row is deleted, so the
// push can still tell which workspace the delete belongs to.
void record_delete(Connection& conn, std::string_view entity_type, std::string_view entity_id,
                   const std::optional<std::string>& workspace_id);

// True when the record was deleted here or by a pulled operation; any failure answers false.
bool is_tombstoned(Connection& conn, std::string_view entity_type, std::string_view entity_id);

}  // namespace dorvane
