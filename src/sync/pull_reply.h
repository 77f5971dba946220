// Reading the relay's answer to a pull: the operations list with each element's number, sealed
// payload and sender label, and the relay's "more".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace dorvane {

struct PulledElement {
  std::optional<int64_t> sequence;
  std::string payload;
  std::string device_id;

  bool operator==(const PulledElement&) const = default;
};

// A pull reply read member by member as a document would answer them (a member given twice counts
// with its last value).
struct PullReply {
  bool object = false;          // the reply is a JSON object
  bool has_operations = false;  // its "operations" member is a list
  std::vector<PulledElement> operations;
  std::optional<bool> more;

  bool operator==(const PullReply&) const = default;
};

// Reads a pull reply body; the failure is the reader's text (it never quotes the body).
Result<PullReply> read_pull_reply(std::string_view body);

// The two ways read_pull_reply has. The plain one takes only the form a relay writes (an object
// of "operations" and "more", each element's number, payload and sender in printable ASCII
// without escapes, each member once) and answers nothing for anything else, which the strict one
// then reads as any JSON: a backlog of megabytes is mostly long payload texts, which the plain
// reading copies whole instead of character by character.
std::optional<PullReply> read_plain_pull_reply(std::string_view body);
Result<PullReply> read_any_pull_reply(std::string_view body);

}  // namespace dorvane
