#include "db/migrations.h"

namespace dorvane {

void migrate_main_database(Connection& conn) {
  seed_default_roles(conn);
  seed_default_task_lists(conn);
}
void seed_default_roles(Connection&) {}
void seed_default_task_lists(Connection&) {}
void ensure_workspace_keys(Connection&) {}

}  // namespace dorvane
