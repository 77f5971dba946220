#include "hosts/page_seal.h"

#include "crypto/base64.h"
#include "platform/bytes.h"
#include "records/json_reader.h"
#include "records/json_writer.h"

namespace dorvane {

namespace {

constexpr std::string_view kSealSalt = "dorvane-page";
constexpr std::string_view kSealInfo = "bridge";
// The page's counter is a JavaScript number: beyond this it no longer counts by one.
constexpr uint64_t kLargestCounter = (uint64_t{1} << 53) - 1;

std::string associated_data(PageSealPart part, uint64_t counter) {
  const char* name = part == PageSealPart::call ? "call" : part == PageSealPart::answer ? "answer" : "key";
  return std::string("dorvane-page ") + name + " " + std::to_string(counter);
}

}  // namespace

Result<WorkspaceKey> page_sealing_key(std::string_view page_key) {
  if (page_key.size() != 64) return fail("The page key is not 64 hexadecimal digits");
  Bytes secret(32);
  for (std::size_t i = 0; i < secret.size(); ++i) {
    int high = hex_digit_value(page_key[2 * i]), low = hex_digit_value(page_key[2 * i + 1]);
    if (high < 0 || low < 0) return fail("The page key is not 64 hexadecimal digits");
    secret[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return derive_key(secret, kSealSalt, kSealInfo);
}

Result<std::string> seal_page_text(const WorkspaceKey& key, PageSealPart part, uint64_t counter,
                                   std::string_view text) {
  auto sealed = seal_payload(key, as_bytes(text), as_bytes(associated_data(part, counter)));
  if (!sealed) return sealed.take_error();
  return base64_encode(*sealed);
}

Result<std::string> open_page_text(const WorkspaceKey& key, PageSealPart part, uint64_t counter,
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
  if (!value.is_object() || value.size() != 2 || !value.contains("counter") || !value.contains("sealed"))
    return fail("A sealed call is {\"counter\", \"sealed\"}");
  const Json& counter = value["counter"];
  const Json& sealed = value["sealed"];
  if (!counter.is_number_unsigned() || counter.get<uint64_t>() == 0 || counter.get<uint64_t>() > kLargestCounter ||
      !sealed.is_string())
    return fail("A sealed call is {\"counter\", \"sealed\"}");
  return SealedPageCall{counter.get<uint64_t>(), sealed.get<std::string>()};
}

std::string sealed_page_answer_body(std::string_view sealed) {
  return to_json_text(Json{{"sealed", std::string(sealed)}});
}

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
  if (counter + kPageCounterWindow <= counters.highest) return false;
  return counters.seen.insert(counter).second;
}

}  // namespace dorvane
