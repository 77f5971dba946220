/*
 * Checks the id, time and template helpers, the settings lookup and the registry of values by
 * type. The tests share no fixture. Two of them touch the process itself: one forks, and one sets
 * an environment variable and removes it again.
 */
#include "platform/util.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <set>

#include "platform/settings.h"
#include "platform/state_registry.h"

namespace dorvane {
namespace {

TEST(Ids, RandomUuidsAreVersion4Text) {
  // The fixed 4 is the version digit. The group [89ab] covers the digits whose top two bits are
  // 10, the variant of standard UUIDs.
  std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    auto id = new_uuid();
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(Ids, AForkedChildDrawsIdsOfItsOwn) {
  // The parent has ids in store; the child's next id must not be the one the parent gives next.
  (void)new_uuid();
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string id = new_uuid();
    // _exit leaves without running the copied test program's exit handlers or flushing its
    // buffers. The exit code tells the parent whether the whole id was written.
    _exit(write(pipe_ends[1], id.data(), id.size()) == static_cast<ssize_t>(id.size()) ? 0 : 1);
  }
  // With its own write end closed, the parent's read returns 0 if the child ends without writing,
  // instead of waiting forever.
  close(pipe_ends[1]);
  const std::string parent_id = new_uuid();
  char buffer[64] = {};
  const ssize_t got = read(pipe_ends[0], buffer, sizeof buffer);
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // A UUID's text has 32 hex digits and 4 hyphens.
  ASSERT_EQ(got, 36);
  EXPECT_NE(std::string(buffer, 36), parent_id);
}

TEST(Ids, NameBasedUuidMatchesTheKnownAnswer) {
  // The DNS namespace and "www.example.com" give this version 5 id everywhere.
  EXPECT_EQ(name_based_uuid("6ba7b810-9dad-11d1-80b4-00c04fd430c8", "www.example.com"),
            "2ed6657d-e927-568b-95e1-2665a8aea6a2");
}

TEST(Times, TimestampForm) {
  EXPECT_TRUE(std::regex_match(now_timestamp(), std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")));
}

TEST(Templates, FillReplacesLeftToRight) {
  // The third value holds "{}" itself, which must stay as it is: inserted text is not searched for
  // places to fill.
  EXPECT_EQ(fill("invalid args `{}` for command `{}`: {}", {"a", "b", "c {}"}),
            "invalid args `a` for command `b`: c {}");
}

TEST(Settings, EnvironmentOverridesTheBuildValue) {
  setenv("DORVANE_PLACES_BASE_URL", "http://127.0.0.1:9", 1);
  EXPECT_EQ(setting("places_base_url"), "http://127.0.0.1:9");
  unsetenv("DORVANE_PLACES_BASE_URL");
  EXPECT_NE(setting("places_base_url"), "http://127.0.0.1:9");
  EXPECT_THROW(setting("no_such_setting"), std::invalid_argument);
}

TEST(StateRegistryTest, FirstValueOfATypeWins) {
  StateRegistry registry;
  EXPECT_TRUE(registry.manage(std::string("first")));
  // The second string is refused and the first one kept, so the result of manage tells whether the
  // value was taken.
  EXPECT_FALSE(registry.manage(std::string("second")));
  EXPECT_EQ(registry.get<std::string>(), "first");
  EXPECT_FALSE(registry.get<int>().has_value());
}

}  // namespace
}  // namespace dorvane
