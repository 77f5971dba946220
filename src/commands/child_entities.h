// The child records of contacts and companies (phone numbers, e-mail addresses, social profiles,
// postal addresses): what the owner commands need of the one child-list engine.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/connection.h"
#include "platform/result.h"
#include "records/contact_records.h"

namespace dorvane {

enum class OwnerKind { kContact, kCompany };

// The four child lists of every owner among owner_ids, keyed by owner id, each list in the order
// of the matching list command. Owners without children have no entry. The ids travel as one
// bound JSON array, so any number of owners costs one statement per kind.
Result<std::unordered_map<std::string, ChildLists>> load_child_lists(Connection& conn, OwnerKind owner,
                                                                     const std::vector<std::string>& owner_ids);

// One child row: its change-log entity type word and id.
struct ChildRow {
  std::string_view entity_type;
  std::string id;
};

// Every child row of one owner, read before the owner is deleted: the database's cascade removes
// them with the owner, and each still needs its own DELETE operation.
Result<std::vector<ChildRow>> child_rows_of(Connection& conn, OwnerKind owner, std::string_view owner_id);

}  // namespace dorvane
