// Whom a team-member row names when a second creation of the same row arrives. A member's row id
// is derived from the workspace and a user name, so the row a member added by name gets, the row
// that person writes on joining, and the row of any other device of an account of that name are
// one record. Who the record names must come out alike on every device, whatever order the
// creations arrive in and whatever their times:
//   - a creation that names a person beats one that names nobody (a member added by name), so the
//     joiner's id is kept, never lost to an adding made in the same second or after the join;
//   - the owner's creation beats any other that names someone: no join takes over the owner's row;
//   - of two other creations naming different people, the earlier one keeps the row.
// The winning creation takes every column its rival's creation wrote (later edits keep their own
// versions); the losing creation changes nothing. Any other operation goes by its versions.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "platform/result.h"
#include "sync/change_tracker.h"

namespace dorvane {

struct MemberClaim {
  enum class Outcome { by_versions, incoming_wins, stored_wins };
  Outcome outcome = Outcome::by_versions;
  // The version of the stored row's own claim (its user_id column) when the incoming one wins.
  std::optional<ColumnVersion> stored_claim;
};

// How a pulled INSERT of a team-member row that is stored here already settles with it. versions
// are the stored row's column versions.
Result<MemberClaim> settle_member_claim(Connection& conn, std::string_view entity_id, const nlohmann::json& values,
                                        const ColumnVersion& incoming,
                                        const std::map<std::string, ColumnVersion>& versions);

// Whether a column takes the incoming value: by its versions (by_versions), or, for a winning
// claim, also where the stored value was written no later than the rival claim.
bool member_claim_takes(const MemberClaim& claim, const ColumnVersion* stored, bool by_versions);

}  // namespace dorvane
