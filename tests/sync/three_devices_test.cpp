// Three devices of one account make about a thousand random creates, updates and deletes of
// contacts, deals and tasks, and sync in random order through a relay that drops answers, stores
// pushed batches twice and hands out pulls in random order; one device's clock runs two days
// ahead and another's eight. Once the relay behaves and every device has synced, all three hold
// the same records and nothing is pending.
//
// The seed is fixed; DORVANE_SYNC_SEED=N runs another one (the failure message names the seed).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>

#include "commands/member_names.h"
#include "crypto/base64.h"
#include "db/migrations.h"
#include "platform/util.h"
#include "support/sync_device.h"
#include "support/test_relay.h"
#include "sync/account_link.h"
#include "sync/manager.h"
#include "sync/workspace_sync.h"

namespace dorvane {
namespace {

using nlohmann::json;
using testing::SyncDevice;

unsigned seed_from_environment() {
  const char* text = std::getenv("DORVANE_SYNC_SEED");
  if (text == nullptr || *text == '\0') return 20261216u;
  return static_cast<unsigned>(std::strtoul(text, nullptr, 10));
}

struct Kind {
  const char* word;  // in the command names
  const char* table;
  json (*data)(std::mt19937&);
};

struct Fault {
  const char* path;
  const char* kind;
};

std::string pick(std::mt19937& rng, std::initializer_list<const char*> words) {
  return *(words.begin() + std::uniform_int_distribution<std::size_t>(0, words.size() - 1)(rng));
}

const Kind kKinds[] = {
    {"contact", "contacts",
     [](std::mt19937& rng) {
       return json{{"first_name", pick(rng, {"Ada", "Alan", "Grace", "Edsger", "Barbara"})},
                   {"last_name", pick(rng, {"Lovelace", "Turing", "Hopper", "Dijkstra", "Liskov"})},
                   {"email", pick(rng, {"a@x.io", "b@x.io", "c@x.io"})},
                   {"city", pick(rng, {"Oslo", "Lima", "Pune"})}};
     }},
    {"deal", "deals",
     [](std::mt19937& rng) {
       return json{{"name", pick(rng, {"Renewal", "Upsell", "Pilot", "Expansion"})},
                   {"amount", std::uniform_int_distribution<int>(1, 500)(rng) * 100.0},
                   {"description", pick(rng, {"warm", "cold", "hot"})}};
     }},
    {"task", "tasks",
     [](std::mt19937& rng) {
       return json{{"title", pick(rng, {"Call", "Write", "Review", "Plan"})},
                   {"description", pick(rng, {"today", "soon", "later"})},
                   {"priority", pick(rng, {"low", "medium", "high"})}};
     }},
};

// One account's device, registered at the relay and holding the shared workspace and its key.
void join_random_workspace(SyncDevice& d, const std::string& ws, const std::string& key) {
  d.exec("INSERT INTO users (id, username, password_hash, display_name) VALUES ('user-1', 'ana', 'x', 'Ana')");
  d.ok("initialize_device", {{"deviceName", "device"}});
  d.ok("sync_register_device", {{"username", "ana"}, {"password", "pw"}, {"deviceName", "device"}});
  d.exec("INSERT INTO workspaces (id, name, owner_id) VALUES ('" + ws + "', 'Random', 'user-1')");
  d.exec("INSERT INTO workspace_keys (workspace_id, key_b64) VALUES ('" + ws + "', '" + key + "')");
}
// The hours each device's clock runs ahead: one honest, one two days ahead, one eight.
constexpr int kClockAheadHours[] = {0, 48, 8 * 24};

// What a device whose clock runs the given hours ahead would have stamped on the operations it
// logged past `before`: its clock's time, or the step past a version it held when that is later.
void stamp_with_clock_ahead(SyncDevice& d, int hours, const std::string& before) {
  if (hours == 0) return;
  const std::string ahead = "datetime('now', '+" + std::to_string(hours) + " hours')";
  d.exec("UPDATE sync_oplog SET timestamp = max(timestamp, " + ahead + ") WHERE sequence_id > " + before);
  d.exec("UPDATE sync_field_versions SET timestamp = max(timestamp, " + ahead +
         ") WHERE device_id IS NULL AND sequence_id > " + before);
}

TEST(ThreeDevices, RandomChangesThroughAFaultyRelayConverge) {
  const unsigned seed = seed_from_environment();
  SCOPED_TRACE("DORVANE_SYNC_SEED=" + std::to_string(seed));
  std::mt19937 rng(seed);

  testing::TempDir secrets;
  testing::use_test_secret_store(secrets.path());
  testing::TestRelay relay(false);  // plain http on the loopback interface: TLS is not under test here
  testing::use_relay(relay);
  SyncDevice devices[3];
  const std::string ws = "ws-random";
  const std::string key = base64_encode(random_bytes(32));
  for (SyncDevice& d : devices) join_random_workspace(d, ws, key);

  const Fault faults[] = {
      {"/workspace-sync/push", "drop"},    // stored, but the answer is lost: the batch goes again
      {"/workspace-sync/push", "repeat"},  // stored twice
      {"/workspace-sync/pull", "drop"},   {"/workspace-sync/pull", "shuffle"}, {"/workspace-sync/pull", "repeat"},
  };
  auto any = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  auto sync = [&](SyncDevice& d) { return d.ok("sync_now"); };

  for (int step = 0; step < 1000; ++step) {
    const std::size_t at = any(3);
    SyncDevice& d = devices[at];
    const std::string logged = d.one("SELECT COALESCE(MAX(sequence_id), 0) FROM sync_oplog");
    const Kind& kind = kKinds[any(3)];
    auto ids = d.rows(std::string("SELECT id FROM ") + kind.table + " WHERE workspace_id = '" + ws + "' ORDER BY id");
    const std::size_t action = ids.empty() ? 0 : any(10);
    const std::string word = kind.word;
    if (action < 4) {
      d.ok("create_" + word, {{"data", kind.data(rng)}, {"userId", "user-1"}, {"workspaceId", ws}});
    } else if (action < 8) {
      d.ok("update_" + word, {{"id", ids[any(ids.size())]}, {"data", kind.data(rng)}, {"userId", "user-1"}});
    } else {
      d.ok("delete_" + word, {{"id", ids[any(ids.size())]}, {"userId", "user-1"}});
    }
    stamp_with_clock_ahead(d, kClockAheadHours[at], logged);
    if (any(20) == 0) {
      const bool faulty = any(3) == 0;
      if (faulty) {
        const Fault& f = faults[any(std::size(faults))];
        relay.fault(f.path, f.kind);
      }
      sync(devices[any(3)]);
      if (faulty) relay.clear_faults();
    }
  }

  // The relay behaves again: two rounds bring every device every change.
  for (int round = 0; round < 2; ++round) {
    for (SyncDevice& d : devices) {
      json result = sync(d);
      EXPECT_EQ(result["errors"], json::array()) << "round " << round;
    }
  }
  const std::vector<std::string> queries = {
      "SELECT * FROM contacts ORDER BY id", "SELECT * FROM deals ORDER BY id", "SELECT * FROM tasks ORDER BY id",
      "SELECT entity_type, entity_id FROM sync_tombstones ORDER BY entity_type, entity_id",
      "SELECT entity_type, entity_id, title, body FROM search_index ORDER BY entity_type, entity_id"};
  std::size_t records = 0;
  for (const auto& q : queries) {
    auto first = devices[0].rows(q);
    if (q.find("tombstones") == std::string::npos && q.find("search") == std::string::npos) records += first.size();
    for (int i = 1; i < 3; ++i) EXPECT_EQ(devices[i].rows(q), first) << q << " on device " << i;
  }
  EXPECT_GT(records, 50u);  // the run left records to compare, not an empty workspace
  for (SyncDevice& d : devices) {
    EXPECT_EQ(get_sync_manager_status(d.manager()).pending_outbound, 0);
    EXPECT_EQ(d.one("SELECT COUNT(*) FROM sync_oplog WHERE synced = 0 AND entity_id IN (SELECT id FROM contacts "
                    "UNION SELECT id FROM deals UNION SELECT id FROM tasks)"),
              "0");
  }
}

// Members added by name, and the tasks given to them before they join: each such member is the
// row their join names, and every task given to the row is in that person's "my tasks". A by-name
// row removed before the join leaves its id to nobody; the person still gets one row.
struct AddedByName {
  std::string workspace;
  std::string name;
  std::string person;  // the user id of whoever joins under the name
  std::string row;     // the row their join names; empty where it was removed and not added again
};

// Adds a member by name on a device and gives them a task; answers the row. A device that already
// lists them (their join has arrived) refuses the name; the join then named the row already.
std::string add_by_name(SyncDevice& d, const std::string& user, const AddedByName& added) {
  auto made = d.call("create_team_member",
                     {{"data", {{"display_name", added.name}}}, {"userId", user}, {"workspaceId", added.workspace}});
  if (!made.ok) {
    EXPECT_EQ(made.error, added.name + " is already a member");
    return member_row_id(added.workspace, added.name);
  }
  d.ok("create_task", {{"data", {{"title", "For " + added.name}, {"assignee_id", made.value["id"]}}},
                       {"userId", user},
                       {"workspaceId", added.workspace}});
  return made.value["id"];
}

// Adds a member by name and removes them again, as a mistaken adding is undone.
void add_and_remove_by_name(SyncDevice& d, const std::string& user, const std::string& workspace,
                            const std::string& name) {
  const std::string id = d.ok("create_team_member",
                              {{"data", {{"display_name", name}}}, {"userId", user}, {"workspaceId", workspace}})["id"];
  d.ok("delete_team_member", {{"id", id}, {"userId", user}});
}

// What a workspace holds before anyone else does: a task in its General list, in one of General's
// statuses, and a second list with a task of its own.
void add_second_list(SyncDevice& d, const std::string& user, const std::string& workspace) {
  d.ok("create_task", {{"data",
                        {{"title", "Water the plants"},
                         {"list_id", default_task_list_id(workspace)},
                         {"status_id", default_task_status_id(workspace, "started")}}},
                       {"userId", user},
                       {"workspaceId", workspace}});
  const std::string wedding = d.ok(
      "create_task_list", {{"workspaceId", workspace}, {"data", {{"name", "June wedding"}}}, {"userId", user}})["id"];
  d.ok("create_task",
       {{"data", {{"title", "Book the band"}, {"list_id", wedding}}}, {"userId", user}, {"workspaceId", workspace}});
}

// On one device: every person once per workspace, each by-name member named by their join, the
// owner's row the owner's, and every task given to a member's row in that member's "my tasks".
void expect_people_once(SyncDevice& d, const std::vector<AddedByName>& added,
                        const std::map<std::string, std::string>& owners) {
  EXPECT_EQ(d.rows("SELECT workspace_id || ' ' || user_id FROM team_members WHERE user_id IS NOT NULL GROUP BY "
                   "workspace_id, user_id HAVING COUNT(*) > 1"),
            std::vector<std::string>{});
  for (const auto& [workspace, owner] : owners)
    EXPECT_EQ(d.rows("SELECT user_id FROM team_members WHERE role = 'owner' AND workspace_id = '" + workspace + "'"),
              std::vector<std::string>{owner})
        << workspace;
  for (const auto& a : added) {
    EXPECT_EQ(d.one("SELECT COUNT(*) FROM team_members WHERE workspace_id = '" + a.workspace + "' AND user_id = '" +
                    a.person + "'"),
              "1")
        << a.name;
    if (!a.row.empty()) {
      EXPECT_EQ(d.one("SELECT COALESCE(user_id, 'NULL') FROM team_members WHERE id = '" + a.row + "'"), a.person)
          << a.name;
    }
  }
  for (const auto& row : d.rows("SELECT t.id || ' ' || t.workspace_id || ' ' || m.user_id FROM tasks t JOIN "
                                "team_members m ON m.id = t.assignee_id WHERE m.user_id IS NOT NULL")) {
    const auto first = row.find(' '), second = row.find(' ', first + 1);
    const std::string task = row.substr(0, first), workspace = row.substr(first + 1, second - first - 1);
    auto mine = d.ok("list_tasks", {{"assigneeId", row.substr(second + 1)}, {"workspaceId", workspace}});
    bool listed = false;
    for (const auto& t : mine) listed = listed || t["id"] == task;
    EXPECT_TRUE(listed) << row;
  }
}

// Five devices of three people make random creates, updates and deletes of every synchronised
// kind (contacts, companies, deals naming them, tasks, notes, invoices with their items, and the
// phone and e-mail lists of contacts and companies) in every workspace they hold, sync in random
// order through a faulty relay with small pull pages, and are killed and started again now and
// then. Ana and Bob each have two devices linked by a device code (Ana's second one made a
// workspace with Bob and Cy in it, records and an unused code before its link); Bob and Cy are
// invited. After
// the links Ana makes a workspace and invites Bob and Cy, and Cy makes one and invites Ana and Bob,
// each redeemed on one device of the person only. Once the relay behaves, every device holds
// every workspace, every synchronised table is the same on every device, each person has one user
// id on all of their devices and is listed once per workspace under it, nothing is pending, nothing is held, and every
// reference names a record that is there.
TEST(FiveDevices, RandomChangesOfEveryKindWithKillsConverge) {
  const unsigned seed = seed_from_environment();
  SCOPED_TRACE("DORVANE_SYNC_SEED=" + std::to_string(seed));
  std::mt19937 rng(seed);

  testing::TempDir secrets;
  testing::use_test_secret_store(secrets.path());
  testing::TestRelay relay(false);
  testing::use_relay(relay);
  const SyncLimits limits = sync_limits();
  struct Restore {
    SyncLimits limits;
    ~Restore() { set_sync_limits(limits); }
  } restore{limits};
  set_sync_limits({40, 16 * 1024, SyncLimits{}.operation_bytes});  // backlogs go in many pages
  constexpr int kDevices = 5;
  SyncDevice devices[kDevices];  // 0, 1: Ana; 2, 3: Bob; 4: Cy
  std::string users[kDevices];
  auto invite = [&](int from, const std::string& workspace, int to) {
    const std::string code = devices[from].ok("generate_invite_code",
                                              {{"userId", users[from]}, {"workspaceId", workspace}});
    devices[to].ok("redeem_invite_code", {{"userId", users[to]}, {"code", code}});
  };
  auto link = [&](int from, int to, const std::string& name, const std::string& password) {
    const std::string own = testing::sign_in_elsewhere(devices[to], name, password);
    const std::string code = devices[from].ok("create_device_link", {{"userId", users[from]}});
    devices[to].ok("redeem_device_link", {{"userId", own}, {"code", code}});
    users[to] = users[from];
  };
  users[0] = testing::sign_up(devices[0], "ana", "ana-pw");
  const std::string ws = devices[0].ok("create_workspace", {{"name", "Random"}, {"userId", users[0]}})["id"];
  add_second_list(devices[0], users[0], ws);  // before anyone joins or links
  users[2] = testing::sign_up(devices[2], "bob", "bob-pw");
  invite(0, ws, 2);
  link(2, 3, "bob", "bob-pw");
  users[4] = testing::sign_up(devices[4], "cy", "cy-pw");
  invite(0, ws, 4);
  // Ana's second device works on its own before its link: a workspace with Bob and Cy in it, a
  // contact and a task of hers, and a device code nobody uses (a secret of its own).
  const std::string before_link_id = testing::sign_in_elsewhere(devices[1], "ana", "ana-pw");
  users[1] = before_link_id;
  const std::string before_link = devices[1].ok("create_workspace",
                                                {{"name", "Before the link"}, {"userId", users[1]}})["id"];
  testing::add_contact(devices[1], before_link, "contact-before-link", "Early", "Bird", users[1]);
  devices[1].ok(
      "create_task",
      {{"data", {{"title", "Mine"}, {"assignee_id", users[1]}}}, {"userId", users[1]}, {"workspaceId", before_link}});
  add_second_list(devices[1], users[1], before_link);
  invite(1, before_link, 2);
  invite(1, before_link, 4);
  (void)devices[1].ok("create_device_link", {{"userId", users[1]}});
  for (int at : {1, 2, 4, 0}) devices[at].ok("sync_now");
  {
    const std::string code = devices[0].ok("create_device_link", {{"userId", users[0]}});
    // Killed at a step of the link the seed picks (or not at all): opened again, its next run or
    // the same code typed again finishes it.
    // (Drawn apart from the changes' draws, which stay as the seed made them before.)
    std::mt19937 cut_rng(seed);
    const auto cut = static_cast<DeviceLinkStep>(std::uniform_int_distribution<int>(0, 4)(cut_rng));
    set_device_link_cut(cut);
    auto linked = devices[1].call("redeem_device_link", {{"userId", users[1]}, {"code", code}});
    set_device_link_cut(DeviceLinkStep::never);
    EXPECT_EQ(linked.ok, cut == DeviceLinkStep::never) << linked.error;
    if (!linked.ok) {
      devices[1].restart();
      if (cut_rng() % 2 == 0)
        devices[1].ok("sync_now");
      else
        devices[1].ok("redeem_device_link", {{"userId", users[1]}, {"code", code}});
    }
    users[1] = users[0];
    EXPECT_EQ(devices[1].one("SELECT id FROM users"), users[0]);
  }

  auto any = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  auto ids_of = [&](SyncDevice& d, const std::string& table, const std::string& workspace) {
    return d.rows("SELECT id FROM " + table + " WHERE workspace_id = '" + workspace + "' ORDER BY id");
  };
  // An id of the table in the workspace on this device, or null (also when there is none).
  auto some = [&](SyncDevice& d, const std::string& table, const std::string& workspace) -> json {
    auto ids = ids_of(d, table, workspace);
    if (ids.empty() || any(4) == 0) return nullptr;
    return ids[any(ids.size())];
  };

  struct Record {
    const char* word;
    const char* table;
  };
  const Record records[] = {{"contact", "contacts"}, {"company", "companies"}, {"deal", "deals"},
                            {"task", "tasks"},       {"note", "notes"},        {"invoice", "invoices"}};
  auto data = [&](SyncDevice& d, const std::string& word, const std::string& workspace) -> json {
    if (word == "contact")
      return {{"first_name", pick(rng, {"Ada", "Alan", "Grace"})},
              {"last_name", pick(rng, {"Lovelace", "Turing", "Hopper"})},
              {"city", pick(rng, {"Oslo", "Lima", "Pune"})}};
    if (word == "company")
      return {{"name", pick(rng, {"Acme", "Globex", "Initech"})}, {"city", pick(rng, {"Rome", "Kyiv"})}};
    if (word == "deal")
      return {{"name", pick(rng, {"Renewal", "Pilot"})},
              {"amount", std::uniform_int_distribution<int>(1, 500)(rng) * 100.0},
              {"company_id", some(d, "companies", workspace)},
              {"contact_id", some(d, "contacts", workspace)}};
    if (word == "task")
      return {{"title", pick(rng, {"Call", "Write"})},
              {"priority", pick(rng, {"low", "high"})},
              {"list_id", some(d, "task_lists", workspace)}};
    if (word == "note") return {{"title", pick(rng, {"Idea", "Minutes"})}, {"body", pick(rng, {"one", "two"})}};
    json items = json::array();
    for (std::size_t i = any(3); i > 0; --i)
      items.push_back({{"description", pick(rng, {"Hours", "Licence"})},
                       {"quantity", static_cast<double>(1 + any(5))},
                       {"unit_price", static_cast<double>(10 * (1 + any(9)))}});
    return {
        {"company_id", some(d, "companies", workspace)}, {"deal_id", some(d, "deals", workspace)}, {"items", items}};
  };
  struct ChildList {
    const char* command;
    const char* owners;
    const char* owner_key;
    const char* list_key;
    const char* value_key;
  };
  const ChildList lists[] = {{"save_contact_phones", "contacts", "contactId", "phones", "phone_number"},
                             {"save_contact_emails", "contacts", "contactId", "emails", "email"},
                             {"save_company_phones", "companies", "companyId", "phones", "phone_number"}};

  const Fault faults[] = {
      {"/workspace-sync/push", "drop"},       {"/workspace-sync/push", "repeat"},
      {"/workspace-sync/pull", "drop"},       {"/workspace-sync/pull", "shuffle"},
      {"/workspace-sync/pull", "repeat"},     {"/account/workspaces/post", "drop"},
      {"/account/workspaces/pull", "drop"},   {"/account/workspaces/pull", "garbage"},
      {"/account/workspaces/post", "repeat"},
  };
  auto sync = [&](SyncDevice& d) { return d.ok("sync_now"); };
  int kills = 0;
  std::vector<std::string> later_workspaces;
  std::vector<AddedByName> by_name;
  for (int step = 0; step < 1200; ++step) {
    if (step == 300) {  // after the links, on one device of Ana; joined on one device each
      later_workspaces.push_back(devices[0].ok("create_workspace", {{"name", "Later"}, {"userId", users[0]}})["id"]);
      const std::string later = later_workspaces.back();
      // Before anyone joins, its General is deleted for a list of Ana's own, which no join or
      // link brings back; and Bob, added by name by mistake, is removed again.
      devices[0].ok("delete_task_list", {{"id", default_task_list_id(later)}});
      devices[0].ok("create_task_list",
                    {{"workspaceId", later}, {"data", {{"name", "Errands"}}}, {"userId", users[0]}});
      add_and_remove_by_name(devices[0], users[0], later, "bob");
      by_name.push_back({later, "bob", users[2], ""});
      invite(0, later_workspaces.back(), 3);
      invite(0, later_workspaces.back(), 4);
    }
    if (step == 600) {
      later_workspaces.push_back(devices[4].ok("create_workspace", {{"name", "Cy's"}, {"userId", users[4]}})["id"]);
      add_second_list(devices[4], users[4], later_workspaces.back());
      by_name.push_back({later_workspaces.back(), "bob", users[2], ""});  // before he joins
      by_name.back().row = add_by_name(devices[4], users[4], by_name.back());
      // Ana, added by name, removed and added again before she joins: the row added again is hers.
      add_and_remove_by_name(devices[4], users[4], later_workspaces.back(), "ana");
      by_name.push_back({later_workspaces.back(), "ana", users[0], ""});
      by_name.back().row = add_by_name(devices[4], users[4], by_name.back());
      invite(4, later_workspaces.back(), 1);
      invite(4, later_workspaces.back(), 2);
    }
    if (step == 301) {  // after they joined, before the adding device heard of it
      by_name.push_back({later_workspaces.front(), "cy", users[4], ""});
      by_name.back().row = add_by_name(devices[0], users[0], by_name.back());
      // A device of the owner's account joins her workspace by a code.
      invite(0, later_workspaces.front(), 1);
    }
    const int at = static_cast<int>(any(kDevices));
    SyncDevice& d = devices[at];
    auto held = d.rows("SELECT workspace_id FROM workspace_keys WHERE workspace_id <> 'default' ORDER BY workspace_id");
    const std::string workspace = held[any(held.size())];
    if (any(8) == 0) {
      const ChildList& list = lists[any(std::size(lists))];
      auto owners = ids_of(d, list.owners, workspace);
      if (!owners.empty()) {
        json children = json::array();
        for (std::size_t i = any(3); i > 0; --i)
          children.push_back({{list.value_key, pick(rng, {"555-1", "x@y.io", "555-2"})}, {"is_primary", i == 1}});
        d.ok(list.command, {{list.owner_key, owners[any(owners.size())]}, {list.list_key, children}});
      }
    } else {
      const Record& record = records[any(std::size(records))];
      const std::string word = record.word;
      auto ids = ids_of(d, record.table, workspace);
      const std::size_t action = ids.empty() ? 0 : any(10);
      if (action < 4)
        d.ok("create_" + word, {{"data", data(d, word, workspace)}, {"userId", users[at]}, {"workspaceId", workspace}});
      else if (action < 8)
        d.ok("update_" + word,
             {{"id", ids[any(ids.size())]}, {"data", data(d, word, workspace)}, {"userId", users[at]}});
      else
        d.ok("delete_" + word, {{"id", ids[any(ids.size())]}, {"userId", users[at]}});
    }
    if (any(15) == 0) {
      const bool faulty = any(3) == 0;
      if (faulty) {
        const Fault& f = faults[any(std::size(faults))];
        relay.fault(f.path, f.kind);
      }
      sync(devices[any(kDevices)]);
      if (faulty) relay.clear_faults();
    }
    if (any(80) == 0) {
      devices[any(kDevices)].restart();  // killed between two commits: what is stored stays
      ++kills;
    }
  }
  EXPECT_GT(kills, 5);
  ASSERT_EQ(later_workspaces.size(), 2u);

  // The relay behaves again: rounds bring every device every change. A child saved on one device
  // while another deleted its record is settled with its own text; anything else is a fault.
  for (int round = 0; round < 3; ++round) {
    for (SyncDevice& d : devices) {
      json result = sync(d);
      for (const auto& e : result["errors"])
        EXPECT_NE(e.get<std::string>().find("parent record was deleted"), std::string::npos)
            << "round " << round << ": " << e;
      // Nothing held is given up, and each run took everything there was.
      EXPECT_EQ(result["held_dropped"], 0) << "round " << round;
      EXPECT_EQ(result["more_inbound"], false) << "round " << round;
    }
  }
  // A General is made on each device at its own time (created_at); the rest of it is the same everywhere.
  const std::vector<std::string> queries = {
      "SELECT * FROM contacts ORDER BY id",
      "SELECT * FROM companies ORDER BY id",
      "SELECT * FROM deals ORDER BY id",
      "SELECT * FROM tasks ORDER BY id",
      "SELECT * FROM notes ORDER BY id",
      "SELECT * FROM invoices ORDER BY id",
      "SELECT * FROM invoice_items ORDER BY id",
      "SELECT * FROM contact_phones ORDER BY id",
      "SELECT * FROM contact_emails ORDER BY id",
      "SELECT * FROM company_phones ORDER BY id",
      "SELECT * FROM team_members ORDER BY id",
      "SELECT id, workspace_id, name, description, color, sort_order, created_by FROM task_lists WHERE workspace_id "
      "<> 'default' ORDER BY id",
      "SELECT id, workspace_id, name, color, group_name, sort_order, is_default, list_id FROM task_statuses WHERE "
      "workspace_id <> 'default' ORDER BY id",
      "SELECT entity_type, entity_id FROM sync_tombstones ORDER BY entity_type, entity_id",
      "SELECT entity_type, entity_id, title, body FROM search_index ORDER BY entity_type, entity_id",
      "SELECT w.id, w.name, k.key_b64 FROM workspaces w JOIN workspace_keys k ON k.workspace_id = w.id WHERE w.id <> "
      "'default' ORDER BY w.id"};
  std::map<std::string, std::size_t> sizes;
  for (const auto& q : queries) {
    auto first = devices[0].rows(q);
    sizes[q] = first.size();
    for (int i = 1; i < kDevices; ++i) EXPECT_EQ(devices[i].rows(q), first) << q << " on device " << i;
  }
  // The run left records of every kind to compare, not empty tables, in the later workspaces too.
  for (const auto& q : queries) EXPECT_GT(sizes[q], 2u) << q;
  for (const auto& later : later_workspaces)
    EXPECT_NE(devices[0].one("SELECT COUNT(*) FROM contacts WHERE workspace_id = '" + later + "'"), "0") << later;
  // Each person one user on all their devices, a member of every workspace there.
  for (int i = 0; i < kDevices; ++i) {
    SCOPED_TRACE("device " + std::to_string(i));
    EXPECT_EQ(devices[i].rows("SELECT id FROM users"), std::vector<std::string>{users[i]});
    EXPECT_EQ(devices[i].one("SELECT COUNT(*) FROM workspace_members WHERE user_id = '" + users[i] +
                             "' AND workspace_id IN (SELECT workspace_id FROM workspace_keys) AND workspace_id <> "
                             "'default'"),
              "4");
    // Every person once per workspace, under their own id; nothing names the id Ana's second
    // device had before its link.
    EXPECT_EQ(devices[i].rows("SELECT workspace_id, user_id FROM team_members WHERE user_id IS NOT NULL GROUP BY "
                              "workspace_id, user_id HAVING COUNT(*) > 1 OR user_id NOT IN ('" +
                              users[0] + "', '" + users[2] + "', '" + users[4] + "')"),
              std::vector<std::string>{});
    for (const char* q : {"SELECT id FROM team_members WHERE user_id = ", "SELECT id FROM tasks WHERE assignee_id = ",
                          "SELECT id FROM tasks WHERE created_by = ", "SELECT id FROM contacts WHERE created_by = "})
      EXPECT_EQ(devices[i].rows(q + ("'" + before_link_id + "'")), std::vector<std::string>{}) << q;
  }
  EXPECT_EQ(users[1], users[0]);
  EXPECT_EQ(users[3], users[2]);
  // Every task's list and status are on every device that holds the task, the General ones too,
  // and the General deleted before anyone joined is nowhere.
  std::vector<std::string> generals{ws, before_link, later_workspaces[1]};
  std::sort(generals.begin(), generals.end());
  // The random changes may delete or move the task put in General, so its count is held to be the
  // same on every device rather than to a number.
  std::map<std::string, int> general_task_counts;
  for (int i = 0; i < kDevices; ++i) {
    SCOPED_TRACE("lists on device " + std::to_string(i));
    EXPECT_EQ(devices[i].rows("SELECT id FROM tasks WHERE list_id NOT IN (SELECT id FROM task_lists) OR status_id "
                              "NOT IN (SELECT id FROM task_statuses)"),
              std::vector<std::string>{});
    EXPECT_EQ(devices[i].rows("SELECT workspace_id FROM task_lists WHERE name = 'General' AND workspace_id <> "
                              "'default' ORDER BY workspace_id"),
              generals);
    for (const auto& w : generals) {
      auto lists = devices[i].ok("list_task_lists", {{"workspaceId", w}});
      ASSERT_GE(lists.size(), 2u) << w;
      EXPECT_EQ(lists[0]["name"], "General");
      const int shown = lists[0]["task_count"].get<int>();
      EXPECT_EQ(shown, general_task_counts.try_emplace(w, shown).first->second) << w;
      EXPECT_EQ(devices[i].ok("seed_task_statuses", {{"workspaceId", w}}).size(), 5u) << w;
    }
  }
  for (int i = 0; i < kDevices; ++i) {
    SCOPED_TRACE("people on device " + std::to_string(i));
    expect_people_once(devices[i], by_name,
                       {{ws, users[0]}, {later_workspaces[0], users[0]}, {later_workspaces[1], users[4]}});
  }
  for (SyncDevice& d : devices) {
    const SyncManagerStatus status = get_sync_manager_status(d.manager());
    EXPECT_EQ(status.pending_outbound, 0);
    EXPECT_EQ(status.held_inbound, 0);
    // Records name people this device has no user row for; every other reference must hold.
    EXPECT_EQ(d.rows("SELECT \"table\", parent FROM pragma_foreign_key_check WHERE parent <> 'users'"),
              std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace dorvane
