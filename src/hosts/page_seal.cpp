/*
 * Seals and opens the texts that pass between the browser host and its page, and keeps the table
 * of tabs whose keys do it. A call's body is taken apart into tab, counter and sealed text; the id
 * leads to a sealing key, live or retired, and the counter check can then refuse a repeated call.
 * All state sits in the PageTabs the caller passes in, and nothing here locks it.
 */
#include "hosts/page_seal.h"

#include <algorithm>

#include "crypto/base64.h"
#include "platform/bytes.h"
#include "platform/fatal.h"
#include "records/json_reader.h"
#include "records/json_writer.h"

namespace dorvane {

namespace {

constexpr std::string_view kSealSalt = "dorvane-page";
constexpr std::string_view kSealInfo = "bridge";
// The page's counter is a JavaScript number: beyond this it no longer counts by one.
constexpr uint64_t kLargestCounter = (uint64_t{1} << 53) - 1;

// A tab's id is no secret (it travels in the clear beside the sealed call); it only names the key.
constexpr std::size_t kTabIdBytes = 16;

// This text is never sent: each end builds it again from the part and the counter it expects, so
// the spelling and the plain decimal number must match byte for byte.
std::string associated_data(PageSealPart part, uint64_t counter) {
  const char* name = part == PageSealPart::call ? "call" : part == PageSealPart::answer ? "answer" : "key";
  return std::string("dorvane-page ") + name + " " + std::to_string(counter);
}

}  // namespace

Result<SealingKey> page_sealing_key(std::string_view page_key) {
  if (page_key.size() != 64) return fail("The page key is not 64 hexadecimal digits");
  Bytes secret(32);
  for (std::size_t i = 0; i < secret.size(); ++i) {
    int high = hex_digit_value(page_key[2 * i]), low = hex_digit_value(page_key[2 * i + 1]);
    if (high < 0 || low < 0) return fail("The page key is not 64 hexadecimal digits");
    secret[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return derive_key(secret, kSealSalt, kSealInfo);
}

Result<std::string> seal_page_text(const SealingKey& key, PageSealPart part, uint64_t counter, std::string_view text) {
  auto sealed = seal_payload(key, as_bytes(text), as_bytes(associated_data(part, counter)));
  if (!sealed) return sealed.take_error();
  return base64_encode(*sealed);
}

Result<std::string> open_page_text(const SealingKey& key, PageSealPart part, uint64_t counter,
                                   std::string_view sealed) {
  auto bytes = base64_decode(sealed);
  if (!bytes) return fail("The sealed text is not valid base64");
  auto plain = open_payload(key, *bytes, as_bytes(associated_data(part, counter)));
  if (!plain) return plain.take_error();
  return std::string(plain->begin(), plain->end());
}

Result<SealedPageCall> read_sealed_page_call(std::string_view body) {
  auto parsed = parse_json(body);
  if (!parsed) return parsed.take_error();
  const Json& value = *parsed;
  constexpr const char* kShape = "A sealed call is {\"tab\", \"counter\", \"sealed\"}";
  if (!value.is_object() || value.size() != 3 || !value.contains("tab") || !value.contains("counter") ||
      !value.contains("sealed"))
    return fail(kShape);
  const Json& tab = value["tab"];
  const Json& counter = value["counter"];
  const Json& sealed = value["sealed"];
  if (!tab.is_string() || !counter.is_number_unsigned() || counter.get<uint64_t>() == 0 ||
      counter.get<uint64_t>() > kLargestCounter || !sealed.is_string())
    return fail(kShape);
  return SealedPageCall{tab.get<std::string>(), counter.get<uint64_t>(), sealed.get<std::string>()};
}

std::string sealed_page_answer_body(std::string_view sealed) {
  return to_json_text(Json{{"sealed", std::string(sealed)}});
}

// With highest at 2000 and a window of 1024, counter 976 is refused since 976 + 1024 = 2000, while
// 977 is still taken once.
bool take_page_counter(PageCounters& counters, uint64_t counter) {
  if (counter == 0) return false;
  if (counter > counters.highest) {
    counters.highest = counter;
    counters.seen.insert(counter);
    // What has fallen out of the window is refused by the bound below, not by being remembered.
    while (!counters.seen.empty() && *counters.seen.begin() + kPageCounterWindow <= counters.highest)
      counters.seen.erase(counters.seen.begin());
    return true;
  }
  // The sum stands on the counter's side because highest - 1024 would wrap round while highest is
  // still small.
  if (counter + kPageCounterWindow <= counters.highest) return false;
  return counters.seen.insert(counter).second;
}

namespace {

// Overwrites the old key without retiring it. The key number comes from a count shared by the
// whole table, so an id that returns with a new key does not repeat an old number.
void give_new_key(PageTabs& tabs, PageTab& tab) {
  tab.key = random_hex(32);
  auto sealing = page_sealing_key(tab.key);
  if (!sealing) fatal_stop("Cannot make the page's sealing key", sealing.error());
  tab.sealing = *sealing;
  tab.counters = {};
  tab.key_number = ++tabs.keys_made;
}

// Moves the counters along with the key, so a call taken before retirement is refused afterwards
// as well. An id retired before replaces its own entry, which is why a full list then drops
// nothing. The iterator is dead on return.
void retire(PageTabs& tabs, std::map<std::string, PageTab, std::less<>>::iterator it) {
  if (tabs.retired.size() >= kRetiredPageKeyLimit && !tabs.retired.contains(it->first)) {
    auto oldest = tabs.retired.begin();
    for (auto r = tabs.retired.begin(); r != tabs.retired.end(); ++r)
      if (r->second.retired_as < oldest->second.retired_as) oldest = r;
    tabs.retired.erase(oldest);
  }
  tabs.retired[it->first] = RetiredPageKey{it->second.sealing, std::move(it->second.counters), ++tabs.retirements};
  tabs.by_id.erase(it);
}

// Room for one more tab: true when the table has a free place or one left idle long enough.
bool make_room(PageTabs& tabs, int64_t now_ms) {
  if (tabs.by_id.size() < kPageTabLimit) return true;
  // The use count picks the candidate, since it orders even uses within one millisecond; the clock
  // only decides whether that tab is idle enough.
  auto oldest = tabs.by_id.begin();
  for (auto it = tabs.by_id.begin(); it != tabs.by_id.end(); ++it)
    if (it->second.last_used < oldest->second.last_used) oldest = it;
  if (now_ms - oldest->second.last_used_ms < kPageTabIdleMs) return false;
  retire(tabs, oldest);
  return true;
}

PageTab& insert_tab(PageTabs& tabs, std::string id, int64_t now_ms) {
  PageTab& tab = tabs.by_id[std::move(id)];
  give_new_key(tabs, tab);
  tab.last_used = ++tabs.uses;
  tab.last_used_ms = now_ms;
  return tab;
}

}  // namespace

Result<std::string> add_page_tab(PageTabs& tabs, int64_t now_ms) {
  // The bucket fills by one ask per refill period, up to the burst.
  const int64_t elapsed = std::max<int64_t>(0, now_ms - tabs.asks_counted_ms);
  // Parts of a token are kept: 0.25 left and 1500 ms later make 1.75, and a granted ask leaves
  // 0.75.
  tabs.ask_tokens = std::min(kPageKeyAskBurst, tabs.ask_tokens + static_cast<double>(elapsed) / kPageKeyAskRefillMs);
  tabs.asks_counted_ms = now_ms;
  if (tabs.ask_tokens < 1) return fail("Keys are asked for too fast");
  if (!make_room(tabs, now_ms)) return fail("Every tab of the full table is in use");
  tabs.ask_tokens -= 1;
  std::string id = random_hex(kTabIdBytes);
  insert_tab(tabs, id, now_ms);
  return id;
}

PageTab* find_page_tab(PageTabs& tabs, std::string_view id, int64_t now_ms) {
  auto it = tabs.by_id.find(id);
  if (it == tabs.by_id.end()) return nullptr;
  it->second.last_used = ++tabs.uses;
  // A caller that leaves now_ms at its default 0 counts as a use but does not set the idle clock
  // back.
  it->second.last_used_ms = std::max(it->second.last_used_ms, now_ms);
  return &it->second;
}

// The old sealing key is gone after this; a caller that must still seal the new key under it
// copies it first.
void renew_page_tab(PageTabs& tabs, PageTab& tab) {
  give_new_key(tabs, tab);
  tab.signed_in = false;
}

void retire_page_tabs_except(PageTabs& tabs, std::string_view keep) {
  for (auto it = tabs.by_id.begin(); it != tabs.by_id.end();) {
    auto next = std::next(it);
    if (it->first != keep) retire(tabs, it);
    it = next;
  }
}

RetiredPageKey* find_retired_page_key(PageTabs& tabs, std::string_view id) {
  auto it = tabs.retired.find(id);
  return it == tabs.retired.end() ? nullptr : &it->second;
}

// The retired entry is not erased here, so later calls under the old key can still be recognised.
// Making room may retire another tab and push the oldest key off the retired list, so a pointer
// from find_retired_page_key is not to be used past this call.
PageTab& readmit_page_tab(PageTabs& tabs, std::string_view id, int64_t now_ms) {
  if (PageTab* tab = find_page_tab(tabs, id, now_ms)) return *tab;
  // With no tab idle, the table grows past kPageTabLimit rather than turn this one away.
  make_room(tabs, now_ms);
  return insert_tab(tabs, std::string(id), now_ms);
}

std::string page_key_answer_body(std::string_view id, const PageTab& tab) {
  return to_json_text(Json{{"tab", std::string(id)}, {"key", tab.key}});
}

}  // namespace dorvane
