// Argument and result records of calendar events. Field order is key order, array-form order and
// SELECT column order.
#pragma once

#include <optional>
#include <string>

#include "records/record.h"

namespace dorvane {

// --- arguments -------------------------------------------------------------------------------

struct CalendarEventInput {
  std::string title;
  std::optional<std::string> description;
  // Both times are plain text; the record checks neither their form nor that the end follows the
  // start.
  std::string start_time;
  std::string end_time;
  // An absent flag stays distinct from false here, whereas CalendarEvent holds a plain bool and
  // needs a definite value.
  std::optional<bool> all_day;
  std::optional<std::string> location;
  // The type and id are optional separately, so the record can hold one without the other.
  std::optional<std::string> entity_type;
  std::optional<std::string> entity_id;
};
DORVANE_RECORD(CalendarEventInput, title, description, start_time, end_time, all_day, location, entity_type, entity_id);

// --- results ---------------------------------------------------------------------------------

struct CalendarEvent {
  std::string id;
  std::string title;
  std::optional<std::string> description;
  std::string start_time;
  std::string end_time;
  // The initialiser matters: without it a default-constructed event would hold an indeterminate
  // bool, while the strings and optionals start out empty.
  bool all_day = false;
  std::optional<std::string> location;
  std::optional<std::string> entity_type;
  std::optional<std::string> entity_id;
  std::string created_by;
  std::string created_at;
  std::string updated_at;
};
DORVANE_RECORD(CalendarEvent, id, title, description, start_time, end_time, all_day, location, entity_type, entity_id,
               created_by, created_at, updated_at);

}  // namespace dorvane
