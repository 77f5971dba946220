// Two creations of one member row (a member added by name and that person joining, or a device of
// an account joining where its owner's row stands): whatever order and times they come in, every
// device ends with the same row, naming the person who holds it.
#include <gtest/gtest.h>

#include <algorithm>

#include "sync/sync_fixture.h"

namespace dorvane {
namespace {

using testing::Device;
using testing::kWorkspace;
using Json = nlohmann::json;

// The three times lie one minute apart, and in this fixed-width form they sort as text in the same
// order as in time.
const std::string T = "2024-05-01 10:00:00";
const std::string T_MINUS = "2024-05-01 09:59:00";
const std::string T_PLUS = "2024-05-01 10:01:00";

// Builds the insert of a member row that always has the id m1, so any two creations in a case meet
// on one row. A null user stands for a member added by name whom no person holds yet. The one time
// given serves as created_at, updated_at and the operation's own time.
SyncOp creation(const Json& user, const std::string& role, const std::string& name, const std::string& ts,
                const std::string& origin) {
  Json values{
      {"id", "m1"},       {"user_id", user}, {"workspace_id", kWorkspace}, {"role", role},     {"display_name", name},
      {"email", nullptr}, {"is_active", 1},  {"created_at", ts},           {"updated_at", ts}, {"role_id", nullptr}};
  return SyncOp{"team_member", "m1", "INSERT", std::nullopt, values, ts, origin, 1};
}

// Carries only the new name and its time. With no user_id or role in it, a rename cannot decide
// who holds the row.
SyncOp rename(const std::string& name, const std::string& ts, const std::string& origin) {
  return SyncOp{"team_member",
                "m1",
                "UPDATE",
                std::nullopt,
                Json{{"display_name", name}, {"id", "m1"}, {"updated_at", ts}, {"workspace_id", kWorkspace}},
                ts,
                origin,
                2};
}

// The order of ops means nothing, since every order is tried and all must end in the one expected
// row.
struct Case {
  const char* name;
  std::vector<SyncOp> ops;
  std::string expected;  // user_id|role|display_name
};

TEST(MemberClaims, EveryOrderEndsWithTheRowOfThePersonWhoHoldsIt) {
  // A creation that names a person wins over one with a null user, whichever is later or sorts
  // first. Between two people the earlier time keeps the row, and in the same second the owner's
  // row stays although "dev-a" sorts before "dev-z". The name follows its own time: the rename at
  // 10:01 outlasts the joining at 10:00, giving u-bob with "Bobby".
  const Case cases[] = {
      {"joined in the same second as the adding, the adder's device sorting after",
       {creation(nullptr, "member", " BOB ", T, "dev-z"), creation("u-bob", "member", "Bob", T, "dev-a")},
       "u-bob|member|Bob"},
      {"joined in the same second as the adding, the adder's device sorting before",
       {creation(nullptr, "member", " BOB ", T, "dev-a"), creation("u-bob", "member", "Bob", T, "dev-z")},
       "u-bob|member|Bob"},
      {"added by name after joining",
       {creation("u-bob", "admin", "Bob", T_MINUS, "dev-a"), creation(nullptr, "member", "bob", T_PLUS, "dev-z")},
       "u-bob|admin|Bob"},
      {"added, renamed, then joined: the later rename stays",
       {creation(nullptr, "member", "bob", T_MINUS, "dev-z"), rename("Bobby", T_PLUS, "dev-z"),
        creation("u-bob", "member", "Bob", T, "dev-a")},
       "u-bob|member|Bobby"},
      {"a device of the owner's account joins by invite later",
       {creation("u-mara", "owner", "Mara Quinn", T, "dev-m"), creation("u-mara-2", "member", "mara", T_PLUS, "dev-a")},
       "u-mara|owner|Mara Quinn"},
      {"a device of the owner's account joins by invite in the same second, sorting before",
       {creation("u-mara", "owner", "Mara Quinn", T, "dev-z"), creation("u-mara-2", "member", "mara", T, "dev-a")},
       "u-mara|owner|Mara Quinn"},
      {"two people claim one row: the earlier keeps it",
       {creation("u-one", "member", "One", T, "dev-z"), creation("u-two", "member", "Two", T_PLUS, "dev-a")},
       "u-one|member|One"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Indices are permuted, not operations. They must start in ascending order, because
    // next_permutation stops after the last order and would otherwise skip some: two operations
    // give 2 orders, three give 6.
    std::vector<std::size_t> order(c.ops.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    do {
      // A new device for each order keeps rows of the previous one out, and its id is none of the
      // origins used in the cases.
      Device d("dev-r");
      for (std::size_t i : order) {
        auto r = apply_remote_op(d.conn(), c.ops[i],
                                 ApplyContext{kWorkspace, d.id, c.ops[i].origin_device_id.value_or("")});
        EXPECT_TRUE(r) << r.error();
      }
      // In some orders the rename comes before any creation of m1. Operations held back on the way
      // get their turn here, before the row is read.
      for (const auto& taken : apply_held_ops(d.conn(), ApplyContext{kWorkspace, d.id, ""}))
        EXPECT_TRUE(taken.outcome) << taken.outcome.error();
      // In SQL a null joined to a text gives null, so without COALESCE a row that nobody holds
      // would lose its role and name in the failure message as well.
      EXPECT_EQ(d.one("SELECT COALESCE(user_id, 'NULL') || '|' || role || '|' || display_name FROM team_members"),
                c.expected);
    } while (std::next_permutation(order.begin(), order.end()));
  }
}

}  // namespace
}  // namespace dorvane
