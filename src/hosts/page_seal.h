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
  int64_t last_used_ms = 0;  // on the host's steady clock
  // Whether this tab has signed in itself (a sign-in or a session check answered ok) since its
  // key was made: a signing-out tab and every other tab start again signed out.
  bool signed_in = false;
};

// A key the host took from a tab without the tab knowing (another tab signed out, or the tab sat
// idle in a full table). The tab still seals under it: a call that opens under it is answered
// with the tab's current key, sealed under this one, so that only this host can hand it over.
struct RetiredPageKey {
  SealingKey sealing{};
  PageCounters counters;
  uint64_t retired_as = 0;  // order of retirement: the oldest leaves a full list first
};

// The tabs that hold a key in this run. A closed tab never says so, so the table is bounded: when
// it is full, a new tab takes the place of one left unused for kPageTabIdleMs (whose key is
// retired, not lost); with none idle, the ask is refused and the tabs in use keep their keys.
// Asks for keys are bounded in rate too (kPageKeyAskBurst at once, then one per
// kPageKeyAskRefillMs), so that a program holding the cookie cannot churn the table.
inline constexpr std::size_t kPageTabLimit = 64;
inline constexpr int64_t kPageTabIdleMs = 10 * 60 * 1000;
// Each keeps its counters (up to a window's worth, about 48 KiB), so this bounds them to 12 MiB.
inline constexpr std::size_t kRetiredPageKeyLimit = 256;
inline constexpr double kPageKeyAskBurst = 16;
inline constexpr int64_t kPageKeyAskRefillMs = 1000;
struct PageTabs {
  std::map<std::string, PageTab, std::less<>> by_id;
  std::map<std::string, RetiredPageKey, std::less<>> retired;
  uint64_t keys_made = 0;
  uint64_t uses = 0;
  uint64_t retirements = 0;
  double ask_tokens = kPageKeyAskBurst;
  int64_t asks_counted_ms = 0;
};

// A new tab with a fresh key, signed out; answers its id, or why there is none (asked too fast,
// or every tab of a full table in use). `now_ms` is the host's steady clock.
Result<std::string> add_page_tab(PageTabs& tabs, int64_t now_ms);
// The tab of this id, marked as used now; null when there is none.
PageTab* find_page_tab(PageTabs& tabs, std::string_view id, int64_t now_ms = 0);
// A fresh key and fresh counters for the tab, signed out (signing out).
void renew_page_tab(PageTabs& tabs, PageTab& tab);
// Every tab but `keep` leaves the table, its key retired (another tab signed out).
void retire_page_tabs_except(PageTabs& tabs, std::string_view keep);
// The retired key of this id; null when there is none.
RetiredPageKey* find_retired_page_key(PageTabs& tabs, std::string_view id);
// The tab of a retired key back in the table, with a fresh key and signed out, or as it is
// when it is back already; its place is made as for a new tab, but is never refused.
PageTab& readmit_page_tab(PageTabs& tabs, std::string_view id, int64_t now_ms);
// What POST /__dorvane/key answers for the tab.
std::string page_key_answer_body(std::string_view id, const PageTab& tab);

}  // namespace dorvane
