// Three devices of one account make about a thousand random creates, updates and deletes of
// contacts, deals and tasks, and sync in random order through a relay that drops answers, stores
// pushed batches twice and hands out pulls in random order. Once the relay behaves and every
// device has synced, all three hold the same records and nothing is pending.
//
// The seed is fixed; DORVANE_SYNC_SEED=N runs another one (the failure message names the seed).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "crypto/base64.h"
#include "platform/util.h"
#include "support/sync_device.h"
#include "support/test_relay.h"
#include "sync/manager.h"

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
  for (SyncDevice& d : devices) {
    d.exec("INSERT INTO users (id, username, password_hash, display_name) VALUES ('user-1', 'ana', 'x', 'Ana')");
    d.ok("initialize_device", {{"deviceName", "device"}});
    d.ok("sync_register_device", {{"username", "ana"}, {"password", "pw"}, {"deviceName", "device"}});
    d.exec("INSERT INTO workspaces (id, name, owner_id) VALUES ('" + ws + "', 'Random', 'user-1')");
    d.exec("INSERT INTO workspace_keys (workspace_id, key_b64) VALUES ('" + ws + "', '" + key + "')");
  }

  struct Fault {
    const char* path;
    const char* kind;
  };
  const Fault faults[] = {
      {"/workspace-sync/push", "drop"},    // stored, but the answer is lost: the batch goes again
      {"/workspace-sync/push", "repeat"},  // stored twice
      {"/workspace-sync/pull", "drop"},   {"/workspace-sync/pull", "shuffle"}, {"/workspace-sync/pull", "repeat"},
  };
  auto any = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  auto sync = [&](SyncDevice& d) { return d.ok("sync_now"); };

  for (int step = 0; step < 1000; ++step) {
    SyncDevice& d = devices[any(3)];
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

}  // namespace
}  // namespace dorvane
