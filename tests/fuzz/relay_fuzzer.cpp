// Feeds arbitrary bytes to the readers of what comes from the relay: its replies (status, login,
// the device list, registration, errors, invites, device links and the account's texts), the
// plaintext of a pulled operation (SyncOp) and the stored changed-column lists; and, since they
// share the reply reader, Google's replies. Also the log form of a reply.
//
// Beyond the sanitizers, an input fails when
//   - the JSON parser and the reply reader disagree about a text, or read different values;
//   - what the writer wrote does not read back into the same text (by both readers), or a read
//     SyncOp does not come back equal from its own sealed-text form;
//   - the plain reading of a pull reply answers anything other than what the strict one answers;
//   - the quick reading of an operation answers otherwise than the strict reader;
//   - a text taken as already in the writer's form is not what writing its value gives;
//   - a failure text is not valid UTF-8;
//   - the log form of a reply still holds the secret, or is longer than its cut.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "records/google_records.h"
#include "records/json_reader.h"
#include "records/json_writer.h"
#include "records/relay_records.h"
#include "records/reply_reader.h"
#include "records/sync_records.h"
#include "sync/pull_reply.h"
#include "sync/relay_client.h"

namespace dorvane::fuzz {
namespace {

template <class R>
void check_error_text(const R& result, const char* what) {
  if (!result && !valid_utf8(result.error()))
    fault(std::string(what) + ": a failure text that is not UTF-8: " + printable(result.error()));
}

// What the writer wrote must read back, by both readers, into the same text.
template <class T>
void check_round_trip(const T& value) {
  std::string text = to_json_text(value);
  auto parsed = parse_json(text);
  if (!parsed) fault("the writer wrote text the parser refuses: " + text);
  auto again = read_as<T>(*parsed);
  if (!again || to_json_text(*again) != text) fault("argument reader round trip changed " + text);
  auto reply = read_reply<T>(text);
  if (!reply || to_json_text(*reply) != text) fault("reply reader round trip changed " + text);
}

template <class T>
void read_both_ways(std::string_view bytes, const Result<Json>& parsed) {
  auto r = read_reply<T>(bytes);
  check_error_text(r, "reply reader");
  if (r) check_round_trip(*r);
  if (parsed) {
    auto a = read_as<T>(*parsed);
    check_error_text(a, "argument reader");
    if (a) check_round_trip(*a);
  }
}

}  // namespace
}  // namespace dorvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dorvane;
  using namespace dorvane::fuzz;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  auto parsed = parse_json(bytes);
  auto as_reply = read_reply<Json>(bytes);
  if (parsed.ok() != as_reply.ok()) fault("parser and reply reader disagree about the text");
  if (parsed && *parsed != *as_reply) fault("parser and reply reader read different values");
  check_error_text(parsed, "parser");
  check_error_text(as_reply, "reply reader");
  // A text taken as already written must be exactly what writing its value gives.
  if (is_written_form(bytes) && (!parsed || to_json_text(*parsed) != bytes))
    fault("a text taken as written is not what the writer writes: " + printable(bytes));

  read_both_ways<SyncStatusResponse>(bytes, parsed);
  read_both_ways<LoginResponse>(bytes, parsed);
  read_both_ways<std::vector<RemoteDevice>>(bytes, parsed);
  read_both_ways<RegisterReply>(bytes, parsed);
  read_both_ways<RelayErrorReply>(bytes, parsed);
  read_both_ways<InviteCreateReply>(bytes, parsed);
  read_both_ways<InviteRedeemReply>(bytes, parsed);
  read_both_ways<DeviceLinkCodeReply>(bytes, parsed);
  read_both_ways<DeviceLinkTextReply>(bytes, parsed);
  read_both_ways<AccountTextPosted>(bytes, parsed);
  read_both_ways<AccountTextList>(bytes, parsed);
  read_both_ways<google::Thread>(bytes, parsed);
  read_both_ways<google::ThreadList>(bytes, parsed);
  read_both_ways<google::EventList>(bytes, parsed);
  read_both_ways<google::TokenResponse>(bytes, parsed);

  auto op = parse_sync_op(bytes);
  check_error_text(op, "operation reader");
  auto strict = parse_sync_op_strictly(bytes);
  if (static_cast<bool>(op) != static_cast<bool>(strict) || (op && !(*op == *strict)) ||
      (!op && op.error() != strict.error()))
    fault("the quick reading of an operation differs from the strict reader");
  if (op) {
    auto text = sync_op_to_json(*op);
    if (!text) fault("a read operation cannot be written: " + text.error());
    auto again = parse_sync_op(*text);
    if (!again) fault("a written operation does not read back: " + again.error());
    if (!(*again == *op)) fault("an operation changed on its way through its text: " + *text);
  }
  if (auto plain = read_plain_pull_reply(bytes)) {
    auto strict = read_any_pull_reply(bytes);
    if (!strict) fault("the plain pull reading took a reply the strict one refuses: " + strict.error());
    if (!(*plain == *strict)) fault("the plain and the strict pull readings read different replies");
  }
  check_error_text(read_pull_reply(bytes), "pull reply reader");

  auto list = parse_string_list(bytes);
  check_error_text(list, "column list reader");
  if (list) check_round_trip(*list);

  // The log form, with the input's first line as the secret (one without '*', which the
  // replacement itself is made of).
  std::string_view secret = bytes.substr(0, bytes.find('\n'));
  std::string_view body = secret.size() < bytes.size() ? bytes.substr(secret.size() + 1) : std::string_view();
  std::string logged = body_for_log(body, secret);
  if (!secret.empty() && secret.find('*') == std::string_view::npos && logged.find(secret) != std::string::npos)
    fault("the log form holds the secret");
  if (logged.size() > 303) fault("the log form is longer than its cut");
  if (valid_utf8(body) && !valid_utf8(logged) && valid_utf8(secret)) fault("the log form cut a character");
  return 0;
}
