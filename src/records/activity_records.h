// The record of one row of the activity feed. Field order is key order, array-form order and
// SELECT column order.
#pragma once

#include <optional>
#include <string>

#include "records/record.h"

namespace dorvane {

struct Activity {
  std::string id;
  std::string action;
  std::string entity_type;
  std::string entity_id;
  std::optional<std::string> entity_name;
  std::optional<std::string> details;  // passed on as stored, never parsed
  std::string user_id;
  std::string created_at;
};
DORVANE_RECORD(Activity, id, action, entity_type, entity_id, entity_name, details, user_id, created_at);

}  // namespace dorvane
