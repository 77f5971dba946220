// Column additions, added tables, data migrations and seeds of the main database. They run at
// every start, right after the schema script, on the connection before it is shared.
#pragma once

#include <string>
#include <string_view>

#include "db/connection.h"

namespace dorvane {

// The value of PRAGMA user_version once the deals have been moved to the three pipelines. The
// move rewrites stage words, so it must happen once per database file and never touch deals
// made since.
inline constexpr int kDealPipelinesMigratedVersion = 1;

// Every step in order; each statement's failure is ignored (it may have run before).
void migrate_main_database(Connection& conn);

// Admin and Member with their permissions, when no role exists at all.
void seed_default_roles(Connection& conn);

// A "General" list with the default statuses for every workspace that has no list.
void seed_default_task_lists(Connection& conn);

// Ids of the seeded "General" list of a workspace and of its statuses (by status group). Every
// device of a workspace seeds the same ids, so tasks that point at them agree across devices.
std::string default_task_list_id(std::string_view workspace_id);
std::string default_task_status_id(std::string_view workspace_id, std::string_view group_name);

}  // namespace dorvane
