/*
 * Plays one whole device in a sync test, with its own folder, main database, key database, sync
 * manager and command runtime. open builds these up and close takes them down, so restart and
 * recreate_main_database show what a device still knows from its files. call waits for a command's
 * reply, whichever thread it comes from. The row and contact helpers go past the commands straight
 * to the main database and take its lock themselves.
 */
#include "support/sync_device.h"

#include "support/main_db.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <future>
#include <thread>

#include "crypto/key_store.h"
#include "crypto/secret_store.h"
#include "crypto/workspace_keys.h"
#include "db/list_query.h"
#include "db/migrations.h"
#include "db/schema.h"
#include "db/statement.h"
#include "platform/util.h"
#include "sync/change_tracker.h"

namespace dorvane::testing {

namespace {

Connection open_or_throw(const std::filesystem::path& file) {
  auto conn = open_connection(file);
  if (!conn) throw std::runtime_error(conn.error());
  return std::move(*conn);
}

// Turns a failed step into an exception that names it, such as "schema: " and the database's
// message, so a half-built device does not go on into a test.
void check(const Status& s, const char* what) {
  if (!s) throw std::runtime_error(std::string(what) + ": " + s.error());
}

}  // namespace

void use_test_secret_store(const std::filesystem::path& folder) {
  configure_secret_store(SecretStoreConfig{folder, false});
}

SyncDevice::SyncDevice() { open(); }

SyncDevice::~SyncDevice() {
  // app_ is empty when a restart closed the device and open then threw.
  if (app_) app_->runtime.shutdown();
}

void SyncDevice::open() {
  Connection main = open_or_throw(dir_.path() / "dorvane.db");
  check(exec_batch(main, "PRAGMA journal_mode=WAL;"), "WAL");
  check(exec_batch(main, "PRAGMA foreign_keys=ON;"), "foreign keys");
  check(exec_batch(main, "PRAGMA synchronous=OFF;"), "synchronous");  // power loss is not under test
  // The page cache the program's start-up gives its main connection: a sync on a device with
  // SQLite's small default one would read back from the file what the program keeps in memory.
  check(exec_batch(main, kListPageCache), "page cache");
  check(run_main_schema(main), "schema");
  check(ensure_sync_bookkeeping(main), "sync bookkeeping");
  migrate_main_database(main);
  check(ensure_workspace_keys(main), "workspace keys");
  // The set-up above needs no lock because the connection was still local. From here it is shared,
  // and the helpers below reach it through lock_db.
  db_ = DbState{std::make_shared<Database>(std::move(main))};
  Connection keys = open_or_throw(dir_.path() / "dorvane_crypto.db");
  check(key_store_schema(keys), "key store");
  crypto_ = CryptoDbState{std::make_shared<Database>(std::move(keys))};
  // The manager is made from both database states, so both have to be ready first. The registry is
  // given the same states the device keeps, so commands and helpers such as rows see one database.
  manager_ = new_sync_manager(db_, crypto_);
  app_ = std::make_unique<App>();
  app_->table = &command_table();
  app_->registry.manage(db_);
  app_->registry.manage(crypto_);
  app_->registry.manage(manager_);
}

void SyncDevice::close() {
  // The runtime stops first, while the manager and the databases its tasks may be using still
  // exist; the databases are let go last. app_ must be set, so close needs an open before it.
  app_->runtime.shutdown();
  app_.reset();
  manager_.reset();
  db_ = {};
  crypto_ = {};
}

void SyncDevice::restart() {
  close();
  open();
}

void SyncDevice::recreate_main_database() {
  close();
  // The -wal and -shm files belong to the old database, and SQLite could take a left-over log for
  // part of the new one. A missing file is no error for remove. dorvane_crypto.db stays, so the
  // device comes back with its key store but an empty main database.
  for (const char* name : {"dorvane.db", "dorvane.db-wal", "dorvane.db-shm"})
    std::filesystem::remove(dir_.path() / name);
  open();
}

Answer SyncDevice::call(const std::string& command, const nlohmann::json& args) {
  // The promise is shared with the callback because the reply may come on another thread, after
  // dispatch_command has returned. It takes one answer: a second set_value would throw.
  auto done = std::make_shared<std::promise<Answer>>();
  auto answer = done->get_future();
  ReplyHandle reply([done](bool ok, std::string text) {
    Answer a;
    a.ok = ok;
    if (ok) {
      a.value = nlohmann::json::parse(text);
      a.text = std::move(text);
    } else {
      a.error = std::move(text);
    }
    done->set_value(std::move(a));
  });
  // With no command to run there is no reply to come, and get() below waits without a time limit,
  // so this case has to be answered here.
  if (!dispatch_command(*app_, CommandCall{command, args}, reply)) return Answer{false, {}, {}, "Command not found"};
  return answer.get();
}

nlohmann::json SyncDevice::ok(const std::string& command, const nlohmann::json& args) {
  Answer a = call(command, args);
  EXPECT_TRUE(a.ok) << command << " " << args.dump() << ": " << a.error;
  // After a rejection this is a null value, since call fills value just for a success; the test
  // has failed by then but goes on.
  return a.value;
}

std::vector<std::string> SyncDevice::rows(const std::string& sql) {
  auto guard = lock_db(db_);
  if (!guard) throw std::runtime_error(guard.error());
  return text_rows(guard->conn(), sql);
}

std::string SyncDevice::one(const std::string& sql) {
  auto r = rows(sql);
  return r.empty() ? "<no row>" : r.front();
}

void SyncDevice::exec(const std::string& sql) {
  auto guard = lock_db(db_);
  if (!guard) throw std::runtime_error(guard.error());
  check(exec_batch(guard->conn(), sql), "exec");
}

void SyncDevice::fail_reads_of(const std::string& table) {
  auto guard = lock_db(db_);
  if (!guard) throw std::runtime_error(guard.error());
  // SQLite keeps the bare pointer and uses it whenever a later statement is compiled, so the name
  // has to live in the device. A pointer to the parameter would be dangling by then.
  unreadable_table_ = table;
  auto deny = [](void* unreadable, int action, const char* table_name, const char*, const char*, const char*) {
    // SQLite asks with SQLITE_READ for the columns a statement reads, and a denial makes compiling
    // it fail, so the caller gets an error and not an empty result. A plain INSERT into the same
    // table asks for another action and still passes.
    const bool denied = action == SQLITE_READ && table_name != nullptr &&
                        *static_cast<const std::string*>(unreadable) == table_name;
    return denied ? SQLITE_DENY : SQLITE_OK;
  };
  // An empty name lifts the ban. The authorizer belongs to the connection, so restart drops it
  // too.
  if (table.empty())
    sqlite3_set_authorizer(guard->conn().handle(), nullptr, nullptr);
  else
    sqlite3_set_authorizer(guard->conn().handle(), deny, &unreadable_table_);
}

void next_second() { advance_clock(std::chrono::seconds(1)); }

std::string sign_up(SyncDevice& device, const std::string& name, const std::string& password,
                    const nlohmann::json& invite) {
  auto session = device.ok("signup", {{"username", name},
                                      {"password", password},
                                      {"displayName", name + " Example"},
                                      {"email", nullptr},
                                      {"inviteCode", invite}});
  device.ok("initialize_device", {{"deviceName", name + "'s laptop"}});
  device.ok("sync_set_credentials", {{"username", name}, {"password", password}});
  device.ok("sync_register_device", {{"username", name}, {"password", password}, {"deviceName", name + "'s laptop"}});
  // If signup was rejected, session is null and turning its missing user_id into a string throws,
  // so no empty id gets back to the test.
  return session["user_id"];
}

std::string sign_in_elsewhere(SyncDevice& device, const std::string& name, const std::string& password) {
  // Unlike sign_up, this takes no invite and starts from an account that exists already. The
  // device steps are the same but with another name, so one user has "ann's laptop" and "ann's
  // desktop".
  auto session = device.ok("create_local_user_from_existing",
                           {{"username", name}, {"password", password}, {"displayName", name}});
  device.ok("initialize_device", {{"deviceName", name + "'s desktop"}});
  device.ok("sync_set_credentials", {{"username", name}, {"password", password}});
  device.ok("sync_register_device", {{"username", name}, {"password", password}, {"deviceName", name + "'s desktop"}});
  return session["user_id"];
}

void add_contact(SyncDevice& device, const std::string& workspace_id, const std::string& id,
                 const std::string& first_name, const std::string& last_name, const std::string& user_id) {
  // The lock is held to the end of the function, so nobody else who takes it can see the row
  // without its change record.
  auto guard = lock_db(device.db());
  if (!guard) throw std::runtime_error(guard.error());
  Connection& conn = guard->conn();
  std::string t = now_timestamp();
  // ?5 stands twice, so both times are the same t. The record below repeats the row's values and
  // has to be kept in step with the columns here.
  auto r = execute(conn,
                   "INSERT INTO contacts (id, first_name, last_name, created_by, created_at, updated_at, workspace_id) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?5, ?6)",
                   id, first_name, last_name, user_id, t, workspace_id);
  if (!r) throw std::runtime_error(r.error());
  EXPECT_TRUE(record_change(conn, "contact", id, "INSERT", std::nullopt,
                            {{"created_at", t},
                             {"created_by", user_id},
                             {"email", nullptr},
                             {"first_name", first_name},
                             {"id", id},
                             {"last_name", last_name},
                             {"updated_at", t},
                             {"workspace_id", workspace_id}}));
}

void rename_contact(SyncDevice& device, const std::string& id, const std::string& first_name) {
  auto guard = lock_db(device.db());
  if (!guard) throw std::runtime_error(guard.error());
  Connection& conn = guard->conn();
  std::string t = now_timestamp();
  // The id must be that of an existing contact: an UPDATE that matches no row is no error in
  // SQLite, and the change would be recorded all the same.
  auto r = execute(conn, "UPDATE contacts SET first_name = ?1, updated_at = ?2 WHERE id = ?3", first_name, t, id);
  if (!r) throw std::runtime_error(r.error());
  // The list names first_name as the changed field, while updated_at travels along in the values
  // without being listed. An INSERT passes nullopt in its place.
  EXPECT_TRUE(record_change(conn, "contact", id, "UPDATE", std::vector<std::string>{"first_name"},
                            {{"first_name", first_name}, {"updated_at", t}}));
}

void delete_contact(SyncDevice& device, const std::string& id) {
  auto guard = lock_db(device.db());
  if (!guard) throw std::runtime_error(guard.error());
  Connection& conn = guard->conn();
  // Read before the DELETE, because record_delete needs the workspace and the row that holds it is
  // gone afterwards.
  auto ws = query_one<std::string>(conn, "SELECT workspace_id FROM contacts WHERE id = ?1", id);
  if (!ws) throw std::runtime_error(ws.error());
  auto r = execute(conn, "DELETE FROM contacts WHERE id = ?1", id);
  if (!r) throw std::runtime_error(r.error());
  EXPECT_TRUE(record_delete(conn, "contact", id, *ws));
}

}  // namespace dorvane::testing
