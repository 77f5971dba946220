#include "sync/pull_reply.h"

#include <limits>
#include <memory>

#include "records/json_text.h"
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

// A cursor over the body for the plain reading; every method answers false where the text leaves
// the form it takes, and the strict reading then decides.
class PlainScan {
 public:
  explicit PlainScan(std::string_view body) : at_(body.data()), end_(body.data() + body.size()) {}

  void space() {
    while (at_ < end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
  }
  bool take(char c) {
    space();
    if (at_ == end_ || *at_ != c) return false;
    ++at_;
    return true;
  }
  bool peek(char c) {
    space();
    return at_ < end_ && *at_ == c;
  }
  bool at_end() {
    space();
    return at_ == end_;
  }
  // A text of printable ASCII without escapes, which reads the same in any JSON reader.
  bool text(std::string_view& out) {
    if (!take('"')) return false;
    const char* begin = at_;
    while (at_ < end_ && *at_ != '"') {
      const auto c = static_cast<unsigned char>(*at_);
      if (c < 0x20 || c > 0x7e || c == '\\') return false;
      ++at_;
    }
    if (at_ == end_) return false;
    out = std::string_view(begin, static_cast<std::size_t>(at_ - begin));
    ++at_;
    return true;
  }
  // A whole number without sign, fraction or exponent, short enough to fit in 64 bits.
  bool number(int64_t& out) {
    space();
    const char* begin = at_;
    while (at_ < end_ && *at_ >= '0' && *at_ <= '9') ++at_;
    const std::size_t digits = static_cast<std::size_t>(at_ - begin);
    if (digits == 0 || digits > 18 || (digits > 1 && *begin == '0')) return false;
    if (at_ < end_ && (*at_ == '.' || *at_ == 'e' || *at_ == 'E')) return false;
    int64_t value = 0;
    for (const char* d = begin; d < at_; ++d) value = value * 10 + (*d - '0');
    out = value;
    return true;
  }
  bool word(std::string_view w) {
    space();
    if (static_cast<std::size_t>(end_ - at_) < w.size() || std::string_view(at_, w.size()) != w) return false;
    at_ += w.size();
    return true;
  }
  // A member the plain reading has no use for, when its value is a plain scalar.
  bool skip_scalar() {
    std::string_view ignored_text;
    int64_t ignored_number = 0;
    if (peek('"')) return text(ignored_text);
    return word("true") || word("false") || word("null") || number(ignored_number);
  }

 private:
  const char* at_;
  const char* end_;
};

bool read_plain_element(PlainScan& scan, PulledElement& element) {
  if (!scan.take('{')) return false;
  bool sequence = false, payload = false, device = false;
  if (scan.take('}')) return true;
  do {
    std::string_view key;
    if (!scan.text(key) || !scan.take(':')) return false;
    std::string_view value;
    if (key == "sequence") {
      int64_t n = 0;
      if (sequence || !scan.number(n)) return false;
      element.sequence = n;
      sequence = true;
    } else if (key == "payload") {
      if (payload || !scan.text(value)) return false;
      element.payload.assign(value);
      payload = true;
    } else if (key == "device_id") {
      if (device || !scan.text(value)) return false;
      element.device_id.assign(value);
      device = true;
    } else if (!scan.skip_scalar()) {
      return false;
    }
  } while (scan.take(','));
  return scan.take('}');
}

}  // namespace

std::optional<PullReply> read_plain_pull_reply(std::string_view body) {
  PlainScan scan(body);
  PullReply reply;
  reply.object = true;
  if (!scan.take('{')) return std::nullopt;
  bool more = false;
  if (!scan.take('}')) {
    do {
      std::string_view key;
      if (!scan.text(key) || !scan.take(':')) return std::nullopt;
      if (key == "operations") {
        if (reply.has_operations || !scan.take('[')) return std::nullopt;
        reply.has_operations = true;
        if (!scan.take(']')) {
          do {
            reply.operations.emplace_back();
            if (!read_plain_element(scan, reply.operations.back())) return std::nullopt;
          } while (scan.take(','));
          if (!scan.take(']')) return std::nullopt;
        }
      } else if (key == "more") {
        if (more) return std::nullopt;
        more = true;
        if (scan.word("true"))
          reply.more = true;
        else if (scan.word("false"))
          reply.more = false;
        else
          return std::nullopt;
      } else if (!scan.skip_scalar()) {
        return std::nullopt;
      }
    } while (scan.take(','));
    if (!scan.take('}')) return std::nullopt;
  }
  if (!scan.at_end()) return std::nullopt;
  return reply;
}

Result<PullReply> read_pull_reply(std::string_view body) {
  if (auto plain = read_plain_pull_reply(body)) return std::move(*plain);
  return read_any_pull_reply(body);
}

}  // namespace dorvane
