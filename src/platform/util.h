// Ids, times and small text helpers shared by every layer.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dorvane {

// A random version 4 UUID as 36 lower-case hyphenated characters.
std::string new_uuid();

// A name-based (version 5, SHA-1) UUID: the same namespace and name give the same id on every
// device, which lets seeded records of one workspace agree across devices.
std::string name_based_uuid(std::string_view namespace_uuid, std::string_view name);

// The wall clock every timestamp and expiry is read from. Tests move it forward instead of waiting
// for the real one to tick; the program never moves it.
std::chrono::system_clock::time_point clock_now();
void advance_clock(std::chrono::seconds by);

// The current UTC time (of clock_now) as "%Y-%m-%d %H:%M:%S", the form every time column uses.
std::string now_timestamp();

// Seconds since 1970-01-01 UTC, of clock_now.
int64_t unix_seconds();

// Cryptographically strong random bytes (OpenSSL's generator, seeded from the OS).
std::vector<uint8_t> random_bytes(size_t count);
// The same generator's bytes through a per-thread store (refilled after a fork), for the many
// small draws of ids and nonces; throws as random_bytes does.
void pooled_random_bytes(uint8_t* out, size_t count);

// Fills a "{}" template left to right with the given texts.
std::string fill(std::string_view templ, std::initializer_list<std::string_view> values);

}  // namespace dorvane
