// Two devices that exchange their sealed operations end up with the same records, whatever the
// order in which the operations arrive and even when every change happened in the same second.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <random>

#include "db/migrations.h"
#include "platform/util.h"
#include "sync/sync_fixture.h"

namespace dorvane {
namespace {

using testing::Device;

// Hours ahead of this device's clock, in the form operation times take: later than any operation
// the test makes.
std::string hours_ahead(int hours) {
  std::time_t t = std::chrono::system_clock::to_time_t(clock_now() + std::chrono::hours(hours));
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// Later than any clock of the test machine: a device that sees a version at this time and then
// changes the same column must still win everywhere (as within one second, or with a clock behind).
const std::string kSameSecond = hours_ahead(12);

struct TwoDevices {
  Device a{"dev-a"};
  Device b{"dev-b"};
  WorkspaceKey key{};

  TwoDevices() {
    key.fill(0x5A);
    shared_start();
  }

  // Both devices hold the same three contacts (and a phone) made on dev-a.
  void shared_start() {
    a.create_contact("c1", "Ada", "Lovelace", "ada@x");
    a.create_contact("c2", "Bob", "Stone", "bob@x");
    a.create_contact("c3", "Cy", "Young", "cy@x");
    a.create_phone("p3", "c3", "555");
    expect_all_applied(b.receive(key, a.seal_new_ops(key), a.id));
    expect_same();
  }

  // Starts over on the same two database files.
  void reset() {
    a.clear();
    b.clear();
    shared_start();
  }

  static void expect_all_applied(const std::vector<std::string>& outcomes) {
    for (const auto& o : outcomes) EXPECT_EQ(o, "applied");
  }
  void expect_same() {
    auto on_a = testing::dump_tables(a.conn(), testing::kSharedTables);
    auto on_b = testing::dump_tables(b.conn(), testing::kSharedTables);
    EXPECT_EQ(on_a, on_b);
  }
  std::string contact(Device& d, const std::string& id) {
    return d.one("SELECT first_name || ' ' || last_name || ' ' || COALESCE(email, '-') FROM contacts WHERE id = '" +
                 id + "'");
  }
};

// Concurrent changes on both devices, all made in the same second.
void concurrent_changes(TwoDevices& t) {
  t.a.update_contact("c1", "first_name", "Ann");
  t.a.update_contact("c2", "email", "bob@a");
  t.b.update_contact("c1", "first_name", "Bea");
  t.b.update_contact("c1", "last_name", "King");
  t.b.delete_contact("c2");
  t.b.delete_contact("c3");  // its phone goes with it
  t.b.create_contact("c4", "Dee", "Fox", "dee@x");
  t.b.create_phone("p4", "c4", "777");
  t.a.pin_unsent_ops_to(kSameSecond);
  t.b.pin_unsent_ops_to(kSameSecond);
}

void expect_concurrent_result(TwoDevices& t) {
  for (Device* d : {&t.a, &t.b}) {
    SCOPED_TRACE(d->id);
    // Same second on both sides: the tie goes to the same device everywhere (dev-b sorts after).
    EXPECT_EQ(t.contact(*d, "c1"), "Bea King ada@x");
    EXPECT_EQ(t.contact(*d, "c2"), "<no row>");  // a delete wins over a concurrent update
    EXPECT_EQ(d->one("SELECT COUNT(*) FROM contact_phones WHERE id = 'p3'"), "0");
    EXPECT_EQ(t.contact(*d, "c4"), "Dee Fox dee@x");
    EXPECT_EQ(d->one("SELECT phone_number FROM contact_phones WHERE id = 'p4'"), "777");
    EXPECT_EQ(d->one("SELECT title FROM search_index WHERE entity_id = 'c1'"), "Bea King");
  }
  t.expect_same();
}

TEST(Convergence, ConcurrentChangesInEitherDirectionFirst) {
  TwoDevices t;
  for (bool a_first : {true, false}) {
    for (bool as_one_run : {false, true}) {
      SCOPED_TRACE(std::string(a_first ? "a to b first" : "b to a first") + (as_one_run ? ", as one run" : ""));
      t.reset();
      concurrent_changes(t);
      auto from_a = t.a.seal_new_ops(t.key);
      auto from_b = t.b.seal_new_ops(t.key);
      const std::vector<std::string> expected_at_a = {"applied", "applied", "applied", "applied", "applied", "applied"};
      if (a_first) {
        // dev-a lost the tie on c1, and c2 is gone on dev-b.
        EXPECT_EQ(t.b.receive(t.key, from_a, "dev-a", as_one_run), (std::vector<std::string>{"skipped", "skipped"}));
        EXPECT_EQ(t.a.receive(t.key, from_b, "dev-b", as_one_run), expected_at_a);
      } else {
        EXPECT_EQ(t.a.receive(t.key, from_b, "dev-b", as_one_run), expected_at_a);
        // dev-a lost the tie on c1, and c2 is gone on dev-b.
        EXPECT_EQ(t.b.receive(t.key, from_a, "dev-a", as_one_run), (std::vector<std::string>{"skipped", "skipped"}));
      }
      expect_concurrent_result(t);
    }
  }
}

TEST(Convergence, OperationsArrivingInAnyOrder) {
  // Operations of different records, and of different columns of one record, arrive shuffled;
  // only a child keeps coming after the record it belongs to, as it was made.
  TwoDevices t;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    t.reset();
    concurrent_changes(t);
    std::mt19937 random(seed);
    auto from_a = t.a.seal_new_ops(t.key);
    auto from_b = t.b.seal_new_ops(t.key);
    std::shuffle(from_a.begin(), from_a.end(), random);
    // from_b: c1 first, c1 last, delete c2, delete c3, insert c4, insert p4
    std::string phone = from_b.back();
    from_b.pop_back();
    std::shuffle(from_b.begin(), from_b.end(), random);
    auto parent = std::find(from_b.begin(), from_b.end(), from_b[0]);  // any place after c4's insert
    for (auto it = from_b.begin(); it != from_b.end(); ++it) {
      auto plain = open_payload_text(t.key, *it);
      if (plain && plain->find("\"entity_id\":\"c4\"") != std::string::npos) parent = it;
    }
    from_b.insert(parent + 1 + static_cast<long>(random() % static_cast<unsigned>(from_b.end() - parent)), phone);
    // The two directions interleaved as well.
    for (std::size_t i = 0; i < std::max(from_a.size(), from_b.size()); ++i) {
      if (i < from_b.size()) t.a.receive(t.key, {from_b[i]}, "dev-b");
      if (i < from_a.size()) t.b.receive(t.key, {from_a[i]}, "dev-a");
    }
    expect_concurrent_result(t);
  }
}

TEST(Convergence, AChangeMadeAfterSeeingAnotherWinsEvenInTheSameSecond) {
  TwoDevices t;
  // dev-b's change reaches dev-a first; dev-a, whose id sorts first and so would lose a tie,
  // then changes the same column "in the same second".
  t.b.update_contact("c1", "first_name", "Bea");
  t.b.pin_unsent_ops_to(kSameSecond);
  t.a.receive(t.key, t.b.seal_new_ops(t.key), "dev-b");
  EXPECT_EQ(t.contact(t.a, "c1"), "Bea Lovelace ada@x");
  t.a.update_contact("c1", "first_name", "Ann");
  auto outcomes = t.b.receive(t.key, t.a.seal_new_ops(t.key), "dev-a");
  EXPECT_EQ(outcomes, std::vector<std::string>{"applied"});
  EXPECT_EQ(t.contact(t.a, "c1"), "Ann Lovelace ada@x");
  EXPECT_EQ(t.contact(t.b, "c1"), "Ann Lovelace ada@x");
  t.expect_same();

  // The same device again, later in its own sequence, in that same second: still the newer one.
  t.a.update_contact("c1", "first_name", "Anna");
  t.b.receive(t.key, t.a.seal_new_ops(t.key), "dev-a");
  EXPECT_EQ(t.contact(t.b, "c1"), "Anna Lovelace ada@x");
  t.expect_same();
}

TEST(Convergence, AColumnTheInsertLeftAtItsDefaultStillConverges) {
  TwoDevices t;
  // c1 was inserted without a phone. dev-b, whose clock runs ahead, changes the job title; dev-a
  // sets the phone. Each keeps the other's change.
  const std::string ahead = hours_ahead(18);
  ASSERT_TRUE(execute(t.b.conn(), "UPDATE contacts SET job_title = 'CTO', updated_at = ?1 WHERE id = 'c1'", ahead));
  EXPECT_TRUE(record_change(t.b.conn(), "contact", "c1", "UPDATE", std::vector<std::string>{"job_title", "updated_at"},
                            {{"job_title", "CTO"}, {"updated_at", ahead}}));
  t.b.pin_unsent_ops_to(ahead);
  t.a.update_contact("c1", "phone", "555-1");
  t.b.receive(t.key, t.a.seal_new_ops(t.key), "dev-a");
  t.a.receive(t.key, t.b.seal_new_ops(t.key), "dev-b");
  for (Device* d : {&t.a, &t.b})
    EXPECT_EQ(d->one("SELECT job_title || ' ' || phone FROM contacts WHERE id = 'c1'"), "CTO 555-1") << d->id;
  t.expect_same();
}

// What a file written before creations kept one version row holds: a row per column of every
// record, each at the version of the creation.
void to_per_column_rows(Device& d) {
  d.exec(
      "INSERT INTO sync_field_versions SELECT v.entity_type, v.entity_id, p.name, v.timestamp, v.device_id, "
      "v.sequence_id FROM sync_field_versions v JOIN pragma_table_info(CASE v.entity_type WHEN 'contact' THEN "
      "'contacts' ELSE 'contact_phones' END) p WHERE v.column_name = '*' AND p.name <> 'id';"
      "DELETE FROM sync_field_versions WHERE column_name = '*';");
}

TEST(Convergence, ACreationKeepsOneVersionRowAndOldPerColumnRowsStillConverge) {
  TwoDevices t;
  for (bool old_rows : {false, true}) {
    SCOPED_TRACE(old_rows ? "both files with per-column rows, one of them upgraded" : "one row per record");
    t.reset();
    // Three contacts and a phone, made on one device and applied on the other: four rows each.
    for (Device* d : {&t.a, &t.b}) EXPECT_EQ(d->one("SELECT COUNT(*) FROM sync_field_versions"), "4") << d->id;
    if (old_rows) {
      to_per_column_rows(t.a);
      to_per_column_rows(t.b);
      EXPECT_EQ(t.b.one("SELECT COUNT(*) FROM sync_field_versions WHERE entity_id = 'c1'"), "10");
      migrate_main_database(t.a.conn());  // the upgraded one: the new indexes, the old rows kept
    }
    concurrent_changes(t);
    auto from_a = t.a.seal_new_ops(t.key);
    auto from_b = t.b.seal_new_ops(t.key);
    EXPECT_EQ(t.b.receive(t.key, from_a, "dev-a"), (std::vector<std::string>{"skipped", "skipped"}));
    EXPECT_EQ(t.a.receive(t.key, from_b, "dev-b"), (std::vector<std::string>(6, "applied")));
    expect_concurrent_result(t);
  }
}

TEST(Convergence, LateInsertOfADeletedRecordStaysOut) {
  TwoDevices t;
  t.b.delete_contact("c1");
  t.a.receive(t.key, t.b.seal_new_ops(t.key), "dev-b");
  // A replay of the original insert (a relay sending it again) does not bring it back.
  t.a.sent_up_to = 0;
  t.b.sent_up_to = 0;
  auto again = t.a.seal_new_ops(t.key);
  auto outcomes = t.b.receive(t.key, again, "dev-a");
  EXPECT_EQ(outcomes[0], "skipped");  // c1's insert
  EXPECT_EQ(t.contact(t.b, "c1"), "<no row>");
  t.expect_same();
}

}  // namespace
}  // namespace dorvane
