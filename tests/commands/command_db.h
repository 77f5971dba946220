// The contact tests' database: the shared fixture with one user.
#pragma once

#include "support/main_db.h"

namespace dorvane::testing {

class CommandDb : public TestDb {
 public:
  static constexpr const char* kUser = "user-1";

  CommandDb()
      : TestDb("INSERT INTO users (id, username, password_hash, display_name) VALUES ('user-1', 'ann', 'x', 'Ann')") {}
};

}  // namespace dorvane::testing
