/*
 * Settles rival creations of one team-member row in two stages. settle_member_claim compares the
 * stored and incoming claims once for the whole row, reading the database but writing nothing;
 * member_claim_takes then turns that outcome into a yes or no for a single column.
 */
#include "sync/member_claims.h"

#include "db/statement.h"

namespace dorvane {

namespace {

constexpr const char* kOwnerRole = "owner";

// A missing key, a JSON null and a non-string value all read as nobody; an empty string still
// counts as a value.
std::optional<std::string> text_value(const nlohmann::json& values, const char* key) {
  auto it = values.find(key);
  if (it == values.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

Result<MemberClaim> settle_member_claim(Connection& conn, std::string_view entity_id, const nlohmann::json& values,
                                        const ColumnVersion& incoming,
                                        const std::map<std::string, ColumnVersion>& versions) {
  // The typeof checks turn a non-text column into NULL, so stored values follow the same rule as
  // text_value.
  auto stored = query_optional<std::tuple<std::optional<std::string>, std::optional<std::string>>>(
      conn,
      "SELECT CASE WHEN typeof(user_id) = 'text' THEN user_id END, CASE WHEN typeof(role) = 'text' THEN role END "
      "FROM team_members WHERE id = ?1",
      std::string(entity_id));
  if (!stored) return stored.take_error();
  if (!*stored) return MemberClaim{};
  const auto& [held, held_role] = **stored;
  const std::optional<std::string> claimed = text_value(values, "user_id");
  // A claim that names someone ranks above one that names nobody, the owner's above another's (a
  // device of the owner's account joining by a code claims the owner's row under the same id).
  auto rank = [](const std::optional<std::string>& user, const std::optional<std::string>& role) {
    // Pairs compare the user first: (true, false) beats (false, true), so a named non-owner
    // outranks an owner row naming nobody.
    return std::pair{user.has_value(), role == kOwnerRole};
  };
  const auto held_rank = rank(held, held_role);
  const auto claimed_rank = rank(claimed, text_value(values, "role"));
  if (held == claimed && held_rank == claimed_rank) return MemberClaim{};
  // With equal ranks, a missing stored version or an equal one leaves the row as it is.
  auto claim_version = versions.find("user_id");
  const std::optional<ColumnVersion> stored_claim = claim_version != versions.end()
                                                        ? std::optional<ColumnVersion>(claim_version->second)
                                                        : std::nullopt;
  // Of two like claims naming different people, the earlier keeps the row.
  const bool incoming_wins = claimed_rank != held_rank ? claimed_rank > held_rank
                                                       : stored_claim && incoming < *stored_claim;
  if (!incoming_wins) return MemberClaim{MemberClaim::Outcome::stored_wins, std::nullopt};
  return MemberClaim{MemberClaim::Outcome::incoming_wins, stored_claim};
}

bool member_claim_takes(const MemberClaim& claim, const ColumnVersion* stored, bool by_versions) {
  if (claim.outcome != MemberClaim::Outcome::incoming_wins || by_versions) return by_versions;
  // With the rival claim at version 5, a column stored at 5 is taken and one edited at 8 stays.
  return stored == nullptr || !claim.stored_claim || *stored <= *claim.stored_claim;
}

}  // namespace dorvane
