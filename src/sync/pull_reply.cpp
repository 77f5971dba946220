#include "sync/pull_reply.h"

#include <limits>
#include <memory>
#include <utility>

#include "records/json_text.h"
#include "records/plain_json_scan.h"
#include "records/reply_reader.h"

namespace dorvane {

namespace {

// The relay's number of an operation: an integer that fits, else nothing.
std::optional<int64_t> read_sequence(const Json& value) {
  if (value.is_number_unsigned() && value.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    return static_cast<int64_t>(value.get<uint64_t>());
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
  return std::nullopt;
}

using reply_detail::Event;
using reply_detail::Frame;
using reply_detail::Step;

// Enters whatever compound value begins here and drops it; a scalar is already consumed.
Step skip_value(const Event& e) {
  return e.begins() ? reply_detail::entered(std::make_unique<reply_detail::SkipFrame>()) : Step{};
}

// One element of the list: its members, each taken when it has the expected kind; anything else
// in the element is read through and dropped.
class PulledElementFrame : public Frame {
 public:
  explicit PulledElementFrame(PulledElement& element) : element_(element) {}
  Step on_event(Event& e) override {
    if (e.kind == Event::Kind::EndObject) return reply_detail::finished();
    if (e.kind == Event::Kind::Key) {
      key_ = std::move(e.key);
      return {};
    }
    const bool scalar = e.kind == Event::Kind::Scalar;
    if (key_ == "sequence") {
      element_.sequence = scalar ? read_sequence(e.scalar) : std::nullopt;
    } else if (key_ == "payload") {
      element_.payload = scalar && e.scalar.is_string() ? std::move(e.scalar.get_ref<std::string&>()) : std::string();
    } else if (key_ == "device_id") {
      element_.device_id = scalar && e.scalar.is_string() ? std::move(e.scalar.get_ref<std::string&>()) : std::string();
    }
    return skip_value(e);
  }

 private:
  PulledElement& element_;
  std::string key_;
};

// The operations list: an element that is not an object counts as one without any member.
class PulledListFrame : public Frame {
 public:
  explicit PulledListFrame(std::vector<PulledElement>& list) : list_(list) {}
  // An element's frame finishes before the next element begins, so growing the list never moves
  // an element that is still being read.
  Step on_event(Event& e) override {
    if (e.kind == Event::Kind::EndArray) return reply_detail::finished();
    list_.emplace_back();
    if (e.kind == Event::Kind::BeginObject)
      return reply_detail::entered(std::make_unique<PulledElementFrame>(list_.back()));
    return skip_value(e);
  }

 private:
  std::vector<PulledElement>& list_;
};

class PullReplyFrame : public Frame {
 public:
  explicit PullReplyFrame(PullReply& reply) : reply_(reply) {}
  Step on_event(Event& e) override {
    if (e.kind == Event::Kind::EndObject) return reply_detail::finished();
    if (e.kind == Event::Kind::Key) {
      key_ = std::move(e.key);
      return {};
    }
    if (key_ == "operations") {
      reply_.operations.clear();
      reply_.has_operations = e.kind == Event::Kind::BeginArray;
      if (reply_.has_operations) return reply_detail::entered(std::make_unique<PulledListFrame>(reply_.operations));
    } else if (key_ == "more") {
      reply_.more = e.kind == Event::Kind::Scalar && e.scalar.is_boolean() ? std::optional<bool>(e.scalar.get<bool>())
                                                                           : std::nullopt;
    }
    return skip_value(e);
  }

 private:
  PullReply& reply_;
  std::string key_;
};

}  // namespace

Result<PullReply> read_any_pull_reply(std::string_view body) {
  PullReply reply;
  auto error = reply_detail::stream_reply(body, [&](Event& e) -> Step {
    if (e.kind != Event::Kind::BeginObject) return skip_value(e);
    reply.object = true;
    return reply_detail::entered(std::make_unique<PullReplyFrame>(reply));
  });
  if (error) return fail(*error);
  return reply;
}

namespace {

// The plain reading takes the texts a relay writes: printable ASCII, which no JSON reader reads
// otherwise. An operation's number is read only as long as no 64-bit value can overflow it.
constexpr PlainText kRelayText = PlainText::PrintableAscii;
constexpr std::size_t kSequenceDigits = 18;

bool plain_text(PlainJsonScan& scan, std::string& out) {
  std::string_view value;
  if (!scan.text(value, kRelayText)) return false;
  out.assign(value);
  return true;
}

bool plain_sequence(PlainJsonScan& scan, std::optional<int64_t>& out) {
  PlainInteger n;
  if (!scan.integer(n, kSequenceDigits)) return false;
  out = static_cast<int64_t>(n.magnitude);
  return true;
}

// A member the plain reading has no use for, when its value is a plain scalar.
bool skip_plain_scalar(PlainJsonScan& scan) {
  std::string_view ignored_text;
  PlainInteger ignored_number;
  if (scan.peek('"')) return scan.text(ignored_text, kRelayText);
  return scan.literal("true") || scan.literal("false") || scan.literal("null") ||
         scan.integer(ignored_number, kSequenceDigits);
}

bool read_plain_element(PlainJsonScan& scan, PulledElement& element) {
  bool sequence = false, payload = false, device = false;
  return scan.object(kRelayText, [&](std::string_view key) {
    if (key == "sequence") return !std::exchange(sequence, true) && plain_sequence(scan, element.sequence);
    if (key == "payload") return !std::exchange(payload, true) && plain_text(scan, element.payload);
    if (key == "device_id") return !std::exchange(device, true) && plain_text(scan, element.device_id);
    return skip_plain_scalar(scan);
  });
}

bool read_plain_more(PlainJsonScan& scan, std::optional<bool>& more) {
  if (scan.literal("true"))
    more = true;
  else if (scan.literal("false"))
    more = false;
  else
    return false;
  return true;
}

}  // namespace

std::optional<PullReply> read_plain_pull_reply(std::string_view body) {
  PlainJsonScan scan(body);
  PullReply reply;
  reply.object = true;
  bool more = false;
  const bool plain = scan.object(kRelayText, [&](std::string_view key) {
    if (key == "operations") {
      if (std::exchange(reply.has_operations, true)) return false;
      return scan.list('[', ']', [&] { return read_plain_element(scan, reply.operations.emplace_back()); });
    }
    if (key == "more") return !std::exchange(more, true) && read_plain_more(scan, reply.more);
    return skip_plain_scalar(scan);
  });
  if (!plain || !scan.at_end()) return std::nullopt;
  return reply;
}

Result<PullReply> read_pull_reply(std::string_view body) {
  if (auto plain = read_plain_pull_reply(body)) return std::move(*plain);
  return read_any_pull_reply(body);
}

}  // namespace dorvane
