// Argument and result records of notes. Field order is key order, array-form order and SELECT
// column order.
#pragma once

#include <optional>
#include <string>

#include "records/record.h"

namespace dorvane {

// --- arguments -------------------------------------------------------------------------------

struct NoteInput {
  std::optional<std::string> title;
  std::string body;
  std::optional<std::string> entity_type;
  std::optional<std::string> entity_id;
};
DORVANE_RECORD(NoteInput, title, body, entity_type, entity_id);

// --- results ---------------------------------------------------------------------------------

struct Note {
  std::string id;
  std::optional<std::string> title;
  std::string body;
  std::optional<std::string> entity_type;
  std::optional<std::string> entity_id;
  std::string created_by;
  std::string created_at;
  std::string updated_at;
};
DORVANE_RECORD(Note, id, title, body, entity_type, entity_id, created_by, created_at, updated_at);

}  // namespace dorvane
