// The table of the browser host's tabs: a key of its own for each, bounded without taking a key
// from a tab in use, renewed on sign-out, and every other tab's key retired then.
#include "hosts/page_seal.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace dorvane {
namespace {

// Asks spread out enough that the rate bound never refuses one.
int64_t ask_time(std::size_t i) { return static_cast<int64_t>(i) * kPageKeyAskRefillMs; }

TEST(PageTabs, AFullTableMakesRoomOnlyWithATabLeftIdleAndRetiresItsKey) {
  PageTabs tabs;
  std::vector<std::string> ids;
  std::set<std::string> keys;
  for (std::size_t i = 0; i < kPageTabLimit; ++i) {
    auto id = add_page_tab(tabs, ask_time(i));
    ASSERT_TRUE(id) << id.error();
    ids.push_back(*id);
    keys.insert(tabs.by_id.at(*id).key);
    EXPECT_FALSE(tabs.by_id.at(*id).signed_in);
  }
  EXPECT_EQ(keys.size(), kPageTabLimit);
  EXPECT_EQ(find_page_tab(tabs, "no such tab"), nullptr);

  // Every tab was used within the idle time: the ask is refused and no tab loses its key.
  const int64_t soon = ask_time(kPageTabLimit);
  EXPECT_FALSE(add_page_tab(tabs, soon));
  for (const std::string& id : ids) EXPECT_NE(find_page_tab(tabs, id, soon), nullptr) << id;

  // Later, the first tab is in use and the others sat idle: the one used longest ago gives way,
  // and its key is kept as retired, so its next call can be answered with a new one.
  const int64_t later = soon + kPageTabIdleMs;
  ASSERT_NE(find_page_tab(tabs, ids[0], later), nullptr);
  auto newest = add_page_tab(tabs, later);
  ASSERT_TRUE(newest) << newest.error();
  EXPECT_EQ(tabs.by_id.size(), kPageTabLimit);
  EXPECT_EQ(find_page_tab(tabs, ids[1]), nullptr);
  RetiredPageKey* retired = find_retired_page_key(tabs, ids[1]);
  ASSERT_NE(retired, nullptr);
  const std::string old_key = [&] {
    for (const auto& key : keys)
      if (page_sealing_key(key) && *page_sealing_key(key) == retired->sealing) return key;
    return std::string();
  }();
  EXPECT_FALSE(old_key.empty());
  for (const std::string& id : {ids[0], ids[2], ids.back(), *newest}) EXPECT_NE(find_page_tab(tabs, id), nullptr) << id;

  // The idle tab comes back under its id with a fresh key, signed out; asking again finds it.
  PageTab& back = readmit_page_tab(tabs, ids[1], later);
  EXPECT_NE(back.key, old_key);
  EXPECT_FALSE(back.signed_in);
  const std::string back_key = back.key;
  EXPECT_EQ(readmit_page_tab(tabs, ids[1], later).key, back_key);
}

TEST(PageTabs, KeyAsksAreBoundedInRateAndRefusedAsksTakeNoPlace) {
  PageTabs tabs;
  std::size_t given = 0;
  for (int i = 0; i < 64; ++i)
    if (add_page_tab(tabs, 0)) ++given;
  EXPECT_EQ(given, static_cast<std::size_t>(kPageKeyAskBurst));
  EXPECT_EQ(tabs.by_id.size(), given);
  EXPECT_FALSE(add_page_tab(tabs, kPageKeyAskRefillMs / 2));
  EXPECT_TRUE(add_page_tab(tabs, kPageKeyAskRefillMs));
  EXPECT_FALSE(add_page_tab(tabs, kPageKeyAskRefillMs));
}

TEST(PageTabs, ASignOutRetiresEveryOtherTabsKey) {
  PageTabs tabs;
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < 3; ++i) ids.push_back(*add_page_tab(tabs, ask_time(i)));
  for (const auto& id : ids) find_page_tab(tabs, id)->signed_in = true;
  PageTab& signing_out = *find_page_tab(tabs, ids[1]);
  renew_page_tab(tabs, signing_out);
  retire_page_tabs_except(tabs, ids[1]);
  EXPECT_FALSE(signing_out.signed_in);
  EXPECT_EQ(tabs.by_id.size(), 1u);
  EXPECT_EQ(find_retired_page_key(tabs, ids[1]), nullptr);
  for (const std::string& id : {ids[0], ids[2]}) {
    EXPECT_EQ(find_page_tab(tabs, id), nullptr) << id;
    EXPECT_NE(find_retired_page_key(tabs, id), nullptr) << id;
    EXPECT_FALSE(readmit_page_tab(tabs, id, 0).signed_in) << id;
  }
}

TEST(PageTabs, ARenewedTabHasANewKeyAndCountsAfresh) {
  PageTabs tabs;
  std::string id = *add_page_tab(tabs, 0);
  PageTab* tab = find_page_tab(tabs, id);
  ASSERT_NE(tab, nullptr);
  ASSERT_TRUE(take_page_counter(tab->counters, 7));
  const PageTab before = *tab;
  renew_page_tab(tabs, *tab);
  EXPECT_NE(tab->key, before.key);
  EXPECT_NE(tab->key_number, before.key_number);
  auto sealing = page_sealing_key(tab->key);
  ASSERT_TRUE(sealing);
  EXPECT_EQ(tab->sealing, *sealing);
  EXPECT_TRUE(take_page_counter(tab->counters, 1));
  EXPECT_EQ(page_key_answer_body(id, *tab), R"({"key":")" + tab->key + R"(","tab":")" + id + R"("})");
}

}  // namespace
}  // namespace dorvane
