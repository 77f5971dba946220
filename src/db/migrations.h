// Column additions, added tables, data migrations and seeds of the main database.
#pragma once
#include "db/connection.h"

namespace dorvane {

// Every step in order; each statement's failure is ignored (it may have run before).
void migrate_main_database(Connection& conn);
void seed_default_roles(Connection& conn);
void seed_default_task_lists(Connection& conn);
// Every workspace without a key gets 32 random bytes (standard base64).
void ensure_workspace_keys(Connection& conn);

}  // namespace dorvane
