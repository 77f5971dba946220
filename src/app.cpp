/*
 * Opens the two SQLite files of the program and turns them into the shared states that commands
 * and sync work on. setup_app first readies the main database with its schema, migrations and
 * workspace keys, then opens the key database, then builds the sync manager from both states. The
 * order matters: the data directory is created only while the main database is opened, and the
 * sync tasks start once all three states are registered. Failures checked here end in fatal_stop,
 * so the openers return a plain Connection rather than a Result.
 */
#include "app.h"

#include "crypto/key_store.h"
#include "crypto/secret_store.h"
#include "crypto/workspace_keys.h"
#include "db/list_query.h"
#include "db/migrations.h"
#include "db/schema.h"
#include "db/statement.h"
#include "platform/data_dir.h"
#include "platform/fatal.h"
#include "sync/change_tracker.h"

namespace dorvane {

namespace {

std::filesystem::path app_data_dir_or_stop() {
  auto dir = resolve_app_data_dir();
  if (!dir) fatal_stop("Failed to get app data directory", dir.error());
  return *dir;
}

Connection open_main_database() {
  auto dir = app_data_dir_or_stop();
  if (auto created = create_app_data_dir(dir); !created)
    fatal_stop("Failed to create app data directory", created.error());
  auto conn = open_connection(dir / "dorvane.db");
  if (!conn) fatal_stop("Failed to open database", conn.error());
  if (auto s = exec_batch(*conn, "PRAGMA journal_mode=WAL;"); !s) fatal_stop("Failed to set WAL mode", s.error());
  // SQLite keeps this setting per connection, not in the file as it does WAL mode, so it has to be
  // set again at every opening.
  if (auto s = exec_batch(*conn, "PRAGMA foreign_keys=ON;"); !s) fatal_stop("Failed to enable foreign keys", s.error());
  if (auto s = exec_batch(*conn, kListPageCache); !s) fatal_stop("Failed to set the page cache", s.error());
  if (auto s = run_main_schema(*conn); !s) fatal_stop("Failed to initialize database schema", s.error());
  if (auto s = ensure_sync_bookkeeping(*conn); !s) fatal_stop("Failed to initialize database schema", s.error());
  return std::move(*conn);
}

// Relies on open_main_database having run before, since this function does not create the
// directory itself.
Connection open_key_database() {
  auto dir = app_data_dir_or_stop();
  configure_secret_store({dir});
  auto conn = open_connection(dir / "dorvane_crypto.db");
  if (!conn) fatal_stop("Failed to open crypto db", conn.error());
  if (auto s = key_store_schema(*conn); !s) fatal_stop("Failed to init crypto schema", s.error());
  return std::move(*conn);
}

}  // namespace

void setup_app(App& app) {
  Connection main = open_main_database();
  migrate_main_database(main);
  if (auto keyed = ensure_workspace_keys(main); !keyed) fatal_stop("Failed to create workspace keys", keyed.error());
  // Operations not yet pushed are kept: they are exactly the changes other devices have not seen.
  DbState db{std::make_shared<Database>(std::move(main))};
  app.registry.manage(db);

  CryptoDbState crypto{std::make_shared<Database>(open_key_database())};
  app.registry.manage(crypto);

  SyncManagerState manager = new_sync_manager(db, crypto);
  app.registry.manage(manager);
  start_sync_tasks(app.runtime, manager);
}

}  // namespace dorvane
