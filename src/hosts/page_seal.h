// The browser host's calls and answers, sealed under the page's key, so that whoever answers on the
// host's port once it has stopped reads nothing of what the page sends and cannot answer it.
// Each tab has a key and counters of its own, named by the tab's id:
//   a key:       POST /__dorvane/key answers {"tab": "<32 hex>", "key": "<64 hex>"}
//   sealing key: HKDF-SHA256 of the page key's 32 bytes (64 hex digits), salt "dorvane-page",
//                info "bridge"
//   call body:   {"tab": "<id>", "counter": N, "sealed": "<base64>"}, the call text sealed with the
//                associated data "dorvane-page call N"
//   answer body: {"sealed": "<base64>"}, the answer text sealed with "dorvane-page answer N"
//   a new key:   the X-Dorvane-Key answer header, the new key's hex sealed with "dorvane-page key N"
//                (the tab keeps its id)
// Sealed bytes are AES-256-GCM's: 12-byte nonce, ciphertext, 16-byte tag (crypto/payload.h). The
// page (ui/src/lib/pageSeal.ts) counts its calls from 1; the host takes each counter of a key once.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "crypto/payload.h"
#include "platform/result.h"

namespace dorvane {

enum class PageSealPart { call, answer, key };

// The sealing key of a page key; fails unless the text is 64 hexadecimal digits.
Result<SealingKey> page_sealing_key(std::string_view page_key);

// The base64 text of the sealed text, bound to the part and the call's counter.
Result<std::string> seal_page_text(const SealingKey& key, PageSealPart part, uint64_t counter, std::string_view text);
// The text back; fails for another key, part or counter and for any altered byte.
Result<std::string> open_page_text(const SealingKey& key, PageSealPart part, uint64_t counter, std::string_view sealed);

// A sealed call as it arrives: the tab, the counter and the sealed text, or why the body is not one.
struct SealedPageCall {
  std::string tab;
  uint64_t counter = 0;
  std::string sealed;
};
Result<SealedPageCall> read_sealed_page_call(std::string_view body);
std::string sealed_page_answer_body(std::string_view sealed);

// The counters one page key has been used with. The page's calls may arrive out of order (each on
// its own connection), so a counter below the highest is taken while it is within the window and
// unseen; a counter seen before, or further below, is refused.
inline constexpr uint64_t kPageCounterWindow = 1024;
struct PageCounters {
  uint64_t highest = 0;
  std::set<uint64_t> seen;  // those within the window below highest, highest among them
};
// True, and the counter recorded, when it is new; 0 is never taken.
bool take_page_counter(PageCounters& counters, uint64_t counter);

// One tab's key. `key_number` tells keys apart: it changes whenever the tab's key does.
struct PageTab {
  std::string key;  // the page key's hex, as the tab received it
  SealingKey sealing{};
  PageCounters counters;
  uint64_t key_number = 0;
  uint64_t last_used = 0;
};

// The tabs that hold a key in this run. A closed tab never says so, so the table is bounded: when
// it is full, a new tab takes the place of the one used longest ago (whose next call is refused).
inline constexpr std::size_t kPageTabLimit = 64;
struct PageTabs {
  std::map<std::string, PageTab, std::less<>> by_id;
  uint64_t keys_made = 0;
  uint64_t uses = 0;
};

// A new tab with a fresh key; answers its id.
std::string add_page_tab(PageTabs& tabs);
// The tab of this id, marked as used now; null when there is none.
PageTab* find_page_tab(PageTabs& tabs, std::string_view id);
// A fresh key and fresh counters for the tab (signing out).
void renew_page_tab(PageTabs& tabs, PageTab& tab);
// What POST /__dorvane/key answers for the tab.
std::string page_key_answer_body(std::string_view id, const PageTab& tab);

}  // namespace dorvane
