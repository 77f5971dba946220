// The reader of JSON text that comes from outside the program: relay replies, the plaintext of
// pulled operations, Google replies. It works from the same record declarations as the argument
// reader and shares its value texts, but reads the text as it streams, so it is stricter:
//   - the body is exactly one value; anything but white space after it is "trailing characters";
//   - members are taken in the order they are written, and the first failure in that order wins;
//   - a record key given twice is "duplicate field `{}`" (also when the first value was null);
//   - keys a record does not list are skipped, but must still be well-formed JSON;
//   - the array form must hold every field; an extra element is "trailing characters";
//   - nesting deeper than kMaxJsonDepth is "recursion limit exceeded";
//   - every failure, syntax errors included, ends with " at line {} column {}" (1-based line; the
//     column counts the bytes of that line read when reading stopped).
// An integer outside the unsigned 64-bit range, or below the signed one, is a floating point
// number, as is any number written with a fraction or an exponent.
//
//   auto tokens = read_reply<TokenResponse>(body);   // Result<TokenResponse>
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/json_reader.h"

namespace dorvane {

namespace reply_detail {

// One step of the streamed text.
struct Event {
  enum class Kind { Scalar, BeginObject, Key, EndObject, BeginArray, EndArray };
  Kind kind = Kind::Scalar;
  Json scalar;      // Kind::Scalar: the value
  std::string key;  // Kind::Key: the key, escapes resolved
  bool begins() const { return kind == Kind::BeginObject || kind == Kind::BeginArray; }
};

class Frame;

// What one event did to the value being read.
struct Step {
  enum class Kind {
    Continue,  // consumed; a scalar begun here is already complete
    Enter,     // a compound value began: `child` reads the rest of it
    Finished,  // the frame's own compound value ended
    Fail,
  };
  Kind kind = Kind::Continue;
  std::unique_ptr<Frame> child;
  std::string error;
};

// Reads the rest of one compound value, event by event.
class Frame {
 public:
  virtual ~Frame() = default;
  virtual Step on_event(Event& e) = 0;
};

inline Step failed(std::string error) { return Step{Step::Kind::Fail, nullptr, std::move(error)}; }
inline Step entered(std::unique_ptr<Frame> child) { return Step{Step::Kind::Enter, std::move(child), {}}; }
inline Step finished() { return Step{Step::Kind::Finished, nullptr, {}}; }

// A value whose key the record does not list: read through and dropped.
class SkipFrame : public Frame {
 public:
  Step on_event(Event& e) override;

 private:
  int depth_ = 1;
};

// A generic JSON value, kept as written (a repeated key keeps its last value).
class JsonFrame : public Frame {
 public:
  JsonFrame(Json& slot, bool object);
  Step on_event(Event& e) override;

 private:
  std::vector<Json*> open_;
  std::string key_;
};

template <class T>
Step begin_value(T& slot, Event& e);

template <class T>
std::size_t field_index(std::string_view key) {
  std::size_t index = 0;
  bool found = false;
  for_each_field<T>([&](const auto& desc) {
    if (key == desc.key) {
      found = true;
      return false;
    }
    ++index;
    return true;
  });
  return found ? index : field_count<T>();
}

template <class T>
Step begin_field(T& record, std::size_t wanted, Event& e) {
  Step step;
  std::size_t index = 0;
  for_each_field<T>([&](const auto& desc) {
    if (index++ != wanted) return true;
    step = begin_value(record.*(desc.member), e);
    return false;
  });
  return step;
}

template <class T>
class RecordObjectFrame : public Frame {
 public:
  explicit RecordObjectFrame(T& record) : record_(record) {}

  Step on_event(Event& e) override {
    constexpr std::size_t n = field_count<T>();
    if (e.kind == Event::Kind::Key) {
      pending_ = field_index<T>(e.key);
      if (pending_ < n) {
        if (seen_[pending_]) return failed("duplicate field `" + e.key + "`");
        seen_[pending_] = true;
      }
      return {};
    }
    if (e.kind == Event::Kind::EndObject) {
      std::optional<std::string> missing;
      std::size_t index = 0;
      for_each_field<T>([&](const auto& desc) {
        using M = typename std::decay_t<decltype(desc)>::member_type;
        if (!is_optional_v<M> && !seen_[index]) {
          missing = std::string("missing field `") + desc.key + "`";
          return false;
        }
        ++index;
        return true;
      });
      return missing ? failed(*missing) : finished();
    }
    if (pending_ >= n) return e.begins() ? entered(std::make_unique<SkipFrame>()) : Step{};
    return begin_field(record_, pending_, e);
  }

 private:
  T& record_;
  std::array<bool, field_count<T>()> seen_{};
  std::size_t pending_ = field_count<T>();
};

template <class T>
class RecordArrayFrame : public Frame {
 public:
  explicit RecordArrayFrame(T& record) : record_(record) {}

  Step on_event(Event& e) override {
    if (e.kind == Event::Kind::EndArray) {
      if (next_ < field_count<T>())
        return failed("invalid length " + std::to_string(next_) + ", expected " + array_form_expected<T>());
      return finished();
    }
    if (next_ >= field_count<T>()) return failed("trailing characters");
    return begin_field(record_, next_++, e);
  }

 private:
  T& record_;
  std::size_t next_ = 0;
};

template <class T>
class ListFrame : public Frame {
 public:
  explicit ListFrame(std::vector<T>& list) : list_(list) { list_.clear(); }

  // An element's frame finishes before the next element begins, so growing the list never
  // moves an element that is still being read.
  Step on_event(Event& e) override {
    if (e.kind == Event::Kind::EndArray) return finished();
    list_.emplace_back();
    return begin_value(list_.back(), e);
  }

 private:
  std::vector<T>& list_;
};

// The first event of a value read into slot. Scalars go through the argument reader's kinds and
// texts; compound values get the frame that reads them.
template <class T>
Step begin_value(T& slot, Event& e) {
  if (e.kind == Event::Kind::Scalar) {
    // A text is moved out of the event, which is not read again: an operation's ids and stamps
    // are copied otherwise. Every other kind reads as the argument reader reads it.
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::optional<std::string>>) {
      if (e.scalar.is_string()) {
        slot = std::move(e.scalar.template get_ref<std::string&>());
        return {};
      }
    }
    if (auto error = read_json(e.scalar, slot)) return failed(*error);
    return {};
  }
  const bool object = e.kind == Event::Kind::BeginObject;
  if constexpr (std::is_same_v<T, Json>) {
    return entered(std::make_unique<JsonFrame>(slot, object));
  } else if constexpr (is_optional_v<T>) {
    slot.emplace();
    return begin_value(*slot, e);
  } else if constexpr (is_vector<T>::value) {
    if (object) return failed(invalid_type(Json::object(), "a sequence"));
    return entered(std::make_unique<ListFrame<typename T::value_type>>(slot));
  } else if constexpr (is_record_v<T>) {
    if (object) return entered(std::make_unique<RecordObjectFrame<T>>(slot));
    return entered(std::make_unique<RecordArrayFrame<T>>(slot));
  } else {
    return failed(invalid_type(object ? Json::object() : Json::array(), expected_word<T>()));
  }
}

// Streams body through the parser, handing each event to the open frames; `root` receives the
// first event. Answers the failure text, or nothing when the whole body was read.
std::optional<std::string> stream_reply(std::string_view body, const std::function<Step(Event&)>& root);

}  // namespace reply_detail

// Reads one reply body into T (a record, a list, a plain value or Json).
template <class T>
Result<T> read_reply(std::string_view body) {
  T out{};
  auto error = reply_detail::stream_reply(body,
                                          [&](reply_detail::Event& e) { return reply_detail::begin_value(out, e); });
  if (error) return fail(*error);
  return out;
}

}  // namespace dorvane
