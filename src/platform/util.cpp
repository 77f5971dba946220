#include "platform/util.h"

#include "platform/bytes.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace dorvane {

namespace {

std::string format_uuid(const uint8_t* b) {
  const std::string_view hex = kHexDigitsLower;
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(hex[b[i] >> 4]);
    out.push_back(hex[b[i] & 0xF]);
  }
  return out;
}

// Counts the forks of this process; a child must not hand out the ids its parent has in store.
std::atomic<unsigned> g_fork_generation{0};

bool parse_uuid(std::string_view text, uint8_t* out) {
  int n = 0;
  for (size_t i = 0; i < text.size() && n < 32; ++i) {
    char c = text[i];
    if (c == '-') continue;
    int v = hex_digit_value(c);
    if (v < 0) return false;
    if (n % 2 == 0)
      out[n / 2] = static_cast<uint8_t>(v << 4);
    else
      out[n / 2] |= static_cast<uint8_t>(v);
    ++n;
  }
  return n == 32;
}

}  // namespace

std::vector<uint8_t> random_bytes(size_t count) {
  std::vector<uint8_t> out(count);
  if (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1) {
    // Without a working random source no key or id can be trusted; stop loudly.
    throw std::runtime_error("random generator failed");
  }
  return out;
}

void pooled_random_bytes(uint8_t* out, size_t count) {
  // A per-thread store of random bytes, filled 1 KiB at a time: one call to the generator per id
  // cost an import a twentieth of its time, and one per sealing nonce a sync as much.
  static const bool watching_forks = pthread_atfork(nullptr, nullptr, [] { g_fork_generation.fetch_add(1); }) == 0;
  struct Store {
    uint8_t bytes[1024];
    std::size_t used = sizeof bytes;
    unsigned generation = 0;
  };
  thread_local Store store;
  // Without the fork watch no store is safe to keep, and a large request is drawn on its own.
  if (!watching_forks || count > sizeof store.bytes / 4) {
    if (count > 0 && RAND_bytes(out, static_cast<int>(count)) != 1) throw std::runtime_error("random generator failed");
    return;
  }
  const unsigned generation = g_fork_generation.load();
  if (sizeof store.bytes - store.used < count || store.generation != generation) {
    if (RAND_bytes(store.bytes, static_cast<int>(sizeof store.bytes)) != 1)
      throw std::runtime_error("random generator failed");
    store.used = 0;
    store.generation = generation;
  }
  std::memcpy(out, store.bytes + store.used, count);
  store.used += count;
}

std::string new_uuid() {
  constexpr std::size_t kIdBytes = 16;
  uint8_t b[kIdBytes];
  pooled_random_bytes(b, kIdBytes);
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  return format_uuid(b);
}

std::string name_based_uuid(std::string_view namespace_uuid, std::string_view name) {
  uint8_t ns[16] = {};
  if (!parse_uuid(namespace_uuid, ns)) throw std::invalid_argument("namespace is not a UUID");
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
  EVP_DigestUpdate(ctx, ns, sizeof ns);
  EVP_DigestUpdate(ctx, name.data(), name.size());
  EVP_DigestFinal_ex(ctx, digest, &len);
  EVP_MD_CTX_free(ctx);
  digest[6] = static_cast<uint8_t>((digest[6] & 0x0F) | 0x50);
  digest[8] = static_cast<uint8_t>((digest[8] & 0x3F) | 0x80);
  return format_uuid(digest);
}

namespace {
std::atomic<int64_t> clock_offset_seconds{0};
}

std::chrono::system_clock::time_point clock_now() {
  return std::chrono::system_clock::now() + std::chrono::seconds(clock_offset_seconds.load());
}

void advance_clock(std::chrono::seconds by) { clock_offset_seconds += by.count(); }

std::string now_timestamp() {
  std::time_t t = std::chrono::system_clock::to_time_t(clock_now());
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

int64_t unix_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(clock_now().time_since_epoch()).count();
}

std::string fill(std::string_view templ, std::initializer_list<std::string_view> values) {
  std::string out;
  out.reserve(templ.size() + 32);
  auto it = values.begin();
  for (size_t i = 0; i < templ.size(); ++i) {
    if (templ[i] == '{' && i + 1 < templ.size() && templ[i + 1] == '}' && it != values.end()) {
      out.append(*it++);
      ++i;
    } else {
      out.push_back(templ[i]);
    }
  }
  return out;
}

}  // namespace dorvane
