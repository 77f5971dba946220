/*
 * Runs a reply body through nlohmann's streaming parser and turns each callback into an Event for
 * the frame that is reading the innermost open value. Frames sit on a stack: the Step a frame
 * returns pushes a child, pops the frame or ends the parse, and while the stack is empty events go
 * to the root function instead. The iterators feeding the parser and the handler share one pointer
 * to the furthest byte read, from which failures found by frames get their position.
 */
#include "records/reply_reader.h"

#include <algorithm>
#include <iterator>

namespace dorvane::reply_detail {

// The event that opened the skipped value went to the parent, so the depth starts at 1 here. For a
// skipped `{"a":[1]}` it goes 1, 2 at `[`, 1 at `]` and 0 at `}`, which finishes the frame.
Step SkipFrame::on_event(Event& e) {
  if (e.begins())
    ++depth_;
  else if (e.kind == Event::Kind::EndObject || e.kind == Event::Kind::EndArray) {
    if (--depth_ == 0) return finished();
  }
  return {};
}

// open_ holds the path from the slot to the innermost open container; the slot must outlive the
// frame, as it is filled in place.
JsonFrame::JsonFrame(Json& slot, bool object) {
  slot = object ? Json::object() : Json::array();
  open_.push_back(&slot);
}

Step JsonFrame::on_event(Event& e) {
  switch (e.kind) {
    case Event::Kind::Key:
      key_ = std::move(e.key);
      return {};
    case Event::Kind::EndObject:
    case Event::Kind::EndArray:
      open_.pop_back();
      return open_.empty() ? finished() : Step{};
    default:
      break;
  }
  // A compound value is stored empty first and filled in place by the events that follow. For
  // `{"a":[1]}` the `[` puts an empty array under "a" and opens it, so the 1 is then appended to
  // that array.
  Json value = e.kind == Event::Kind::Scalar        ? std::move(e.scalar)
               : e.kind == Event::Kind::BeginObject ? Json::object()
                                                    : Json::array();
  Json& container = *open_.back();
  Json* placed;
  if (container.is_object()) {
    placed = &(container[key_] = std::move(value));
  } else {
    container.push_back(std::move(value));
    placed = &container.back();
  }
  // Only the innermost open container grows, so the pointers to its ancestors stay valid.
  if (e.begins()) open_.push_back(placed);
  return {};
}

namespace {

// Remembers how far the parser has read, for the position of a failure found by a frame.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* at, const char** furthest) : at_(at), furthest_(furthest) {}
  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    // Copies of the iterator write to the same place, so the position survives however the parser
    // copies or moves its iterators.
    ++at_;
    *furthest_ = at_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }
  bool operator!=(const CountingIterator& other) const { return at_ != other.at_; }

 private:
  const char* at_;
  const char** furthest_;
};

// " at line {} column {}" for the first `read` bytes of the body.
std::string position_suffix(std::string_view body, std::size_t read) {
  // At the end of the input the parser's count can be one past the body, as it counts the end as a
  // read.
  read = std::min(read, body.size());
  std::string_view done = body.substr(0, read);
  std::size_t line = 1 + static_cast<std::size_t>(std::count(done.begin(), done.end(), '\n'));
  std::size_t line_start = done.rfind('\n');
  std::size_t column = line_start == std::string_view::npos ? read : read - line_start - 1;
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// The parser's own message without its "[json.exception.…] parse error at …: " preamble.
std::string parser_message(const std::string& what) {
  std::string text = without_echoed_input(what);
  if (!text.empty() && text[0] == '[') {
    auto close = text.find("] ");
    if (close != std::string::npos) text.erase(0, close + 2);
  }
  // The bracketed tag must be gone by now, since this matches only at the start of the text.
  if (text.rfind("parse error", 0) == 0) {
    auto colon = text.find(": ");
    if (colon != std::string::npos) text.erase(0, colon + 2);
  }
  return text;
}

class Handler : public nlohmann::json_sax<Json> {
 public:
  Handler(std::string_view body, const std::function<Step(Event&)>& root, const char** furthest)
      : body_(body), root_(root), furthest_(furthest) {}

  bool null() override { return scalar(Json(nullptr)); }
  bool boolean(bool value) override { return scalar(Json(value)); }
  bool number_integer(number_integer_t value) override { return number(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return number(Json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return number(Json(value)); }
  bool string(string_t& value) override { return scalar(Json(std::move(value))); }
  bool binary(binary_t&) override { return fail_here("binary values are not JSON"); }

  bool start_object(std::size_t) override { return open(Event::Kind::BeginObject); }
  bool end_object() override { return close(Event::Kind::EndObject); }
  bool start_array(std::size_t) override { return open(Event::Kind::BeginArray); }
  bool end_array() override { return close(Event::Kind::EndArray); }
  bool key(string_t& value) override {
    Event e{Event::Kind::Key, {}, std::move(value)};
    return deliver(e);
  }

  // Called for failures the parser finds itself. When a callback returns false the parser stops
  // without coming here, so the error set by fail_here stays.
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
    // Once the value is complete, the only thing the parser can still object to is what follows it.
    std::string message = done_ ? "trailing characters" : parser_message(ex.what());
    error_ = message + position_suffix(body_, position);
    return false;
  }

  const std::optional<std::string>& error() const { return error_; }

 private:
  bool scalar(Json value) {
    Event e{Event::Kind::Scalar, std::move(value), {}};
    return deliver(e);
  }
  // The parser learns that a number has ended by reading the byte after it; a failure is placed
  // at the number's last byte all the same.
  bool number(Json value) {
    const char* at = *furthest_;
    // In `[12,` the comma has been read when 12 is delivered, so a failure is placed at column 3,
    // not 4. A number that ends the body has no such byte and needs no step back.
    if (at > body_.data() && std::string_view("0123456789+-.eE").find(at[-1]) == std::string_view::npos) {
      *furthest_ = at - 1;
      bool ok = scalar(std::move(value));
      *furthest_ = at;
      return ok;
    }
    return scalar(std::move(value));
  }
  bool open(Event::Kind kind) {
    // Checked before a frame sees the event, so skipped values count towards the limit too;
    // exactly kMaxJsonDepth open containers still pass.
    if (++depth_ > kMaxJsonDepth) return fail_here("recursion limit exceeded");
    Event e{kind, {}, {}};
    return deliver(e);
  }
  bool close(Event::Kind kind) {
    --depth_;
    Event e{kind, {}, {}};
    return deliver(e);
  }
  bool fail_here(const std::string& message) {
    error_ = message + position_suffix(body_, static_cast<std::size_t>(*furthest_ - body_.data()));
    return false;
  }

  // Returning false makes the parser stop, so no frame gets another event after a failure.
  bool deliver(Event& e) {
    Step step = frames_.empty() ? root_(e) : frames_.back()->on_event(e);
    switch (step.kind) {
      case Step::Kind::Fail:
        return fail_here(step.error);
      case Step::Kind::Enter:
        frames_.push_back(std::move(step.child));
        // A value has just begun, so this must not reach the done_ check below.
        return true;
      case Step::Kind::Finished:
        // Destroys the frame whose value ended. Its parent is not told; it simply receives the
        // next event.
        frames_.pop_back();
        break;
      case Step::Kind::Continue:
        break;
    }
    // Reached with no open frame after a lone scalar at the root or the end of the outermost
    // compound value.
    if (frames_.empty()) done_ = true;
    return true;
  }

  std::string_view body_;
  // Held by reference, so the function passed in must outlive the handler.
  const std::function<Step(Event&)>& root_;
  const char** furthest_;
  std::vector<std::unique_ptr<Frame>> frames_;
  int depth_ = 0;
  bool done_ = false;
  std::optional<std::string> error_;
};

}  // namespace

// On failure the root's target may already be partly filled, so the caller must discard it.
std::optional<std::string> stream_reply(std::string_view body, const std::function<Step(Event&)>& root) {
  const char* furthest = body.data();
  Handler handler(body, root, &furthest);
  CountingIterator first(body.data(), &furthest);
  CountingIterator last(body.data() + body.size(), &furthest);
  // Strict parsing makes the parser read on to the end of the body, which is how text after the
  // value comes to be reported.
  bool ok = Json::sax_parse(first, last, &handler, nlohmann::json::input_format_t::json, /*strict=*/true);
  if (!ok && !handler.error()) return "reply could not be read";
  return handler.error();
}

}  // namespace dorvane::reply_detail
