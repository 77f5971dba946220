// The table of the browser host's tabs: a key of its own for each, bounded, renewed on sign-out.
#include "hosts/page_seal.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace dorvane {
namespace {

TEST(PageTabs, EachTabHasItsOwnKeyAndTheOneUsedLongestAgoLeavesAFullTable) {
  PageTabs tabs;
  std::vector<std::string> ids;
  std::set<std::string> keys;
  for (std::size_t i = 0; i < kPageTabLimit; ++i) {
    ids.push_back(add_page_tab(tabs));
    keys.insert(tabs.by_id.at(ids.back()).key);
  }
  EXPECT_EQ(keys.size(), kPageTabLimit);
  EXPECT_EQ(find_page_tab(tabs, "no such tab"), nullptr);

  // The first tab is in use; the second was asked for next and never called since.
  ASSERT_NE(find_page_tab(tabs, ids[0]), nullptr);
  std::string newest = add_page_tab(tabs);
  EXPECT_EQ(tabs.by_id.size(), kPageTabLimit);
  EXPECT_EQ(find_page_tab(tabs, ids[1]), nullptr);
  for (const std::string& id : {ids[0], ids[2], ids.back(), newest}) EXPECT_NE(find_page_tab(tabs, id), nullptr) << id;
}

TEST(PageTabs, ARenewedTabHasANewKeyAndCountsAfresh) {
  PageTabs tabs;
  std::string id = add_page_tab(tabs);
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
