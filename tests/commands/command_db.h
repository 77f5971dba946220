// A fresh main database behind the real command table: commands are called by name with JSON
// arguments, as the web application calls them, and a second connection looks at what they wrote.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "commands/dispatcher.h"
#include "db/main_db_fixture.h"

namespace dorvane::testing {

struct CommandAnswer {
  bool ok = false;
  Json value;         // the answer when ok
  std::string error;  // the rejection text otherwise
};

class CommandDb {
 public:
  static constexpr const char* kUser = "user-1";

  CommandDb() {
    main.start();
    db = DbState{std::make_shared<Database>(std::move(main.conn))};
    main.reopen();
    registry.manage(db);
    main.exec("INSERT INTO users (id, username, password_hash, display_name) VALUES ('user-1', 'ann', 'x', 'Ann')");
  }

  CommandAnswer call(const std::string& name, Json args) {
    const CommandEntry* entry = command_table().find(name);
    if (entry == nullptr) return {false, nullptr, "no command " + name};
    CommandAnswer answer;
    bool answered = false;
    ReplyHandle reply([&](bool ok, std::string text) {
      answered = true;
      answer.ok = ok;
      if (ok) answer.value = Json::parse(text);
      else answer.error = std::move(text);
    });
    entry->run(CommandCall{name, std::move(args)}, registry, reply);
    if (!answered) return {false, nullptr, "no answer"};
    return answer;
  }

  // The answer's value; fails the test when the call was rejected.
  Json ok(const std::string& name, Json args) {
    auto answer = call(name, std::move(args));
    EXPECT_TRUE(answer.ok) << name << ": " << answer.error;
    return answer.value;
  }

  // The rejection text; fails the test when the call succeeded.
  std::string error(const std::string& name, Json args) {
    auto answer = call(name, std::move(args));
    EXPECT_FALSE(answer.ok) << name << " answered " << answer.value.dump();
    return answer.error;
  }

  std::string count(const std::string& table_and_condition) {
    return main.one("SELECT count(*) FROM " + table_and_condition);
  }

  MainDb main;
  DbState db;
  StateRegistry registry;
};

}  // namespace dorvane::testing
