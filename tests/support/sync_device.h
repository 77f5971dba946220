// One installation of the program inside the test process: its own data folder with both
// databases brought up as start-up does, its sync manager, and the real command table to call
// commands through (task commands answer from the runtime's workers; call() waits for them).
#pragma once

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands/dispatcher.h"
#include "support/temp_dir.h"
#include "sync/manager.h"

namespace dorvane::testing {

struct Answer {
  bool ok = false;
  nlohmann::json value;  // when ok
  std::string text;      // when ok: the answer exactly as written
  std::string error;     // when not
};

class SyncDevice {
 public:
  SyncDevice();
  ~SyncDevice();
  SyncDevice(const SyncDevice&) = delete;
  SyncDevice& operator=(const SyncDevice&) = delete;

  Answer call(const std::string& command, const nlohmann::json& args = nlohmann::json::object());
  // The value of a call that must succeed (the test fails otherwise).
  nlohmann::json ok(const std::string& command, const nlohmann::json& args = nlohmann::json::object());

  // Rows of a main-database query, each as its values joined by "|" (NULL for null).
  std::vector<std::string> rows(const std::string& sql);
  std::string one(const std::string& sql);
  void exec(const std::string& sql);

  // Makes every statement that reads the table through the main connection fail, as a broken or
  // locked table would, until called again with an empty name. The program's own statements meet
  // it as they are prepared (SQLite prepares the cached ones again).
  void fail_reads_of(const std::string& table);

  // Closes everything and opens the same folder again, as the next start of the program would.
  void restart();
  // Starts again with a new, empty main database beside the same key database (device identity
  // and relay credentials stay), as after the main database file was lost.
  void recreate_main_database();

  SyncManager& manager() { return *manager_; }
  const SyncManagerState& manager_state() const { return manager_; }
  const DbState& db() const { return db_; }
  const CryptoDbState& crypto() const { return crypto_; }
  const std::filesystem::path& folder() const { return dir_.path(); }

 private:
  void open();
  void close();
  TempDir dir_;
  std::string unreadable_table_;
  std::unique_ptr<App> app_;
  DbState db_;
  CryptoDbState crypto_;
  SyncManagerState manager_;
};

// Contact records written the way the contact commands write them: the row, then its change-log
// operation (a delete also leaves its tombstone). The user must exist on this device.
void add_contact(SyncDevice& device, const std::string& workspace_id, const std::string& id,
                 const std::string& first_name, const std::string& last_name, const std::string& user_id);
void rename_contact(SyncDevice& device, const std::string& id, const std::string& first_name);
void delete_contact(SyncDevice& device, const std::string& id);

// An account made as the first-run screen makes it, then the device registered under it; answers
// the local user id.
std::string sign_up(SyncDevice& device, const std::string& name, const std::string& password,
                    const nlohmann::json& invite = nullptr);
// "I Already Have an Account": a local account of the same name, a new device identity.
std::string sign_in_elsewhere(SyncDevice& device, const std::string& name, const std::string& password);

// Times have whole seconds; a change meant to come after another moves the clock on a second
// instead of waiting for it.
void next_second();

// Protects secrets with a key file in a folder of the test's own, never the desktop's store.
void use_test_secret_store(const std::filesystem::path& folder);

}  // namespace dorvane::testing
