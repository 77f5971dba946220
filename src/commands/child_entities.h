// The child records of contacts and companies (phone numbers, e-mail addresses, social profiles,
// postal addresses): what the owner commands need of the one child-list engine.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "platform/result.h"
#include "records/contact_records.h"

namespace dorvane {

enum class OwnerKind { kContact, kCompany };

// The full list view of one page of owners: each with its four child lists attached, each list
// in the order of the matching list command (empty for an owner without children). The owner
// ids travel as one bound JSON array, so a page of any size costs one statement per kind.
Result<std::vector<ContactFull>> with_child_lists(Connection& conn, std::vector<Contact> page);
Result<std::vector<CompanyFull>> with_child_lists(Connection& conn, std::vector<Company> page);

// Deletes a contact or company on the write road, with its child rows and links (the database's
// cascade), its search row and a "deleted" activity row. The owner gets a DELETE operation and so
// does each child row, read before the cascade removes it, so other devices drop them too. An id
// that names no owner changes nothing.
Status delete_owner(const DbState& db, OwnerKind owner, const std::string& id, const std::string& user_id);

}  // namespace dorvane
