// Column additions, added tables, data migrations and seeds of the main database. They run at
// every start, right after the schema script, on the connection before it is shared.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "db/connection.h"

namespace dorvane {

// The value of PRAGMA user_version once the deals have been moved to the three pipelines. The
// move rewrites stage words, so it must happen once per database file and never touch deals
// made since.
inline constexpr int kDealPipelinesMigratedVersion = 1;

// An index that serves list pages in their order. Every start makes any of them that is missing.
// One that only orders (orders_only) is read by no write, so a bulk load may drop it while its
// rows go in and make it again after: once over all rows costs less than keeping it up row by
// row, when each new row lands somewhere else in it.
struct ListIndex {
  const char* name;
  const char* table;
  const char* columns;
  bool orders_only;
};
std::span<const ListIndex> list_indexes();
std::string create_index_sql(const ListIndex& index);

// Every step in order; each statement's failure is ignored (it may have run before).
void migrate_main_database(Connection& conn);

// Admin and Member with their permissions, when no role exists at all.
void seed_default_roles(Connection& conn);

// Every workspace's "General" list with the default statuses where seed_default_task_list makes it.
void seed_default_task_lists(Connection& conn);

// Makes the workspace's "General" list, with the default statuses, when it is not here and the
// workspace has no list at all or holds tasks of it (they came from a device that has it). Its
// ids are derived alike on every device, so making it again anywhere is one record; a General or
// a status of it deleted on any device (its tombstone is here) is never made again. Safe to
// repeat; fails with the database's message when a look-up or the list's insert fails.
Status seed_default_task_list(Connection& conn, std::string_view workspace_id);

// Ids of the seeded "General" list of a workspace and of its statuses (by status group). Every
// device of a workspace seeds the same ids, so tasks that point at them agree across devices.
std::string default_task_list_id(std::string_view workspace_id);
std::string default_task_status_id(std::string_view workspace_id, std::string_view group_name);

}  // namespace dorvane
