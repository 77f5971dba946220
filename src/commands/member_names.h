// How team members are told apart: by name, compared in one form, and by a row id every device
// derives alike from the workspace and the member's user name.
#pragma once

#include <string>
#include <string_view>

namespace dorvane {

// The form in which two member names are compared: without blanks around it, without characters
// that show nothing (a zero-width space, a direction mark, a soft hyphen), case-folded, in the
// composed normal form (NFC). "bo", "Bo ", "b\u200Bo" and "Bo" are one name, and so are "Jos\u00E9"
// and "Jose\u0301".
std::string member_name_key(std::string_view name);

// The id of a workspace's member row for a user name: the row a member added by user name and
// the row the same person writes when redeeming the invite are one record on every device.
std::string member_row_id(std::string_view workspace_id, std::string_view user_name);

}  // namespace dorvane
