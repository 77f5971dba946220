// A fresh main database served to the real command table, with a second connection to the same
// file for looking at what the commands left behind.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "commands/dispatcher.h"
#include "db/main_db_fixture.h"

namespace dorvane::testing {

struct Answer {
  bool ok = false;
  std::string text;  // the answer's JSON, or the rejection text
  Json value() const { return ok ? Json::parse(text) : Json(); }
};

class WorkDb : public ::testing::Test {
 protected:
  WorkDb() {
    inspect.start();
    db = DbState{std::make_shared<Database>(std::move(inspect.conn))};
    registry.manage(db);
    inspect.reopen();
    inspect.exec(
        "INSERT INTO users (id, username, password_hash, display_name) VALUES "
        "('u1', 'ada', 'x', 'Ada Lovelace'), ('u2', 'bob', 'x', 'Bob')");
  }

  // One call through the command table, decoded and answered as the web application sees it.
  Answer call(const std::string& name, const Json& args) {
    const CommandEntry* entry = command_table().find(name);
    if (entry == nullptr) return {false, "no command " + name};
    Answer answer;
    entry->run(CommandCall{name, args}, registry, ReplyHandle([&](bool ok, std::string text) {
                 answer = {ok, std::move(text)};
               }));
    return answer;
  }

  // The answer of a call that must succeed.
  Json ok(const std::string& name, const Json& args) {
    Answer a = call(name, args);
    EXPECT_TRUE(a.ok) << name << " " << args.dump() << ": " << a.text;
    return a.value();
  }

  std::string count(const std::string& table, const std::string& where = "1") {
    return inspect.one("SELECT COUNT(*) FROM " + table + " WHERE " + where);
  }

  // Every side table at once, to show that a call wrote nothing.
  std::string side_counts() {
    return inspect.one(
        "SELECT (SELECT COUNT(*) FROM sync_oplog), (SELECT COUNT(*) FROM sync_tombstones), "
        "(SELECT COUNT(*) FROM activities), (SELECT COUNT(*) FROM search_index)");
  }

  // The change log as "type|id|op|changed_fields|field_values" lines, oldest first.
  std::vector<std::string> ops(const std::string& where = "1") {
    return inspect.rows(
        "SELECT entity_type, entity_id, op_type, COALESCE(changed_fields, 'NULL'), COALESCE(field_values, 'NULL') "
        "FROM sync_oplog WHERE " + where + " ORDER BY sequence_id");
  }

  MainDb inspect;
  DbState db;
  StateRegistry registry;
};

}  // namespace dorvane::testing
