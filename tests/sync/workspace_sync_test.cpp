// Push and pull through the loopback test relay: what a run sends, marks and moves, and how every
// kind of relay failure leaves the operations pending for the next clean run.
#include "sync/workspace_sync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <optional>
#include <thread>

#include "crypto/base64.h"
#include "crypto/payload.h"
#include "db/migrations.h"
#include "db/statement.h"
#include "platform/util.h"
#include "records/sync_records.h"
#include "support/sync_device.h"
#include "support/test_relay.h"
#include "sync/change_tracker.h"
#include "sync/held_ops.h"
#include "sync/manager.h"
#include "sync/relay_client.h"

namespace dorvane {
namespace {

using testing::SyncDevice;
using testing::TestRelay;

// Two devices of one relay account sharing one workspace (the second holds the key as a redeemed
// invite would leave it), each with a local user for the records' created_by.
class TwoDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::use_test_secret_store(secrets_.path());
    testing::use_relay(relay);
    for (SyncDevice* d : {&a, &b}) {
      d->exec("INSERT INTO users (id, username, password_hash, display_name) VALUES ('user-1', 'ana', 'x', 'Ana')");
      d->ok("initialize_device", {{"deviceName", d == &a ? "laptop" : "phone"}});
      d->ok("sync_register_device", {{"username", "ana"}, {"password", "pw"}, {"deviceName", "dev"}});
    }
    a.exec("INSERT INTO workspaces (id, name, owner_id) VALUES ('" + ws + "', 'Acme', 'user-1')");
    a.exec("INSERT INTO workspace_keys (workspace_id, key_b64) VALUES ('" + ws + "', '" + key + "')");
    b.exec("INSERT INTO workspaces (id, name, owner_id) VALUES ('" + ws + "', 'Acme', 'user-1')");
    b.exec("INSERT INTO workspace_keys (workspace_id, key_b64) VALUES ('" + ws + "', '" + key + "')");
  }

  SyncResult sync(SyncDevice& d) { return run_sync(d.manager()); }

  int64_t pending(SyncDevice& d) { return get_sync_manager_status(d.manager()).pending_outbound; }

  void add_contacts(int n, const std::string& prefix = "c") {
    for (int i = 0; i < n; ++i)
      testing::add_contact(a, ws, prefix + std::to_string(i), "First" + std::to_string(i), "Last", "user-1");
  }

  std::string device_id(SyncDevice& d) { return *read_device_id(d.manager()); }

  // What a member of the workspace can do by hand: seal any operation with the workspace key and
  // push it through the relay under any device id it likes.
  void push_sealed(const std::string& label, const SyncOp& op, const std::string& workspace = "") {
    auto text = sync_op_to_json(op);
    ASSERT_TRUE(text);
    auto sealed = seal_payload_text(*decode_workspace_key(key), *text);
    ASSERT_TRUE(sealed);
    RelayClient client;
    auto reply = client.post_json("/workspace-sync/push", {{"device_id", label},
                                                           {"operations", Json::array({*sealed})},
                                                           {"password", "pw"},
                                                           {"username", "ana"},
                                                           {"workspace_id", workspace.empty() ? ws : workspace}});
    ASSERT_TRUE(reply && reply->success()) << (reply ? reply->body : reply.error());
  }

  testing::TempDir secrets_;
  TestRelay relay;
  SyncDevice a, b;
  const std::string ws = "ws-00000001-acme";
  const std::string key = base64_encode(random_bytes(32));
};

TEST_F(TwoDevices, NoForgedOrRelabelledOperationHidesALaterGenuineOne) {
  add_contacts(2);
  ASSERT_EQ(sync(a).pushed, 2u);
  ASSERT_EQ(sync(b).pulled, 2u);
  const std::string a_id = device_id(a);
  // A member seals an operation in a's name with a huge sequence number and pushes it as a's.
  push_sealed(a_id, SyncOp{"contact", "c0", "UPDATE", std::nullopt, Json{{"last_name", "Forged"}},
                           "2001-01-01 00:00:00", a_id, int64_t{1} << 62});
  sync(b);
  testing::next_second();
  testing::rename_contact(a, "c0", "Genuine");
  testing::add_contact(a, ws, "c9", "Later", "Record", "user-1");
  ASSERT_EQ(sync(a).pushed, 2u);
  SyncResult r = sync(b);
  EXPECT_EQ(r.pulled, 2u);
  EXPECT_TRUE(r.errors.empty()) << r.errors[0];
  // And after a restart, and for a's next change.
  b.restart();
  testing::rename_contact(a, "c1", "AlsoGenuine");
  ASSERT_EQ(sync(a).pushed, 1u);
  EXPECT_EQ(sync(b).pulled, 1u);
  EXPECT_EQ(b.rows("SELECT id, first_name, last_name FROM contacts ORDER BY id"),
            (std::vector<std::string>{"c0|Genuine|Last", "c1|AlsoGenuine|Last", "c9|Later|Record"}));

  // A relay that labels b's operations as a's own does not make a pass them over.
  relay.fault("/workspace-sync/pull", "relabel", a_id);
  testing::next_second();
  testing::rename_contact(b, "c9", "FromB");
  ASSERT_EQ(sync(b).pushed, 1u);
  EXPECT_EQ(sync(a).pulled, 1u);
  relay.clear_faults();
  EXPECT_EQ(a.one("SELECT first_name FROM contacts WHERE id = 'c9'"), "FromB");
}

TEST_F(TwoDevices, ARecreatedMainDatabaseLosesNothingEitherWay) {
  add_contacts(2);
  ASSERT_EQ(sync(a).pushed, 2u);
  ASSERT_EQ(sync(b).pulled, 2u);
  // a loses its main database; its key database (device id, credentials) stays. Its log starts
  // again at sequence 1.
  a.recreate_main_database();
  a.exec("INSERT INTO users (id, username, password_hash, display_name) VALUES ('user-1', 'ana', 'x', 'Ana')");
  a.exec("INSERT INTO workspaces (id, name, owner_id) VALUES ('" + ws + "', 'Acme', 'user-1')");
  a.exec("INSERT INTO workspace_keys (workspace_id, key_b64) VALUES ('" + ws + "', '" + key + "')");
  testing::next_second();
  testing::add_contact(a, ws, "n0", "New", "Start", "user-1");
  ASSERT_EQ(a.one("SELECT MIN(sequence_id) FROM sync_oplog"), "1");
  SyncResult own = sync(a);
  EXPECT_EQ(own.pushed, 1u);
  EXPECT_EQ(own.pulled, 2u);  // its own earlier operations, which it no longer holds
  EXPECT_EQ(a.rows("SELECT id FROM contacts ORDER BY id"), (std::vector<std::string>{"c0", "c1", "n0"}));
  SyncResult other = sync(b);
  EXPECT_EQ(other.pulled, 1u);
  EXPECT_EQ(b.one("SELECT first_name FROM contacts WHERE id = 'n0'"), "New");
  EXPECT_EQ(pending(a), 0);
}

TEST_F(TwoDevices, AResyncOffersRowsWithTheirOwnVersionsAndNeverBeatsANewerEdit) {
  add_contacts(1);
  ASSERT_EQ(sync(a).pushed, 1u);
  ASSERT_EQ(sync(b).pulled, 1u);
  a.exec("DELETE FROM sync_oplog");  // a log that has to be rebuilt from the rows
  testing::next_second();
  testing::rename_contact(b, "c0", "Newer");
  ASSERT_EQ(sync(b).pushed, 1u);
  testing::next_second();
  EXPECT_EQ(a.ok("sync_force_resync"), 1);
  SyncResult resync = sync(a);  // pushes the stale copy first, then pulls the newer edit
  EXPECT_EQ(resync.pushed, 1u);
  EXPECT_EQ(resync.pulled, 1u);
  sync(b);
  for (SyncDevice* d : {&a, &b}) EXPECT_EQ(d->one("SELECT first_name FROM contacts WHERE id = 'c0'"), "Newer");

  // Columns that came from another device go out again under that device's id, below anything
  // it wrote since.
  b.exec("DELETE FROM sync_oplog");
  b.ok("sync_force_resync");
  auto ops = b.rows("SELECT op_type, device_id IS NULL FROM sync_oplog ORDER BY sequence_id");
  EXPECT_EQ(ops, (std::vector<std::string>{"INSERT|0", "UPDATE|1"}));  // a's creation, b's own rename
}

TEST_F(TwoDevices, ARecordCreatedChangedAndDeletedBeforeThePushLeavesNothingPending) {
  testing::add_contact(a, ws, "gone", "Brief", "Life", "user-1");
  testing::rename_contact(a, "gone", "Briefer");
  testing::delete_contact(a, "gone");
  // A record of the local workspace, which has no key, is never pushed and so never pending.
  testing::add_contact(a, "default", "local", "Only", "Here", "user-1");
  EXPECT_EQ(pending(a), 1);  // the delete
  SyncResult r = sync(a);
  EXPECT_EQ(r.pushed, 1u);
  EXPECT_EQ(pending(a), 0);
  EXPECT_EQ(a.one("SELECT COUNT(*) FROM sync_oplog WHERE synced = 0 AND entity_id = 'gone'"), "0");
  EXPECT_EQ(sync(a).pushed, 0u);
  sync(b);
  EXPECT_EQ(b.one("SELECT COUNT(*) FROM contacts"), "0");
  EXPECT_EQ(b.one("SELECT COUNT(*) FROM sync_tombstones WHERE entity_id = 'gone'"), "1");
}

TEST_F(TwoDevices, APulledOperationThatCannotBeAppliedIsReportedWithoutItsValues) {
  // An insert without the required first name.
  push_sealed("dev-m", SyncOp{"contact", "c-bad", "INSERT", std::nullopt,
                              Json{{"id", "c-bad"}, {"last_name", "Secret-Surname"}, {"workspace_id", ws}},
                              now_timestamp(), "dev-m", 1});
  add_contacts(1);
  ASSERT_EQ(sync(a).pushed, 1u);
  SyncResult r = sync(b);
  EXPECT_EQ(r.pulled, 1u);
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_NE(r.errors[0].find("INSERT contact/c-bad"), std::string::npos) << r.errors[0];
  EXPECT_NE(r.errors[0].find("NOT NULL"), std::string::npos) << r.errors[0];
  EXPECT_EQ(r.errors[0].find("Secret-Surname"), std::string::npos) << r.errors[0];
  EXPECT_EQ(b.one("SELECT COUNT(*) FROM contacts WHERE id = 'c-bad'"), "0");
}

std::string all_errors(const SyncResult& r) {
  std::string out;
  for (const auto& e : r.errors) out += e + "\n";
  return out;
}

// A read of this device's database that fails is its failure, never an answer: a pulled update
// whose row cannot be read is not skipped, an insert of a record deleted here whose tombstone
// cannot be read does not bring the record back. The run says so, the pull cursor stays before
// the operation, and the next run applies it as it should have been.
TEST_F(TwoDevices, AFailingReadFailsItsOperationWhichComesAgainAtTheNextRun) {
  struct Case {
    const char* name;
    const char* unreadable;  // the table of b whose reads fail
    std::function<void()> change;
    const char* record;    // the operation named in the report
    const char* outcome;   // SELECT on b
    const char* before;    // its answer after the failing run
    const char* expected;  // and after the clean one
  };
  const Case cases[] = {
      {"an update whose row cannot be read", "contacts", [&] { testing::rename_contact(a, "c0", "Renamed"); },
       "UPDATE contact/c0", "SELECT first_name FROM contacts WHERE id = 'c0'", "First0", "Renamed"},
      {"an insert whose tombstone cannot be read", "sync_tombstones",
       [&] {
         b.exec("INSERT INTO sync_tombstones (entity_type, entity_id) VALUES ('contact', 'c-gone')");
         push_sealed("dev-m", SyncOp{"contact", "c-gone", "INSERT", std::nullopt,
                                     Json{{"id", "c-gone"},
                                          {"first_name", "Back"},
                                          {"last_name", "Again"},
                                          {"created_by", "user-1"},
                                          {"workspace_id", ws}},
                                     now_timestamp(), "dev-m", 1});
       },
       "INSERT contact/c-gone", "SELECT COUNT(*) FROM contacts WHERE id = 'c-gone'", "0", "0"},
  };
  add_contacts(2);
  ASSERT_EQ(sync(a).pushed, 2u);
  ASSERT_EQ(sync(b).pulled, 2u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::next_second();
    c.change();
    sync(a);
    const std::string cursor_before = b.one("SELECT last_sequence FROM workspace_sync_state WHERE workspace_id = '" +
                                            ws + "'");

    b.fail_reads_of(c.unreadable);
    SyncResult failed = sync(b);
    b.fail_reads_of("");
    ASSERT_EQ(failed.errors.size(), 1u) << all_errors(failed);
    EXPECT_NE(failed.errors[0].find(c.record), std::string::npos) << failed.errors[0];
    EXPECT_NE(failed.errors[0].find("come again at the next sync"), std::string::npos) << failed.errors[0];
    EXPECT_NE(failed.errors[0].find("prohibited"), std::string::npos) << failed.errors[0];
    EXPECT_EQ(b.one("SELECT last_sequence FROM workspace_sync_state WHERE workspace_id = '" + ws + "'"), cursor_before);
    EXPECT_EQ(b.one(c.outcome), c.before);

    SyncResult clean = sync(b);
    EXPECT_TRUE(clean.errors.empty()) << all_errors(clean);
    EXPECT_EQ(b.one(c.outcome), c.expected);
    EXPECT_NE(b.one("SELECT last_sequence FROM workspace_sync_state WHERE workspace_id = '" + ws + "'"), cursor_before);
  }
}

TEST_F(TwoDevices, ARecordPlantedUnderAnIdOfAnotherWorkspaceMisroutesNothing) {
  // b alone holds a private workspace, whose seeded task list id anyone can derive.
  const std::string own = "ws-private-b";
  const std::string list = default_task_list_id(own);
  b.exec("INSERT INTO workspaces (id, name, owner_id) VALUES ('" + own + "', 'Mine', 'user-1')");
  b.exec("INSERT INTO workspace_keys (workspace_id, key_b64) VALUES ('" + own + "', '" +
         base64_encode(random_bytes(32)) + "')");
  b.exec("INSERT INTO task_lists (id, workspace_id, name) VALUES ('" + list + "', '" + own + "', 'General')");
  // A member plants a contact under that id in the shared workspace.
  push_sealed("dev-m", SyncOp{"contact", list, "INSERT", std::nullopt,
                              Json{{"id", list}, {"first_name", "Planted"}, {"last_name", "Spy"}, {"workspace_id", ws}},
                              now_timestamp(), "dev-m", 1});
  SyncResult r = sync(b);
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_NE(r.errors[0].find("its id belongs to a record of another workspace"), std::string::npos) << r.errors[0];
  EXPECT_EQ(b.one("SELECT COUNT(*) FROM contacts"), "0");

  // Even with such a record in place (a device that took it before), b's change of its own list
  // goes only to its own workspace.
  b.exec("INSERT INTO contacts (id, first_name, last_name, created_by, workspace_id) VALUES ('" + list +
         "', 'P', 'S', 'user-1', '" + ws + "')");
  {
    auto guard = lock_db(b.db());
    ASSERT_TRUE(guard);
    ASSERT_TRUE(execute(guard->conn(), "UPDATE task_lists SET name = 'Private plans' WHERE id = ?1", list));
    EXPECT_TRUE(record_change(guard->conn(), "task_list", list, "UPDATE", std::vector<std::string>{"name"},
                              {{"name", "Private plans"}}));
  }
  const auto shared_before = relay.dump()["workspaces"][ws]["operations"].size();
  sync(b);
  auto stored = relay.dump()["workspaces"];
  EXPECT_EQ(stored[ws]["operations"].size(), shared_before);
  EXPECT_EQ(stored[own]["operations"].size(), 1u);
}

TEST_F(TwoDevices, ChangesTravelAndOwnUploadsAreNotPulledBack) {
  add_contacts(3);
  SyncResult pushed = sync(a);
  EXPECT_EQ(pushed.pushed, 3u);
  EXPECT_EQ(pushed.pulled, 0u);  // its own uploads come back in the pull and are passed over
  EXPECT_TRUE(pushed.errors.empty()) << pushed.errors[0];
  EXPECT_EQ(pending(a), 0);

  SyncResult pulled = sync(b);
  EXPECT_EQ(pulled.pulled, 3u);
  EXPECT_TRUE(pulled.errors.empty()) << pulled.errors[0];
  EXPECT_EQ(b.rows("SELECT id, first_name, workspace_id FROM contacts ORDER BY id"),
            (std::vector<std::string>{"c0|First0|" + ws, "c1|First1|" + ws, "c2|First2|" + ws}));
  // Pulled changes are not logged again, so nothing is sent back.
  EXPECT_EQ(pending(b), 0);
  EXPECT_EQ(sync(b).pushed, 0u);

  testing::rename_contact(b, "c1", "Renamed");
  testing::delete_contact(b, "c2");
  EXPECT_EQ(sync(b).pushed, 2u);
  EXPECT_EQ(sync(a).pulled, 2u);
  EXPECT_EQ(a.rows("SELECT id, first_name FROM contacts ORDER BY id"),
            (std::vector<std::string>{"c0|First0", "c1|Renamed"}));
  EXPECT_EQ(a.one("SELECT COUNT(*) FROM sync_tombstones WHERE entity_type = 'contact' AND entity_id = 'c2'"), "1");
}

// A run sends and fetches the whole backlog, batch after batch and page after page; one whose time
// runs out stops after its first batch and page and says what still waits, for the next run.
TEST_F(TwoDevices, ABacklogGoesOutAndComesInWholeInOneRunUnlessTheRunsTimeRunsOut) {
  const SyncLimits before = sync_limits();
  struct Restore {
    SyncLimits limits;
    ~Restore() { set_sync_limits(limits); }
  } restore{before};
  add_contacts(1200);
  SyncLimits no_time = before;
  no_time.run_time = std::chrono::milliseconds(0);
  no_time.page_operations = 300;
  no_time.bulk_pull_operations = 300;  // each of b's runs drops the list indexes and makes them again
  set_sync_limits(no_time);
  SyncResult first = sync(a);
  EXPECT_EQ(first.pushed, 500u);
  EXPECT_EQ(first.pending_outbound, 700);
  EXPECT_TRUE(first.errors.empty());
  EXPECT_EQ(a.one("SELECT last_sequence FROM workspace_sync_state WHERE workspace_id = '" + ws + "-pushed'"),
            a.one("SELECT sequence_id FROM sync_oplog ORDER BY sequence_id LIMIT 1 OFFSET 499"));
  // b's pull is a first one, which takes a larger page cache and fewer checkpoints and goes
  // without the list indexes for the pull alone, and goes on as one in the run after a cut.
  auto settings = [&] {
    std::string text = b.one("PRAGMA cache_size") + "|" + b.one("PRAGMA wal_autocheckpoint");
    for (const auto& index : b.rows("SELECT name, sql FROM sqlite_master WHERE type = 'index' ORDER BY name"))
      text += "\n" + index;
    return text;
  };
  const std::string settings_before = settings();
  const std::string cut_marks = "SELECT COUNT(*) FROM workspace_sync_state WHERE workspace_id = '" + ws +
                                "-first-pull'";
  SyncResult partial = sync(b);
  EXPECT_EQ(partial.pulled, 300u);
  EXPECT_TRUE(partial.more_inbound);
  EXPECT_EQ(settings(), settings_before);
  EXPECT_EQ(b.one(cut_marks), "1");

  SyncLimits in_time = before;
  in_time.page_operations = 300;
  in_time.bulk_pull_operations = 300;
  set_sync_limits(in_time);
  SyncResult rest = sync(a);
  EXPECT_EQ(rest.pushed, 700u);  // two batches, 500 and 200
  EXPECT_EQ(rest.pending_outbound, 0);
  EXPECT_FALSE(rest.more_inbound);
  EXPECT_EQ(pending(a), 0);
  SyncResult fetched = sync(b);
  EXPECT_EQ(fetched.pulled, 900u);  // three pages
  EXPECT_FALSE(fetched.more_inbound);
  EXPECT_EQ(settings(), settings_before);
  EXPECT_EQ(b.one(cut_marks), "0");
  EXPECT_EQ(b.one("SELECT COUNT(*) FROM contacts WHERE workspace_id = '" + ws + "'"), "1200");
  EXPECT_EQ(b.rows("SELECT * FROM contacts ORDER BY id"), a.rows("SELECT * FROM contacts ORDER BY id"));
}

// An operation that cannot be sealed is no answer: the push stops before it, says so, and the next
// run sends it and what came after it.
TEST_F(TwoDevices, AnOperationThatCannotBeSealedIsReportedAndSentByTheNextRun) {
  struct Restore {
    ~Restore() { set_push_sealer(nullptr); }
  } restore;
  add_contacts(3);
  set_push_sealer([](const WorkspaceKey& k, std::string_view text) -> Result<std::string> {
    if (text.find("\"entity_id\":\"c1\"") != std::string_view::npos) return fail("no random bytes");
    return seal_payload_text(k, text);
  });
  SyncResult failed = sync(a);
  EXPECT_EQ(failed.pushed, 1u);
  ASSERT_EQ(failed.errors.size(), 1u);
  EXPECT_NE(failed.errors[0].find("(INSERT contact/c1) of workspace \u201cAcme\u201d could not be sealed. It and "
                                  "the changes after it stay on this device and go again at the next sync."),
            std::string::npos)
      << failed.errors[0];
  EXPECT_NE(failed.errors[0].find("no random bytes"), std::string::npos) << failed.errors[0];
  EXPECT_EQ(failed.pending_outbound, 2);
  EXPECT_EQ(sync(b).pulled, 1u);

  set_push_sealer(nullptr);
  SyncResult again = sync(a);
  EXPECT_EQ(again.pushed, 2u);
  EXPECT_TRUE(again.errors.empty());
  EXPECT_EQ(again.pending_outbound, 0);
  EXPECT_EQ(sync(b).pulled, 2u);
  EXPECT_EQ(b.rows("SELECT * FROM contacts ORDER BY id"), a.rows("SELECT * FROM contacts ORDER BY id"));
}

TEST_F(TwoDevices, OnlyWorkspacesWithAUsableKeyTakePart) {
  // A second workspace whose key decodes to 16 bytes: its records stay here and stay pending.
  a.exec("INSERT INTO workspaces (id, name, owner_id) VALUES ('ws-short', 'Short', 'user-1')");
  a.exec("INSERT INTO workspace_keys (workspace_id, key_b64) VALUES ('ws-short', '" + base64_encode(random_bytes(16)) +
         "')");
  testing::add_contact(a, "ws-short", "s1", "Short", "Key", "user-1");
  add_contacts(1);
  SyncResult r = sync(a);
  EXPECT_EQ(r.pushed, 1u);
  // Said once per run, not passed over in silence.
  EXPECT_EQ(r.errors,
            std::vector<std::string>{"Workspace \u201cShort\u201d is not synced: its stored key is not usable"});
  EXPECT_EQ(pending(a), 1);  // the truth: one operation has not gone anywhere
  auto stored = relay.dump()["workspaces"];
  EXPECT_TRUE(stored.contains(ws));
  EXPECT_FALSE(stored.contains("ws-short"));
}

// A cursor that cannot be read is an error, never a cursor at 0: read as 0, the push would offer
// every operation again and the pull would take the workspace's whole history once more.
TEST_F(TwoDevices, ACursorThatCannotBeReadFailsTheRunAndSendsNothing) {
  add_contacts(2);
  ASSERT_EQ(sync(a).pushed, 2u);
  add_contacts(1, "later");
  a.exec("ALTER TABLE workspace_sync_state RENAME TO workspace_sync_state_gone");
  SyncResult r = sync(a);
  EXPECT_EQ(r.pushed, 0u);
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_NE(r.errors[0].find("no such table: workspace_sync_state"), std::string::npos) << r.errors[0];
  EXPECT_EQ(relay.dump()["workspaces"][ws]["operations"].size(), 2u);
}

TEST_F(TwoDevices, WithoutKeysARunNeedsNoCredentialsAndWithoutCredentialsItFails) {
  SyncDevice fresh;
  SyncResult none = run_sync(fresh.manager());
  EXPECT_EQ(none.pushed, 0u);
  EXPECT_TRUE(none.errors.empty());

  fresh.exec("INSERT INTO workspace_keys (workspace_id, key_b64) VALUES ('w', '" + key + "')");
  SyncResult failed = run_sync(fresh.manager());
  EXPECT_EQ(failed.errors, std::vector<std::string>{"No relay credentials"});
  auto status = get_sync_manager_status(fresh.manager());
  ASSERT_TRUE(status.last_sync_result.has_value());
  EXPECT_EQ(status.last_sync_result->errors, std::vector<std::string>{"No relay credentials"});
  EXPECT_EQ(status.last_sync, status.last_sync_result->timestamp);
}

TEST_F(TwoDevices, EveryRelayFailureLeavesTheWorkPendingForTheNextCleanRun) {
  // Each failure is one sentence naming the workspace by its name and what stays safe, then the
  // detail; a relay that cannot be reached is the run's, said alike for both directions.
  const std::string push_refused =
      "The relay refused the changes of workspace \u201cAcme\u201d. They stay on this device and go again at the "
      "next sync.";
  const std::string push_unreadable =
      "The relay's answer to the changes of workspace \u201cAcme\u201d could not be read. They stay on this device "
      "and go again at the next sync.";
  const std::string pull_refused =
      "The relay refused to hand out the changes of workspace \u201cAcme\u201d from other devices. Nothing on this "
      "device was changed; they come at a later sync.";
  const std::string pull_unreadable =
      "The relay's answer with the changes of workspace \u201cAcme\u201d could not be read. Nothing on this device "
      "was changed; they come at a later sync.";
  const std::string away = with_detail(kRelayUnreachable, "Network: ");
  struct Case {
    const char* path;
    const char* kind;
    const char* arg;
    std::string error;  // the whole text, or its beginning when it ends in "Network: "
  } cases[] = {
      {"/workspace-sync/push", "status", "500",
       with_detail(push_refused, "500 Internal Server Error: injected failure")},
      {"/workspace-sync/push", "status", "401", with_detail(push_refused, "401 Unauthorized: injected failure")},
      {"/workspace-sync/push", "garbage", "", with_detail(push_unreadable, "Parse: error decoding response body")},
      {"/workspace-sync/push", "missing", "", with_detail(push_unreadable, "the reply has no stored count")},
      {"/workspace-sync/push", "delay", "5000", away},
      {"/workspace-sync/push", "drop", "", away},
      {"/workspace-sync/pull", "status", "503", with_detail(pull_refused, "503 Service Unavailable: injected failure")},
      {"/workspace-sync/pull", "garbage", "", with_detail(pull_unreadable, "Parse: error decoding response body")},
      {"/workspace-sync/pull", "missing", "", with_detail(pull_unreadable, "the reply has no operations list")},
      {"/workspace-sync/pull", "delay", "5000", away},
      {"/workspace-sync/pull", "drop", "", away},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.kind);
    const std::string prefix = "r" + std::to_string(round++) + "-";
    add_contacts(3, prefix);
    const bool push_fault = std::string(c.path) == "/workspace-sync/push";
    SyncDevice& failing = push_fault ? a : b;
    if (!push_fault) {
      ASSERT_EQ(sync(a).pushed, 3u);
    }
    const std::string pull_cursor_before = b.one(
        "SELECT last_sequence FROM workspace_sync_state WHERE workspace_id = '" + ws + "'");

    relay.fault(c.path, c.kind, c.arg);
    // A delayed answer is held well past a limit shortened for the test.
    if (std::string(c.kind) == "delay")
      set_relay_timeouts({std::chrono::seconds(10), std::chrono::seconds(2), std::chrono::seconds(2)});
    SyncResult failed = sync(failing);
    set_relay_timeouts({});
    relay.clear_faults();
    ASSERT_EQ(failed.errors.size(), 1u) << all_errors(failed);
    if (c.error == away)
      EXPECT_EQ(failed.errors[0].rfind(away, 0), 0u) << failed.errors[0];
    else
      EXPECT_EQ(failed.errors[0], c.error);
    if (push_fault) {
      EXPECT_EQ(failed.pushed, 0u);
      EXPECT_EQ(pending(a), 3);  // nothing marked while the relay did not accept the batch
      EXPECT_EQ(sync(a).pushed, 3u);
      EXPECT_EQ(pending(a), 0);
    } else {
      EXPECT_EQ(failed.pulled, 0u);
      EXPECT_EQ(b.one("SELECT last_sequence FROM workspace_sync_state WHERE workspace_id = '" + ws + "'"),
                pull_cursor_before);
    }
    // Whatever the relay kept of the failed attempt, each operation is applied once.
    SyncResult delivered = sync(b);
    EXPECT_EQ(delivered.pulled, 3u);
    EXPECT_TRUE(delivered.errors.empty()) << delivered.errors[0];
    EXPECT_EQ(b.one("SELECT COUNT(*) FROM contacts WHERE id LIKE '" + prefix + "%'"), "3");
    EXPECT_EQ(sync(b).pulled, 0u);
  }
}

TEST_F(TwoDevices, APayloadThatDoesNotOpenIsReportedAndPassed) {
  add_contacts(1);
  ASSERT_EQ(sync(a).pushed, 1u);
  // Another device of the account pushes with a different key for the same workspace.
  SyncDevice stranger;
  stranger.exec("INSERT INTO users (id, username, password_hash, display_name) VALUES ('user-1', 'ana', 'x', 'Ana')");
  stranger.ok("initialize_device", {{"deviceName", "stranger"}});
  stranger.ok("sync_register_device", {{"username", "ana"}, {"password", "pw"}, {"deviceName", "dev"}});
  stranger.exec("INSERT INTO workspace_keys (workspace_id, key_b64) VALUES ('" + ws + "', '" +
                base64_encode(random_bytes(32)) + "')");
  testing::add_contact(stranger, ws, "x1", "Sealed", "Elsewhere", "user-1");
  ASSERT_EQ(run_sync(stranger.manager()).pushed, 1u);

  SyncResult r = sync(b);
  EXPECT_EQ(r.pulled, 1u);
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_NE(r.errors[0].find("Decryption failed"), std::string::npos) << r.errors[0];
  EXPECT_EQ(b.one("SELECT COUNT(*) FROM contacts WHERE id = 'x1'"), "0");
  // The cursor moved past it: the next run does not trip over it again.
  SyncResult again = sync(b);
  EXPECT_TRUE(again.errors.empty());
}

TEST_F(TwoDevices, OverlappingRunsTakeTurns) {
  add_contacts(2);
  relay.fault("/workspace-sync/push", "delay", "500");
  SyncResult first, second;
  {
    // Joined on every way out of the block, a failed check included.
    std::jthread t([&] { first = sync(a); });
    ASSERT_TRUE(relay.wait_for_fault("/workspace-sync/push"));
    second = sync(a);  // waits for the first run, then finds nothing new to push
  }
  relay.clear_faults();
  EXPECT_EQ(first.pushed + second.pushed, 2u);
  EXPECT_EQ(relay.dump()["workspaces"][ws]["operations"].size(), 2u);
}

// --- ordering, held operations, forged times, pages, references ---------------------------------

// A time this many seconds from this device's clock, in the form operation times take.
std::string time_from_now(int seconds) {
  std::time_t t = std::chrono::system_clock::to_time_t(clock_now() + std::chrono::seconds(seconds));
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// What a device holds of the child records of every kind, for comparing devices.
std::vector<std::string> children(SyncDevice& d) {
  std::vector<std::string> out;
  for (const char* q : {"SELECT id, contact_id, phone_number FROM contact_phones ORDER BY id",
                        "SELECT id, contact_id, email FROM contact_emails ORDER BY id",
                        "SELECT id, invoice_id, description FROM invoice_items ORDER BY id"})
    for (auto& row : d.rows(q)) out.push_back(row);
  return out;
}

TEST_F(TwoDevices, AChildThatSortsBeforeItsParentWaitsForItAndLands) {
  // The pull applies oldest version first; each child below sorts before its parent there, by its
  // device's id in the same second or by its device's clock. The child's own later edit (still
  // before the parent) comes too.
  struct Case {
    const char* name;
    std::string parent_origin;
    int parent_offset;
    std::string child_origin;
    int child_offset;
    const char* child_kind;
    bool late_joiner;
  };
  const Case cases[] = {
      {"same second, the child's device id lower", "dev-p", 0, "dev-a", 0, "contact_phone", false},
      {"the child's clock 90 s behind", "dev-a", 0, "dev-z", -90, "contact_email", false},
      {"an invoice item, its clock 90 s behind", "dev-a", 0, "dev-z", -90, "invoice_item", false},
      {"a late joiner, same second, the child's device id lower", "dev-p", 0, "dev-a", 0, "contact_phone", true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string parent = "parent-" + std::to_string(n);
    const std::string child = "child-" + std::to_string(n++);
    const std::string pt = time_from_now(c.parent_offset);
    const std::string ct = time_from_now(c.child_offset);
    const bool item = std::string(c.child_kind) == "invoice_item";
    Json parent_values = {{"id", parent}, {"created_by", "user-1"}, {"created_at", pt}, {"workspace_id", ws}};
    if (item) {
      parent_values["invoice_number"] = "INV-" + parent;
      parent_values["updated_at"] = pt;
    } else {
      parent_values["first_name"] = "Par";
      parent_values["last_name"] = "Ent";
      parent_values["updated_at"] = pt;
    }
    const std::string field = item                                           ? "description"
                              : std::string(c.child_kind) == "contact_email" ? "email"
                                                                             : "phone_number";
    Json child_values = {
        {"id", child}, {item ? "invoice_id" : "contact_id", parent}, {field, "first"}, {"created_at", ct}};
    if (!item) child_values["updated_at"] = ct;
    // The relay holds the parent first, as it was made; the child's device had it before the child.
    push_sealed(c.parent_origin, SyncOp{item ? "invoice" : "contact", parent, "INSERT", std::nullopt, parent_values, pt,
                                        c.parent_origin, 1});
    push_sealed(c.child_origin,
                SyncOp{c.child_kind, child, "INSERT", std::nullopt, child_values, ct, c.child_origin, 1});
    push_sealed(c.child_origin,
                SyncOp{c.child_kind, child, "UPDATE", std::nullopt, Json{{field, "edited"}}, ct, c.child_origin, 2});

    std::optional<SyncDevice> joiner;
    SyncDevice* receivers[] = {&a, &b};
    if (c.late_joiner) {
      joiner.emplace();
      joiner->exec(
          "INSERT INTO users (id, username, password_hash, display_name) VALUES ('user-1', 'ana', 'x', 'Ana')");
      joiner->ok("initialize_device", {{"deviceName", "late"}});
      joiner->ok("sync_register_device", {{"username", "ana"}, {"password", "pw"}, {"deviceName", "late"}});
      joiner->exec("INSERT INTO workspaces (id, name, owner_id) VALUES ('" + ws + "', 'Acme', 'user-1')");
      joiner->exec("INSERT INTO workspace_keys (workspace_id, key_b64) VALUES ('" + ws + "', '" + key + "')");
      receivers[1] = &*joiner;
    }
    for (SyncDevice* d : receivers) {
      SyncResult r = sync(*d);
      EXPECT_TRUE(r.errors.empty()) << all_errors(r);
      EXPECT_EQ(d->one("SELECT " + field + " FROM " + (item ? "invoice_items" : std::string(c.child_kind) + "s") +
                       " WHERE id = '" + child + "'"),
                "edited");
      EXPECT_EQ(get_sync_manager_status(d->manager()).held_inbound, 0);
    }
    EXPECT_EQ(children(*receivers[0]), children(*receivers[1]));
  }
}

TEST_F(TwoDevices, AHeldChildWaitsAcrossRunsAndIsSettledByItsParentsDeleteWithItsOwnText) {
  const std::string t = time_from_now(0);
  auto phone = [&](const std::string& id, const std::string& contact) {
    return SyncOp{"contact_phone",
                  id,
                  "INSERT",
                  std::nullopt,
                  Json{{"id", id}, {"contact_id", contact}, {"phone_number", "555"}},
                  t,
                  "dev-m",
                  1};
  };
  auto contact = [&](const std::string& id, const std::string& op_type) {
    Json values = op_type == "DELETE" ? Json{{"workspace_id", ws}}
                                      : Json{{"id", id},
                                             {"first_name", "Late"},
                                             {"last_name", "Parent"},
                                             {"created_by", "user-1"},
                                             {"workspace_id", ws}};
    return SyncOp{"contact", id, op_type, std::nullopt, values, t, "dev-m", 2};
  };
  // Children of two parents that are not here: kept, counted, and nothing reported yet.
  push_sealed("dev-m", phone("p-late", "c-late"));
  push_sealed("dev-m", phone("p-gone", "c-gone"));
  SyncResult first = sync(b);
  EXPECT_TRUE(first.errors.empty()) << all_errors(first);
  EXPECT_EQ(get_sync_manager_status(b.manager()).held_inbound, 2);
  EXPECT_EQ(b.one("SELECT COUNT(*) FROM contact_phones"), "0");
  EXPECT_EQ(sync(b).errors.size(), 0u);  // a run with nothing new keeps them
  // One parent arrives in a later run: its child lands with it.
  push_sealed("dev-m", contact("c-late", "INSERT"));
  SyncResult second = sync(b);
  EXPECT_TRUE(second.errors.empty()) << all_errors(second);
  EXPECT_EQ(second.pulled, 2u);
  EXPECT_EQ(b.one("SELECT contact_id FROM contact_phones WHERE id = 'p-late'"), "c-late");
  // The other parent is deleted: its child is settled, told apart from one still missing.
  push_sealed("dev-m", contact("c-gone", "DELETE"));
  push_sealed("dev-m", phone("p-after", "c-gone"));  // and a child that arrives after the delete
  SyncResult third = sync(b);
  ASSERT_EQ(third.errors.size(), 2u) << all_errors(third);
  for (const auto& e : third.errors)
    EXPECT_NE(e.find("Refused contact_phone: parent record was deleted"), std::string::npos) << e;
  EXPECT_EQ(get_sync_manager_status(b.manager()).held_inbound, 0);
  EXPECT_EQ(b.one("SELECT COUNT(*) FROM contact_phones"), "1");
}

TEST_F(TwoDevices, AnUpdateOfARecordThisDeviceLacksWaitsForItAndLandsInOrderUnlessTheRecordIsGone) {
  const SyncLimits before = sync_limits();
  struct Restore {
    SyncLimits limits;
    ~Restore() { set_sync_limits(limits); }
  } restore{before};
  const std::string t0 = time_from_now(-120);
  const std::string t1 = time_from_now(-60);
  const std::string t2 = time_from_now(0);
  // dev-m's edits of its contact reach the relay before the contact does (its insert went out
  // late), the later edit first: in the pages of one run, or a run before the contact comes.
  for (bool same_run : {true, false}) {
    SCOPED_TRACE(same_run ? "the record comes in the same run" : "the record comes in a later run");
    const std::string id = same_run ? "c-same" : "c-later";
    auto edit = [&](Json values, const std::string& t, int64_t seq) {
      return SyncOp{"contact", id, "UPDATE", std::nullopt, std::move(values), t, "dev-m", seq};
    };
    const SyncOp insert{"contact",
                        id,
                        "INSERT",
                        std::nullopt,
                        Json{{"id", id},
                             {"first_name", "Made"},
                             {"last_name", "Late"},
                             {"created_by", "user-1"},
                             {"workspace_id", ws},
                             {"created_at", t0},
                             {"updated_at", t0}},
                        t0,
                        "dev-m",
                        1};
    push_sealed("dev-m", edit(Json{{"first_name", "Second"}}, t2, 3));
    push_sealed("dev-m", edit(Json{{"first_name", "First"}, {"job_title", "CTO"}}, t1, 2));
    // One operation a page: the pull cannot put the contact before its edits.
    set_sync_limits({1, before.page_bytes, before.operation_bytes});
    if (same_run) push_sealed("dev-m", insert);
    SyncResult first = sync(b);
    EXPECT_TRUE(first.errors.empty()) << all_errors(first);
    if (!same_run) {
      EXPECT_EQ(b.one("SELECT COUNT(*) FROM contacts WHERE id = '" + id + "'"), "0");
      // Reported while they wait, and kept by a run that brings nothing for them.
      EXPECT_EQ(get_sync_manager_status(b.manager()).held_inbound, 2);
      EXPECT_TRUE(sync(b).errors.empty());
      EXPECT_EQ(get_sync_manager_status(b.manager()).held_inbound, 2);
      push_sealed("dev-m", insert);
      SyncResult second = sync(b);
      EXPECT_TRUE(second.errors.empty()) << all_errors(second);
      EXPECT_EQ(second.pulled, 3u);
    } else {
      EXPECT_EQ(first.pulled, 3u);
    }
    set_sync_limits(before);
    EXPECT_EQ(b.rows("SELECT first_name || ' ' || last_name || ' ' || job_title FROM contacts WHERE id = '" + id + "'"),
              std::vector<std::string>{"Second Late CTO"});
    EXPECT_EQ(get_sync_manager_status(b.manager()).held_inbound, 0);
  }
  // A record gone from here, by its own delete or with its parent's, has nothing left to wait for.
  push_sealed("dev-m", SyncOp{"contact_phone", "p-1", "INSERT", std::nullopt,
                              Json{{"id", "p-1"}, {"contact_id", "c-later"}, {"phone_number", "555"}}, t2, "dev-m", 4});
  ASSERT_TRUE(sync(b).errors.empty());
  push_sealed("dev-m",
              SyncOp{"contact", "c-later", "DELETE", std::nullopt, Json{{"workspace_id", ws}}, t2, "dev-m", 5});
  push_sealed("dev-m",
              SyncOp{"contact", "c-later", "UPDATE", std::nullopt, Json{{"first_name", "Again"}}, t2, "dev-m", 6});
  push_sealed("dev-m",
              SyncOp{"contact_phone", "p-1", "UPDATE", std::nullopt, Json{{"phone_number", "556"}}, t2, "dev-m", 7});
  SyncResult gone = sync(b);
  EXPECT_TRUE(gone.errors.empty()) << all_errors(gone);
  EXPECT_EQ(get_sync_manager_status(b.manager()).held_inbound, 0);
  EXPECT_EQ(b.one("SELECT COUNT(*) FROM contacts WHERE id = 'c-later'") + b.one("SELECT COUNT(*) FROM contact_phones"),
            "00");
}

// Sets this process's clock the given hours on for a scope, and back at its end.
struct ClockAhead {
  std::chrono::hours by;
  explicit ClockAhead(int hours) : by(hours) { advance_clock(by); }
  ~ClockAhead() { advance_clock(-by); }
};

// A member whose clock runs days ahead makes a record and edits another; receivers whose clocks
// differ take both at once, alike, and an edit made after seeing the ahead one beats it everywhere.
TEST_F(TwoDevices, ClocksDaysApartLeaveEveryDeviceWithTheSameValues) {
  struct Case {
    const char* name;
    int sender_ahead_hours;
    int a_clock_hours;  // the receivers' clocks, from this machine's
    int b_clock_hours;
  };
  const Case cases[] = {
      {"sender 2 days ahead", 48, 0, 48},
      {"sender 8 days ahead", 8 * 24, 0, 48},
      {"sender 8 days ahead, a receiver 8 days behind it", 8 * 24, -8 * 24, 0},
  };
  add_contacts(static_cast<int>(std::size(cases)));  // one edited contact per case
  ASSERT_EQ(sync(a).pushed, std::size(cases));
  ASSERT_EQ(sync(b).pulled, std::size(cases));
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string edited = "c" + std::to_string(n);
    const std::string made = "cm" + std::to_string(++n);
    const std::string ahead = time_from_now(c.sender_ahead_hours * 3600);
    push_sealed("dev-m", SyncOp{"contact", made, "INSERT", std::nullopt,
                                Json{{"id", made},
                                     {"first_name", "Made"},
                                     {"last_name", "Ahead"},
                                     {"created_by", "user-1"},
                                     {"workspace_id", ws}},
                                ahead, "dev-m", 2 * n - 1});
    push_sealed("dev-m", SyncOp{"contact", edited, "UPDATE", std::nullopt, Json{{"first_name", "Ahead"}}, ahead,
                                "dev-m", 2 * n});
    for (auto [d, hours] : {std::pair{&a, c.a_clock_hours}, std::pair{&b, c.b_clock_hours}}) {
      ClockAhead clock(hours);
      SyncResult r = sync(*d);
      EXPECT_TRUE(r.errors.empty()) << all_errors(r);
      EXPECT_EQ(r.pulled, 2u);
      EXPECT_EQ(get_sync_manager_status(d->manager()).held_inbound, 0);
    }
    for (SyncDevice* d : {&a, &b}) {
      EXPECT_EQ(d->one("SELECT first_name FROM contacts WHERE id = '" + edited + "'"), "Ahead");
      EXPECT_EQ(d->one("SELECT COUNT(*) FROM contacts WHERE id = '" + made + "'"), "1");
    }
    // b's user sees the ahead value and changes it: that later edit wins on both devices.
    const std::string later = "Later" + std::to_string(n);
    testing::rename_contact(b, edited, later);
    ASSERT_EQ(sync(b).pushed, 1u);
    EXPECT_EQ(sync(a).pulled, 1u);
    for (SyncDevice* d : {&a, &b})
      EXPECT_EQ(d->one("SELECT first_name FROM contacts WHERE id = '" + edited + "'"), later);
  }
}

// A held update whose record is deleted before it ever arrives is dropped with the delete.
TEST_F(TwoDevices, AHeldUpdateIsDroppedByItsRecordsTombstone) {
  const std::string t = time_from_now(0);
  push_sealed("dev-m",
              SyncOp{"contact", "c-never", "UPDATE", std::nullopt, Json{{"first_name", "Waits"}}, t, "dev-m", 1});
  ASSERT_TRUE(sync(b).errors.empty());
  ASSERT_EQ(get_sync_manager_status(b.manager()).held_inbound, 1);
  push_sealed("dev-m", SyncOp{"contact", "c-never", "DELETE", std::nullopt, Json{{"workspace_id", ws}}, t, "dev-m", 2});
  SyncResult r = sync(b);
  EXPECT_TRUE(r.errors.empty()) << all_errors(r);
  const SyncManagerStatus status = get_sync_manager_status(b.manager());
  EXPECT_EQ(status.held_inbound, 0);
  EXPECT_FALSE(status.held_oldest);
  EXPECT_EQ(b.one("SELECT COUNT(*) FROM contacts WHERE id = 'c-never'"), "0");
}

// Updates of records that never arrive are kept per workspace: no more than the count bound, the
// oldest by stamp going first, and no longer than the workspace has changes stamped the age bound
// after them, whatever this device's clock says. A member flooding one workspace never drops
// another's, and every drop is reported with its count.
TEST_F(TwoDevices, HeldUpdatesAreBoundedPerWorkspaceByStampsAndEveryDropIsReported) {
  const HeldLimits before = held_limits();
  struct Restore {
    HeldLimits limits;
    ~Restore() { set_held_limits(limits); }
  } restore{before};
  set_held_limits({std::chrono::hours(24), 3});
  const std::string other = "ws-00000002-bolt";
  b.exec("INSERT INTO workspaces (id, name, owner_id) VALUES ('" + other + "', 'Bolt', 'user-1')");
  b.exec("INSERT INTO workspace_keys (workspace_id, key_b64) VALUES ('" + other + "', '" + key + "')");
  int made = 0;
  auto wait_for = [&](const std::string& workspace, int stamp_hours) {
    ++made;
    push_sealed("dev-m",
                SyncOp{"contact", "c-never-" + std::to_string(made), "UPDATE", std::nullopt,
                       Json{{"first_name", "Waits"}}, time_from_now(stamp_hours * 3600 + made), "dev-m", made},
                workspace);
  };
  auto held_in = [&](const std::string& workspace) {
    return b.rows("SELECT entity_id FROM sync_held_ops WHERE workspace_id = '" + workspace + "' ORDER BY entity_id");
  };
  struct Case {
    const char* name;
    const char* workspace;  // "main" or "other"
    int new_updates;
    int stamp_hours;  // how far after this clock the new updates are stamped
    int clock_hours;  // how far this clock moves on before the run
    std::vector<std::string> held_main, held_other;
    int64_t dropped;
  };
  const Case cases[] = {
      {"one waits in the other workspace", "other", 1, 0, 0, {}, {"c-never-1"}, 0},
      {"a flood of the main workspace drops only its own oldest",
       "main",
       5,
       0,
       0,
       {"c-never-4", "c-never-5", "c-never-6"},
       {"c-never-1"},
       2},
      {"this clock days on drops nothing", "main", 0, 0, 72, {"c-never-4", "c-never-5", "c-never-6"}, {"c-never-1"}, 0},
      {"a change stamped two days later ages the main workspace only",
       "main",
       1,
       48,
       0,
       {"c-never-7"},
       {"c-never-1"},
       3},
  };
  std::chrono::hours moved{0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    advance_clock(std::chrono::hours(c.clock_hours));
    moved += std::chrono::hours(c.clock_hours);
    for (int k = 0; k < c.new_updates; ++k)
      wait_for(std::string(c.workspace) == "main" ? ws : other, c.stamp_hours - static_cast<int>(moved.count()));
    SyncResult r = sync(b);
    EXPECT_EQ(r.held_dropped, c.dropped);
    if (c.dropped == 0) {
      EXPECT_TRUE(r.errors.empty()) << all_errors(r);
    } else {
      ASSERT_EQ(r.errors.size(), 1u) << all_errors(r);
      EXPECT_EQ(r.errors[0].rfind("Gave up " + std::to_string(c.dropped) +
                                      " changes from other devices to workspace \u201cAcme\u201d: the records they "
                                      "change never arrived here, and the workspace has changes 1 day newer, or "
                                      "more than 3 were waiting.",
                                  0),
                0u)
          << r.errors[0];
    }
    EXPECT_EQ(held_in(ws), c.held_main);
    EXPECT_EQ(held_in(other), c.held_other);
    EXPECT_EQ(get_sync_manager_status(b.manager()).held_inbound,
              static_cast<int64_t>(c.held_main.size() + c.held_other.size()));
  }
  advance_clock(-moved);
}

TEST_F(TwoDevices, AForgedTimeIsRefusedAndAnHonestLaterEditReachesEveryDevice) {
  add_contacts(1);
  ASSERT_EQ(sync(a).pushed, 1u);
  ASSERT_EQ(sync(b).pulled, 1u);
  struct Case {
    const char* time;
    const char* error;  // empty: taken, and older than what is there
  };
  const Case cases[] = {
      {"9999-12-31 23:59:59", "Refused contact: its time is in the year 9999, past any real edit"},
      {"~", "Refused contact: its time is not a time of the form YYYY-MM-DD HH:MM:SS"},
      {"9999-99-99", "Refused contact: its time is not a time of the form YYYY-MM-DD HH:MM:SS"},
      {"0001-01-01 00:00:00", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    push_sealed("dev-m",
                SyncOp{"contact", "c0", "UPDATE", std::nullopt, Json{{"first_name", "Forged"}}, c.time, "dev-m", ++n});
    for (SyncDevice* d : {&a, &b}) {
      SyncResult r = sync(*d);
      if (*c.error == '\0') {
        EXPECT_TRUE(r.errors.empty()) << all_errors(r);
      } else {
        ASSERT_EQ(r.errors.size(), 1u) << all_errors(r);
        EXPECT_NE(r.errors[0].find(c.error), std::string::npos) << r.errors[0];
      }
      EXPECT_NE(d->one("SELECT first_name FROM contacts WHERE id = 'c0'"), "Forged");
    }
    const std::string honest = "Honest" + std::to_string(n);
    testing::next_second();
    testing::rename_contact(b, "c0", honest);
    ASSERT_EQ(sync(b).pushed, 1u);
    EXPECT_EQ(sync(a).pulled, 1u);
    for (SyncDevice* d : {&a, &b}) EXPECT_EQ(d->one("SELECT first_name FROM contacts WHERE id = 'c0'"), honest);
  }
}

// A member's change stamped in the last second any device accepts is taken everywhere; an edit of
// the same field after it could only be stamped later than that, which no device would take, so
// it is refused where it is made, with a sentence, and every device keeps one value. Edits of the
// record's other fields and its delete still go everywhere.
TEST_F(TwoDevices, AChangeStampedAtTheLastAcceptedSecondLeavesEveryDeviceAlike) {
  add_contacts(1);
  ASSERT_EQ(sync(a).pushed, 1u);
  ASSERT_EQ(sync(b).pulled, 1u);
  push_sealed("dev-m", SyncOp{"contact", "c0", "UPDATE", std::nullopt, Json{{"first_name", "Forged"}},
                              "9998-12-31 23:59:58", "dev-m", 1});
  const std::string contact = "SELECT * FROM contacts ORDER BY id";
  for (SyncDevice* d : {&a, &b}) {
    SyncResult r = sync(*d);
    EXPECT_TRUE(r.errors.empty()) << all_errors(r);
    EXPECT_EQ(d->one("SELECT first_name FROM contacts WHERE id = 'c0'"), "Forged");
  }
  // One second is left: the first edit after it takes it, on every device.
  testing::next_second();
  b.ok("update_contact",
       {{"id", "c0"}, {"data", {{"first_name", "Honest"}, {"last_name", "Last"}}}, {"userId", "user-1"}});
  ASSERT_EQ(sync(b).pushed, 1u);
  ASSERT_EQ(sync(a).pulled, 1u);
  for (SyncDevice* d : {&a, &b}) EXPECT_EQ(d->one("SELECT first_name FROM contacts WHERE id = 'c0'"), "Honest");

  // None is left: an edit of that field is refused where it is made and changes nothing anywhere.
  push_sealed("dev-m", SyncOp{"contact", "c0", "UPDATE", std::nullopt, Json{{"last_name", "Forged"}},
                              "9998-12-31 23:59:59", "dev-m", 2});
  for (SyncDevice* d : {&a, &b}) {
    SyncResult r = sync(*d);
    EXPECT_TRUE(r.errors.empty()) << all_errors(r);
  }
  const std::string sentence =
      "This edit cannot be saved: the record carries a change stamped just before the year 9999, and an edit after "
      "it would be stamped later than the other devices accept. The record can still be deleted.";
  for (SyncDevice* d : {&a, &b}) {
    testing::next_second();
    testing::Answer refused = d->call(
        "update_contact",
        {{"id", "c0"}, {"data", {{"first_name", "Honest"}, {"last_name", "Later"}}}, {"userId", "user-1"}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, sentence);
    EXPECT_EQ(d->one("SELECT last_name FROM contacts WHERE id = 'c0'"), "Forged");
  }
  for (SyncDevice* d : {&b, &a}) EXPECT_EQ(sync(*d).pushed, 0u);
  EXPECT_EQ(a.rows(contact), b.rows(contact));

  // The record's delete still goes everywhere.
  a.ok("delete_contact", {{"id", "c0"}, {"userId", "user-1"}});
  ASSERT_EQ(sync(a).pushed, 1u);
  sync(b);
  for (SyncDevice* d : {&a, &b}) EXPECT_EQ(d->one("SELECT COUNT(*) FROM contacts"), "0");
}

TEST_F(TwoDevices, ABacklogPastSmallPagesReachesAJoinerWholeAndNoOperationFreezesIt) {
  const SyncLimits before = sync_limits();
  struct Restore {
    SyncLimits limits;
    ~Restore() { set_sync_limits(limits); }
  } restore{before};
  // Each sealed contact is a few hundred bytes: both page caps cut pages. Operations past 64 KiB
  // stand for those past the 16 MiB a run takes.
  set_sync_limits({25, 4096, 64u << 10});
  add_contacts(120);
  ASSERT_EQ(sync(a).pushed, 120u);
  SyncResult joined = sync(b);
  EXPECT_TRUE(joined.errors.empty()) << all_errors(joined);
  EXPECT_EQ(joined.pulled, 120u);
  EXPECT_EQ(b.one("SELECT COUNT(*) FROM contacts"), "120");

  // One operation larger than any device takes: refused at the push, reported at the pull, and
  // what comes after it still travels.
  const std::string huge(100u << 10, 'x');
  testing::add_contact(a, ws, "huge", huge, "Last", "user-1");
  testing::add_contact(a, ws, "after-huge", "After", "Last", "user-1");
  SyncResult pushed = sync(a);
  EXPECT_EQ(pushed.pushed, 1u);
  ASSERT_EQ(pushed.errors.size(), 1u) << all_errors(pushed);
  EXPECT_NE(
      pushed.errors[0].find("(INSERT contact/huge) of workspace \u201cAcme\u201d is not pushed: sealed, it is larger "
                            "than 65536 bytes"),
      std::string::npos)
      << pushed.errors[0];
  EXPECT_EQ(pending(a), 0);
  push_sealed("dev-m", SyncOp{"contact", "huge-m", "INSERT", std::nullopt,
                              Json{{"id", "huge-m"}, {"first_name", huge}, {"last_name", "L"}, {"workspace_id", ws}},
                              time_from_now(0), "dev-m", 1});
  testing::add_contact(a, ws, "after-forged", "Later", "Last", "user-1");
  ASSERT_EQ(sync(a).pushed, 1u);
  SyncResult pulled = sync(b);
  ASSERT_EQ(pulled.errors.size(), 1u) << all_errors(pulled);
  EXPECT_NE(pulled.errors[0].find("sealed, it is larger than 65536 bytes"), std::string::npos) << pulled.errors[0];
  EXPECT_EQ(b.rows("SELECT id FROM contacts WHERE id LIKE 'after%' ORDER BY id"),
            (std::vector<std::string>{"after-forged", "after-huge"}));
  EXPECT_TRUE(sync(b).errors.empty());  // passed, never reported again
}

TEST_F(TwoDevices, ADeleteRacingAnUpdateThatNamesItLeavesOneReferenceEverywhereAndTheRecordSaves) {
  for (bool delete_arrives_first : {true, false}) {
    SCOPED_TRACE(delete_arrives_first ? "the delete is pushed first" : "the update is pushed first");
    const std::string company = a.ok("create_company",
                                     {{"data", {{"name", "Acme"}}}, {"userId", "user-1"}, {"workspaceId", ws}})["id"];
    const std::string deal = a.ok(
        "create_deal",
        {{"data", {{"name", "Big"}, {"company_id", company}}}, {"userId", "user-1"}, {"workspaceId", ws}})["id"];
    const std::string invoice = a.ok(
        "create_invoice",
        {{"data", {{"company_id", company}, {"deal_id", deal}}}, {"userId", "user-1"}, {"workspaceId", ws}})["id"];
    ASSERT_TRUE(sync(a).errors.empty());
    ASSERT_TRUE(sync(b).errors.empty());
    testing::next_second();
    a.ok("delete_company", {{"id", company}, {"userId", "user-1"}});
    b.ok("update_deal", {{"id", deal}, {"data", {{"name", "Bigger"}, {"company_id", company}}}, {"userId", "user-1"}});
    b.ok("update_invoice",
         {{"id", invoice}, {"data", {{"company_id", company}, {"notes", "edited"}}}, {"userId", "user-1"}});
    SyncDevice& first = delete_arrives_first ? a : b;
    SyncDevice& second = delete_arrives_first ? b : a;
    for (SyncDevice* d : {&first, &second, &first}) {
      SyncResult r = sync(*d);
      EXPECT_TRUE(r.errors.empty()) << all_errors(r);
    }
    for (SyncDevice* d : {&a, &b}) {
      EXPECT_EQ(d->one("SELECT name || '|' || COALESCE(company_id, 'NULL') FROM deals WHERE id = '" + deal + "'"),
                "Bigger|NULL");
      EXPECT_EQ(
          d->one("SELECT COALESCE(company_id, 'NULL') || '|' || notes FROM invoices WHERE id = '" + invoice + "'"),
          "NULL|edited");
      // The record shown can be saved as shown.
      Json shown = d->ok("get_deal", {{"id", deal}});
      auto saved = d->call("update_deal", {{"id", deal},
                                           {"data", {{"name", shown["name"]}, {"company_id", shown["company_id"]}}},
                                           {"userId", "user-1"}});
      EXPECT_TRUE(saved.ok) << saved.error;
    }
    EXPECT_EQ(a.rows("SELECT id, company_id FROM deals ORDER BY id"),
              b.rows("SELECT id, company_id FROM deals ORDER BY id"));
  }
}

TEST_F(TwoDevices, AReferenceToARecordCreatedAndDeletedInTheSameSecondEndsNullWhateverTheOrder) {
  // In one pull the deal's change (its device's id sorts first) comes before the contact's
  // creation and its delete: the reference is written while the contact is not here yet.
  const std::string deal = a.ok("create_deal",
                                {{"data", {{"name", "Big"}}}, {"userId", "user-1"}, {"workspaceId", ws}})["id"];
  ASSERT_TRUE(sync(a).errors.empty());
  ASSERT_TRUE(sync(b).errors.empty());
  const std::string t = time_from_now(2);  // after the deal's creation: the change is newer
  push_sealed("dev-z", SyncOp{"contact", "c-brief", "INSERT", std::nullopt,
                              Json{{"id", "c-brief"},
                                   {"first_name", "Brief"},
                                   {"last_name", "Life"},
                                   {"created_by", "user-1"},
                                   {"workspace_id", ws}},
                              t, "dev-z", 1});
  push_sealed("dev-a", SyncOp{"deal", deal, "UPDATE", std::nullopt, Json{{"contact_id", "c-brief"}}, t, "dev-a", 1});
  push_sealed("dev-m", SyncOp{"contact", "c-brief", "DELETE", std::nullopt, Json{{"workspace_id", ws}}, t, "dev-m", 1});
  for (SyncDevice* d : {&a, &b}) {
    SyncResult r = sync(*d);
    EXPECT_TRUE(r.errors.empty()) << all_errors(r);
    EXPECT_EQ(d->one("SELECT COALESCE(contact_id, 'NULL') FROM deals WHERE id = '" + deal + "'"), "NULL");
    EXPECT_EQ(d->rows("PRAGMA foreign_key_check(deals)"), std::vector<std::string>{});
  }
}

TEST_F(TwoDevices, TheUnsyncedListIsWhatTheRunsWillPush) {
  testing::add_contact(a, ws, "shared", "In", "Workspace", "user-1");
  testing::add_contact(a, "default", "local", "Only", "Here", "user-1");  // the local workspace is never pushed
  Json listed = a.ok("get_unsynced_ops");
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  EXPECT_EQ(listed[0]["entity_id"], "shared");
  EXPECT_EQ(pending(a), 1);
  ASSERT_EQ(sync(a).pushed, 1u);
  EXPECT_EQ(a.ok("get_unsynced_ops"), Json::array());
  EXPECT_EQ(pending(a), 0);
}

}  // namespace
}  // namespace dorvane
