// The task, note, calendar and activity tests' database: the shared fixture with two users.
#pragma once

#include <gtest/gtest.h>

#include "support/main_db.h"

namespace dorvane::testing {

using Answer = CommandAnswer;

class WorkDb : public ::testing::Test, public TestDb {
 protected:
  WorkDb()
      : TestDb(
            "INSERT INTO users (id, username, password_hash, display_name) VALUES "
            "('u1', 'ada', 'x', 'Ada Lovelace'), ('u2', 'bob', 'x', 'Bob')") {}
};

}  // namespace dorvane::testing
