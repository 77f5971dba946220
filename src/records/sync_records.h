// Records of the change log and of synchronisation answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/record.h"

namespace dorvane {

// One row of sync_oplog as get_unsynced_ops answers it (the synced flag is not part of it).
struct OplogEntry {
  int64_t sequence_id = 0;
  std::string entity_type;
  std::string entity_id;
  std::string op_type;
  std::optional<std::string> changed_fields;
  std::optional<std::string> field_values;
  std::string timestamp;
  std::optional<std::string> device_id;
};
DORVANE_RECORD(OplogEntry, sequence_id, entity_type, entity_id, op_type, changed_fields, field_values, timestamp,
               device_id);

}  // namespace dorvane
