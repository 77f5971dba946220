#include "platform/util.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "platform/settings.h"
#include "platform/state_registry.h"

namespace dorvane {
namespace {

TEST(Ids, RandomUuidsAreVersion4Text) {
  std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    auto id = new_uuid();
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 100u);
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
  EXPECT_FALSE(registry.manage(std::string("second")));
  EXPECT_EQ(registry.get<std::string>(), "first");
  EXPECT_FALSE(registry.get<int>().has_value());
}

}  // namespace
}  // namespace dorvane
