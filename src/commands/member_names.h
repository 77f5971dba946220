// How team members are told apart: by name, compared in one form, and by a row id every device
// derives alike from the workspace and the member's user name.
#pragma once

#include <string>
#include <string_view>

#include "db/connection.h"

namespace dorvane {

// The form in which two member names are compared: without blanks around it, without characters
// that show nothing (a zero-width space, a direction mark, a soft hyphen), case-folded, in the
// composed normal form (NFC). "bo", "Bo ", "b\u200Bo" and "Bo" are one name, and so are "Jos\u00E9"
// and "Jose\u0301".
std::string member_name_key(std::string_view name);

// The id of a workspace's member row for a user name: the row a member added by user name and
// the row the same person writes when redeeming the invite are one record on every device.
std::string member_row_id(std::string_view workspace_id, std::string_view user_name);

// The id a new row for that user name takes here: member_row_id, unless a removal tombstoned it
// (then no device would take the row again), in which case the next id of a chain that every
// device derives alike from the removed one. A member added again after a removal and the row the
// person writes on joining are therefore one record too, on every device that saw the removal.
// A failing tombstone read is the answer, never "not removed".
Result<std::string> free_member_row_id(Connection& conn, std::string_view workspace_id, std::string_view user_name);

}  // namespace dorvane
