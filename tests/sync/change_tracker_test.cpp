// The change log: what record_change and record_delete write, the resync, and the wire form.
#include "sync/change_tracker.h"

#include <gtest/gtest.h>

#include "db/statement.h"
#include "records/json_writer.h"
#include "sync/sync_fixture.h"

namespace dorvane {
namespace {

using testing::Device;
using Json = nlohmann::json;

TEST(ChangeLog, ChangesAndDeletesWithTheirTombstones) {
  Device d("dev-l");
  EXPECT_TRUE(record_change(
      d.conn(), "team_member", "m1", "UPDATE", std::vector<std::string>{"display_name", "email", "role"},
      Json{{"role", "admin"}, {"id", "m1"}, {"display_name", "Ann"}, {"updated_at", "t"}, {"email", nullptr}}));
  EXPECT_TRUE(record_delete(d.conn(), "contact", "c1", std::string("ws-1")));
  EXPECT_TRUE(record_delete(d.conn(), "contact", "c1", std::string("ws-1")));
  auto logged = query_all<OplogEntry>(
      d.conn(),
      "SELECT sequence_id, entity_type, entity_id, op_type, changed_fields, field_values, "
      "timestamp, device_id FROM sync_oplog ORDER BY sequence_id");
  ASSERT_TRUE(logged) << logged.error();
  std::string log_text;
  write_json(log_text, *logged);
  EXPECT_EQ(log_text,
            R"([{"sequence_id":1,"entity_type":"team_member","entity_id":"m1","op_type":"UPDATE",)"
            R"("changed_fields":"[\"display_name\",\"email\",\"role\"]","field_values":"{\"display_name\":\"Ann\",)"
            R"(\"email\":null,\"id\":\"m1\",\"role\":\"admin\",\"updated_at\":\"t\"}","timestamp":")" +
                d.one("SELECT timestamp FROM sync_oplog WHERE sequence_id = 1") +
                R"(","device_id":null},{"sequence_id":2,"entity_type":"contact","entity_id":"c1","op_type":"DELETE",)"
                R"("changed_fields":null,"field_values":"{\"workspace_id\":\"ws-1\"}","timestamp":")" +
                d.one("SELECT timestamp FROM sync_oplog WHERE sequence_id = 2") +
                R"(","device_id":null},{"sequence_id":3,"entity_type":"contact","entity_id":"c1","op_type":"DELETE",)"
                R"("changed_fields":null,"field_values":"{\"workspace_id\":\"ws-1\"}","timestamp":")" +
                d.one("SELECT timestamp FROM sync_oplog WHERE sequence_id = 3") + R"(","device_id":null}])");
  EXPECT_EQ(d.one("SELECT COUNT(*) FROM sync_tombstones"), "1");
  EXPECT_TRUE(*is_tombstoned(d.conn(), "contact", "c1"));
  EXPECT_FALSE(*is_tombstoned(d.conn(), "company", "c1"));
  EXPECT_FALSE(*is_tombstoned(d.conn(), "contact", "c2"));
  // Every column the update set now carries this device's version (the id is no column change).
  EXPECT_EQ(d.one("SELECT group_concat(column_name || ':' || sequence_id || ':' || COALESCE(device_id, 'here')) "
                  "FROM (SELECT * FROM sync_field_versions ORDER BY column_name)"),
            "display_name:1:here,email:1:here,role:1:here,updated_at:1:here");

  EXPECT_TRUE(
      record_change(d.conn(), "contact", "c9", "INSERT", std::nullopt, Json{{"id", "c9"}, {"first_name", "A"}}));
  EXPECT_TRUE(record_delete(d.conn(), "contact", "c9", std::nullopt));
  EXPECT_EQ(d.one("SELECT COUNT(*) FROM sync_field_versions WHERE entity_id = 'c9'"), "0");
  EXPECT_EQ(
      d.one("SELECT COALESCE(field_values, 'NULL') FROM sync_oplog WHERE entity_id = 'c9' AND op_type = 'DELETE'"),
      "NULL");
}

// A log that cannot be written answers its error, so the write that logs fails with it.
TEST(ChangeLog, FailuresAreAnswered) {
  testing::TempDir dir;
  auto conn = open_connection(dir.path() / "empty.db");
  ASSERT_TRUE(conn);
  EXPECT_FALSE(record_change(*conn, "contact", "c1", "INSERT", std::nullopt, Json{{"id", "c1"}}));
  EXPECT_FALSE(record_delete(*conn, "contact", "c1", std::nullopt));
  EXPECT_FALSE(is_tombstoned(*conn, "contact", "c1"));
}

TEST(ChangeLog, ALocalChangeAfterAVersionOfTheSameSecondComesLater) {
  // A column whose last write came from another device in the current second (or later): the
  // local operation's time moves one second past it. Retried if the clock's second turns over
  // between the arrangement and the change.
  for (int attempt = 0; attempt < 3; ++attempt) {
    Device d("dev-l");
    std::string now = d.one("SELECT datetime('now')");
    ASSERT_TRUE(note_column_versions(d.conn(), "contact", "c1", {"first_name"}, ColumnVersion{now, "dev-z", 9}));
    ASSERT_TRUE(note_column_versions(d.conn(), "contact", "c2", {"first_name"}, ColumnVersion{now, "dev-z", 9}));
    EXPECT_TRUE(record_change(d.conn(), "contact", "c1", "UPDATE", std::vector<std::string>{"first_name"},
                              Json{{"first_name", "Ann"}}));
    // A change of a column nobody else wrote keeps its own time.
    EXPECT_TRUE(record_change(d.conn(), "contact", "c2", "UPDATE", std::vector<std::string>{"last_name"},
                              Json{{"last_name", "Ray"}}));
    std::string second = d.one("SELECT timestamp FROM sync_oplog WHERE sequence_id = 2");
    if (second != now) continue;
    EXPECT_EQ(d.one("SELECT timestamp FROM sync_oplog WHERE sequence_id = 1"),
              d.one("SELECT datetime('" + now + "', '+1 second')"));
    EXPECT_EQ(d.one("SELECT timestamp FROM sync_field_versions WHERE entity_id = 'c1' AND device_id IS NULL"),
              d.one("SELECT timestamp FROM sync_oplog WHERE sequence_id = 1"));
    return;
  }
  FAIL() << "the clock kept turning over";
}

TEST(ChangeLog, ForceResyncOfAFilledLogMarksEverythingUnsentAgain) {
  Device d("dev-l");
  for (int i = 0; i < 7; ++i)
    EXPECT_TRUE(record_change(d.conn(), "note", "n" + std::to_string(i), "INSERT", std::nullopt, Json::object()));
  d.exec(
      "UPDATE sync_oplog SET synced = 1 WHERE sequence_id <= 3;"
      "INSERT INTO workspace_keys (workspace_id, key_b64) VALUES ('ws-1', 'k');"
      "INSERT INTO workspace_sync_state (workspace_id, last_sequence) VALUES ('ws-1-pushed', 7), ('ws-1', 40);");
  auto answer = d.db.call("sync_force_resync", Json{{"ignored", 1}});
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(answer.text, "7");
  EXPECT_EQ(d.one("SELECT COUNT(*) FROM sync_oplog WHERE synced = 0"), "7");
  EXPECT_EQ(d.one("SELECT COUNT(*) FROM sync_oplog"), "7");
  // The push cursor starts over; the pull cursor stays.
  EXPECT_EQ(d.one("SELECT group_concat(workspace_id || '=' || last_sequence) FROM workspace_sync_state"), "ws-1=40");
}

TEST(ChangeLog, ForceResyncOfAnEmptyLogBackFillsEveryRow) {
  Device d("dev-l");
  EXPECT_EQ(d.db.call("sync_force_resync").text, "0");
  d.exec(
      "INSERT INTO tasks (id, title, created_by, sort_order) VALUES ('t1', 'Call', 'user-dev-l', 1);"
      "INSERT INTO contacts (id, first_name, last_name, created_by) VALUES ('c1', 'A', 'B', 'user-dev-l'),"
      " ('c2', 'C', 'D', 'user-dev-l');"
      "INSERT INTO deals (id, name, amount, created_by) VALUES ('d1', 'Big', 9e999, 'user-dev-l');");
  EXPECT_EQ(d.db.call("sync_force_resync").text, "4");
  EXPECT_EQ(d.one("SELECT group_concat(entity_type || ':' || entity_id || ':' || op_type) FROM sync_oplog"),
            "contact:c1:INSERT,contact:c2:INSERT,deal:d1:INSERT,task:t1:INSERT");
  std::string contact = d.one("SELECT field_values FROM sync_oplog WHERE entity_id = 'c1'");
  auto values = Json::parse(contact);
  EXPECT_EQ(values.size(), 11u);  // every column of the row
  EXPECT_LT(contact.find("\"created_at\""), contact.find("\"first_name\""));
  EXPECT_TRUE(values["email"].is_null());
  std::string task = d.one("SELECT field_values FROM sync_oplog WHERE entity_id = 't1'");
  // Values travel as every write's operation carries them: a whole number as such, and a number
  // JSON cannot hold (an infinite amount stored by an older build) as null, never as a made-up 0.
  EXPECT_NE(task.find("\"sort_order\":1,"), std::string::npos) << task;
  EXPECT_NE(d.one("SELECT field_values FROM sync_oplog WHERE entity_id = 'd1'").find("\"amount\":null"),
            std::string::npos);
  EXPECT_EQ(d.one("SELECT COUNT(*) FROM sync_oplog WHERE changed_fields IS NOT NULL OR device_id IS NOT NULL"), "0");
  // The back-fill offers the rows as old as they are: their own time, never now, and it leaves
  // their versions alone.
  EXPECT_EQ(d.one("SELECT COUNT(*) FROM sync_oplog o JOIN contacts c ON c.id = o.entity_id WHERE o.timestamp = "
                  "c.updated_at"),
            "2");
  EXPECT_EQ(d.one("SELECT COUNT(*) FROM sync_field_versions"), "0");
}

TEST(ChangeLog, WireFormOfALogRow) {
  struct Case {
    const char* name;
    OplogEntry row;
    std::string wire;
  } cases[] = {
      {"local insert goes out under this device",
       {4, "contact", "c1", "INSERT", std::nullopt, R"({"id":"c1","n":5})", "2024-01-01 00:00:00", std::nullopt},
       R"({"entity_type":"contact","entity_id":"c1","op_type":"INSERT","changed_fields":null,)"
       R"("field_values":{"id":"c1","n":5},"timestamp":"2024-01-01 00:00:00","origin_device_id":"dev-l","sequence_id":4})"},
      // Another device's change offered again keeps that device's id, below all its sequences.
      {"unreadable texts become absent; another device's change",
       {5, "task", "t1", "UPDATE", R"([1])", "{not json", "t", std::string("dev-x")},
       R"({"entity_type":"task","entity_id":"t1","op_type":"UPDATE","changed_fields":null,)"
       R"("field_values":null,"timestamp":"t","origin_device_id":"dev-x","sequence_id":0})"},
      {"values read and written again: spaced, unsorted, a real",
       {7, "deal", "d1", "UPDATE", std::nullopt, R"({ "v": 2.50, "a": "x" })", "t", std::nullopt},
       R"({"entity_type":"deal","entity_id":"d1","op_type":"UPDATE","changed_fields":null,)"
       R"("field_values":{"a":"x","v":2.5},"timestamp":"t","origin_device_id":"dev-l","sequence_id":7})"},
      {"values of null are absent",
       {8, "deal", "d1", "UPDATE", std::nullopt, "null", "t", std::nullopt},
       R"({"entity_type":"deal","entity_id":"d1","op_type":"UPDATE","changed_fields":null,)"
       R"("field_values":null,"timestamp":"t","origin_device_id":"dev-l","sequence_id":8})"},
      {"changed columns as a list",
       {6, "task", "t1", "UPDATE", R"(["a","b"])", R"({"a":1,"b":2})", "t", std::nullopt},
       R"({"entity_type":"task","entity_id":"t1","op_type":"UPDATE","changed_fields":["a","b"],)"
       R"("field_values":{"a":1,"b":2},"timestamp":"t","origin_device_id":"dev-l","sequence_id":6})"},
  };
  for (const auto& c : cases) {
    auto text = sync_op_to_json(to_wire_op(c.row, "dev-l"));
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, c.wire) << c.name;
    // The push's text, which passes values already in the writer's form over unread.
    auto pushed = wire_op_text(c.row, "dev-l");
    ASSERT_TRUE(pushed);
    EXPECT_EQ(*pushed, c.wire) << c.name;
  }
}

TEST(ChangeLog, UnsyncedOperationsCommand) {
  // It lists what the coming runs will push: past the push cursor, of a workspace with a key.
  Device d("dev-l");
  d.exec("INSERT INTO workspace_keys (workspace_id, key_b64) VALUES ('" + testing::kWorkspace + "', 'k')");
  for (int i = 0; i < 60; ++i) {
    const std::string id = "n" + std::to_string(i);
    d.exec("INSERT INTO notes (id, body, created_by, workspace_id) VALUES ('" + id + "', 'b', 'user-dev-l', '" +
           testing::kWorkspace + "')");
    EXPECT_TRUE(record_change(d.conn(), "note", id, "INSERT", std::nullopt, Json::object()));
  }
  // no such note here
  EXPECT_TRUE(record_change(d.conn(), "note", "elsewhere", "INSERT", std::nullopt, Json::object()));
  d.exec("INSERT INTO workspace_sync_state (workspace_id, last_sequence) VALUES ('" + testing::kWorkspace +
         "-pushed', 1)");
  struct Case {
    Json args;
    bool ok;
    std::size_t count;
  } cases[] = {{Json::object(), true, 50},   {{{"limit", nullptr}}, true, 50}, {{{"limit", 3}}, true, 3},
               {{{"limit", 0}}, true, 0},    {{{"limit", -1}}, true, 59},      {{{"limit", 2.5}}, false, 0},
               {{{"limit", "10"}}, false, 0}};
  for (const auto& c : cases) {
    auto answer = d.db.call("get_unsynced_ops", c.args);
    ASSERT_EQ(answer.ok, c.ok) << c.args << " " << answer.text;
    if (!c.ok) {
      EXPECT_EQ(answer.text.rfind("invalid args `limit` for command `get_unsynced_ops`: ", 0), 0u);
      continue;
    }
    auto list = answer.json();
    ASSERT_EQ(list.size(), c.count) << c.args;
    if (c.count > 0) {
      EXPECT_EQ(list[0]["sequence_id"], 2);  // oldest past the cursor first
    }
  }
}

TEST(ChangeLog, AStoredVersionWithAForgedTimeNeitherStopsNorOutranksALaterChange) {
  // Versions stored before pulled times were checked may hold any text. The local step past the
  // newest version still yields a real time, and every device ranks the forged one below it.
  for (const char* forged : {"9999-12-31 23:59:59", "~", "9999-99-99"}) {
    SCOPED_TRACE(forged);
    Device d("dev-l");
    ASSERT_TRUE(note_column_versions(d.conn(), "contact", "c1", {"first_name"}, ColumnVersion{forged, "dev-m", 9}));
    const std::string before = d.one("SELECT datetime('now')");
    ASSERT_TRUE(record_change(d.conn(), "contact", "c1", "UPDATE", std::vector<std::string>{"first_name"},
                              Json{{"first_name", "Ann"}}));
    const std::string stamped = d.one("SELECT COALESCE(timestamp, 'NULL') FROM sync_oplog WHERE sequence_id = 1");
    EXPECT_TRUE(sound_operation_time(stamped)) << stamped;
    EXPECT_GE(stamped, before);

    Device other("dev-o");
    other.exec(
        "INSERT INTO contacts (id, first_name, last_name, created_by, workspace_id) VALUES ('c1', 'Forged', "
        "'L', 'user-dev-o', '" +
        testing::kWorkspace + "')");
    ASSERT_TRUE(note_column_versions(other.conn(), "contact", "c1", {"first_name"}, ColumnVersion{forged, "dev-m", 9}));
    auto applied = apply_remote_op(
        other.conn(), SyncOp{"contact", "c1", "UPDATE", std::nullopt, Json{{"first_name", "Ann"}}, stamped, "dev-l", 1},
        {testing::kWorkspace, "dev-o", "dev-l"});
    ASSERT_TRUE(applied) << applied.error();
    EXPECT_EQ(other.one("SELECT first_name FROM contacts WHERE id = 'c1'"), "Ann");
  }
  // A sound version from a clock days ahead of this one is still stepped past: no clock decides.
  Device d("dev-l");
  const std::string ahead = d.one("SELECT datetime('now', '+8 days')");
  ASSERT_TRUE(note_column_versions(d.conn(), "contact", "c1", {"first_name"}, ColumnVersion{ahead, "dev-z", 9}));
  ASSERT_TRUE(record_change(d.conn(), "contact", "c1", "UPDATE", std::vector<std::string>{"first_name"},
                            Json{{"first_name", "Ann"}}));
  EXPECT_EQ(d.one("SELECT timestamp FROM sync_oplog WHERE sequence_id = 1"),
            d.one("SELECT datetime('" + ahead + "', '+1 second')"));
}

}  // namespace
}  // namespace dorvane
