// Devices of one workspace editing the same records through the test relay: edits of different
// fields both survive, a task assigned to another member saves anywhere, and a loop of parents
// made on two devices stays visible and can be broken.
#include <gtest/gtest.h>

#include <memory>

#include "crypto/base64.h"
#include "platform/util.h"
#include "support/sync_device.h"
#include "support/test_relay.h"

namespace dorvane {
namespace {

using nlohmann::json;
using testing::SyncDevice;

constexpr const char* kWs = "ws-edits";

// Devices of one account that share one workspace and its key, registered with the relay.
class SharedWorkspace : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::use_test_secret_store(secrets.path());
    testing::use_relay(relay);
    const std::string key = base64_encode(random_bytes(32));
    for (auto& d : devices) {
      d = std::make_unique<SyncDevice>();
      d->exec("INSERT INTO users (id, username, password_hash, display_name) VALUES ('user-1', 'ana', 'x', 'Ana')");
      d->ok("initialize_device", {{"deviceName", "device"}});
      d->ok("sync_register_device", {{"username", "ana"}, {"password", "pw"}, {"deviceName", "device"}});
      d->exec(std::string("INSERT INTO workspaces (id, name, owner_id) VALUES ('") + kWs + "', 'Edits', 'user-1')");
      d->exec(std::string("INSERT INTO workspace_keys (workspace_id, key_b64) VALUES ('") + kWs + "', '" + key + "')");
    }
  }
  SyncDevice& a() { return *devices[0]; }
  SyncDevice& b() { return *devices[1]; }
  SyncDevice& c() { return *devices[2]; }
  void sync(SyncDevice& d) { EXPECT_EQ(d.ok("sync_now")["errors"], json::array()); }
  void sync_all() {
    for (int round = 0; round < 2; ++round)
      for (auto& d : devices) sync(*d);
  }

  testing::TempDir secrets;
  testing::TestRelay relay{false};
  std::unique_ptr<SyncDevice> devices[3];
};

struct FieldEditCase {
  const char* kind;   // in the command names
  const char* table;  // where the fields are stored
  json created;       // the record as created
  const char* first_field;
  const char* first_value;   // set on device A
  const char* second_field;  // set on device B a second later, before it has seen A's edit
  const char* second_value;
};

TEST_F(SharedWorkspace, EditsOfDifferentFieldsOnTwoDevicesBothSurvive) {
  const FieldEditCase cases[] = {
      {"contact",
       "contacts",
       {{"first_name", "Ada"}, {"last_name", "Lovelace"}, {"city", "Oslo"}},
       "first_name",
       "Augusta",
       "city",
       "Lima"},
      {"company",
       "companies",
       {{"name", "Acme"}, {"city", "Oslo"}, {"industry", "Tools"}},
       "name",
       "Acme Corp",
       "city",
       "Lima"},
      {"deal",
       "deals",
       {{"name", "Pilot"}, {"amount", 500.0}, {"description", "warm"}},
       "name",
       "Pilot 2",
       "description",
       "hot"},
      {"task",
       "tasks",
       {{"title", "Call"}, {"description", "today"}, {"assignee_id", "user-1"}},
       "title",
       "Call back",
       "description",
       "tomorrow"},
      {"note",
       "notes",
       {{"title", "Minutes"}, {"body", "First draft"}},
       "title",
       "Minutes (final)",
       "body",
       "Second draft"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string kind = c.kind;
    json record = a().ok("create_" + kind, {{"data", c.created}, {"userId", "user-1"}, {"workspaceId", kWs}});
    const std::string id = record["id"];
    sync_all();
    testing::next_second();
    json first = c.created;
    first[c.first_field] = c.first_value;
    a().ok("update_" + kind, {{"id", id}, {"data", first}, {"userId", "user-1"}});
    testing::next_second();
    json second = c.created;
    second[c.second_field] = c.second_value;
    b().ok("update_" + kind, {{"id", id}, {"data", second}, {"userId", "user-1"}});
    sync(a());
    sync_all();
    const std::string fields = std::string("SELECT ") + c.first_field + ", " + c.second_field + " FROM " + c.table +
                               " WHERE id = '" + id + "'";
    const std::vector<std::string> both{std::string(c.first_value) + "|" + c.second_value};
    for (auto& d : devices) EXPECT_EQ(d->rows(fields), both);
  }
}

TEST_F(SharedWorkspace, ATaskAssignedToAnotherMemberIsEditedOnAThirdDevice) {
  // The assignee is a team member of the workspace, a user row on none of these devices.
  json task = a().ok(
      "create_task",
      {{"data", {{"title", "Ship"}, {"assignee_id", "member-of-bo"}}}, {"userId", "user-1"}, {"workspaceId", kWs}});
  const std::string id = task["id"];
  sync_all();
  testing::next_second();
  json edited = c().ok(
      "update_task",
      {{"id", id}, {"data", {{"title", "Ship it"}, {"assignee_id", "member-of-bo"}}}, {"userId", "user-1"}});
  EXPECT_EQ(edited["assignee_id"], "member-of-bo");
  sync_all();
  for (auto& d : devices)
    EXPECT_EQ(d->rows("SELECT title, assignee_id FROM tasks WHERE id = '" + id + "'"),
              (std::vector<std::string>{"Ship it|member-of-bo"}));
  // Every device names the assignee from the member's row, as no device holds a user row for it.
  for (auto& d : devices) {
    d->exec(std::string("INSERT INTO team_members (id, user_id, workspace_id, role, display_name) VALUES "
                        "('member-of-bo', NULL, '") +
            kWs + "', 'member', 'Bo')");
    EXPECT_EQ(d->ok("get_task", {{"id", id}})["assignee_name"], "Bo");
  }
}

TEST_F(SharedWorkspace, ALoopOfParentsFromTwoDevicesStaysVisibleAndCanBeBroken) {
  auto create = [&](const char* title) {
    return a()
        .ok("create_task", {{"data", {{"title", title}}}, {"userId", "user-1"}, {"workspaceId", kWs}})["id"]
        .get<std::string>();
  };
  const std::string t1 = create("One"), t2 = create("Two");
  sync_all();
  testing::next_second();
  a().ok("update_task", {{"id", t1}, {"data", {{"title", "One"}, {"parent_id", t2}}}, {"userId", "user-1"}});
  b().ok("update_task", {{"id", t2}, {"data", {{"title", "Two"}, {"parent_id", t1}}}, {"userId", "user-1"}});
  sync_all();
  auto top_level = [&](SyncDevice& d) {
    std::vector<std::string> titles;
    for (const auto& t : d.ok("list_tasks", {{"workspaceId", kWs}})) titles.push_back(t["title"]);
    std::sort(titles.begin(), titles.end());
    return titles;
  };
  for (auto& d : devices) EXPECT_EQ(top_level(*d), (std::vector<std::string>{"One", "Two"}));

  // The task sheet saves with the parent as it is: never refused.
  testing::next_second();
  b().ok("update_task", {{"id", t1}, {"data", {{"title", "One!"}, {"parent_id", t2}}}, {"userId", "user-1"}});
  // Re-parenting either task breaks the loop.
  a().ok("update_task", {{"id", t2}, {"data", {{"title", "Two"}}}, {"userId", "user-1"}});
  sync_all();
  for (auto& d : devices) {
    EXPECT_EQ(top_level(*d), (std::vector<std::string>{"Two"}));
    EXPECT_EQ(d->rows("SELECT title FROM tasks WHERE parent_id = '" + t2 + "'"), (std::vector<std::string>{"One!"}));
  }
}

}  // namespace
}  // namespace dorvane
