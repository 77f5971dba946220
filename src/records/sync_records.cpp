#include "records/sync_records.h"

#include <iterator>
#include <set>

#include "records/json_reader.h"
#include "records/json_writer.h"

namespace dorvane {

namespace {

constexpr std::size_t kMaxDepth = 128;

// Counts the bytes the parser has taken, so errors found while reading can say where.
struct CountingIterator {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* at = nullptr;
  std::size_t* taken = nullptr;

  reference operator*() const { return *at; }
  CountingIterator& operator++() {
    ++at;
    ++*taken;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at == other.at; }
};

struct ReadFailure {
  std::string message;
  std::size_t offset = 0;  // bytes read when reading stopped
};

// Builds the document like the library's own DOM reader, and adds what the outside-text rules
// need on top: the duplicate check on the record's keys, the nesting limit, and the difference
// between a syntax error and trailing characters after a complete value.
class StrictReader : public nlohmann::json_sax<Json> {
 public:
  StrictReader(Json& root, const std::vector<std::string_view>& record_keys, const std::size_t& taken)
      : dom_(root, false), record_keys_(record_keys), taken_(taken) {}

  bool null() override { return scalar() && dom_.null(); }
  bool boolean(bool v) override { return scalar() && dom_.boolean(v); }
  bool number_integer(number_integer_t v) override { return scalar() && dom_.number_integer(v); }
  bool number_unsigned(number_unsigned_t v) override { return scalar() && dom_.number_unsigned(v); }
  bool number_float(number_float_t v, const string_t& s) override { return scalar() && dom_.number_float(v, s); }
  bool string(string_t& v) override { return scalar() && dom_.string(v); }
  bool binary(binary_t& v) override { return scalar() && dom_.binary(v); }

  bool start_object(std::size_t n) override {
    if (!enter()) return false;
    if (depth_ == 1) top_is_object_ = true;
    return dom_.start_object(n);
  }
  bool key(string_t& k) override {
    if (depth_ == 1 && top_is_object_ && is_record_key(k) && !seen_.insert(k).second)
      return stop("duplicate field `" + k + "`");
    return dom_.key(k);
  }
  bool end_object() override {
    leave();
    return dom_.end_object();
  }
  bool start_array(std::size_t n) override { return enter() && dom_.start_array(n); }
  bool end_array() override {
    leave();
    return dom_.end_array();
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
    if (complete_) {
      failure_ = ReadFailure{"trailing characters", position};
    } else {
      // The library's text without its "[json.exception…] parse error at line, column:" head; the
      // position is added the same way for every error.
      std::string what = ex.what();
      auto head = what.find("column ");
      if (head != std::string::npos) head = what.find(": ", head);
      // Nor the bytes it last read: they are the sender's, and may be anything (invalid UTF-8).
      failure_ = ReadFailure{without_echoed_input(head == std::string::npos ? what : what.substr(head + 2)), position};
    }
    return false;
  }

  const std::optional<ReadFailure>& failure() const { return failure_; }
  std::size_t value_end() const { return value_end_; }

 private:
  bool scalar() {
    if (depth_ == 0) finish();
    return true;
  }
  bool enter() {
    if (++depth_ > kMaxDepth) return stop("recursion limit exceeded");
    return true;
  }
  void leave() {
    if (--depth_ == 0) finish();
  }
  void finish() {
    complete_ = true;
    value_end_ = taken_;
  }
  bool stop(std::string message) {
    failure_ = ReadFailure{std::move(message), taken_};
    return false;
  }
  bool is_record_key(const std::string& k) const {
    for (auto key : record_keys_)
      if (key == k) return true;
    return false;
  }

  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  const std::vector<std::string_view>& record_keys_;
  const std::size_t& taken_;
  std::size_t depth_ = 0;
  bool top_is_object_ = false;
  bool complete_ = false;
  std::size_t value_end_ = 0;
  std::set<std::string> seen_;
  std::optional<ReadFailure> failure_;
};

std::string with_position(std::string_view text, const ReadFailure& failure) {
  std::size_t offset = std::min(failure.offset, text.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return failure.message + " at line " + std::to_string(line) + " column " + std::to_string(offset - line_start);
}

template <class T>
std::vector<std::string_view> record_keys() {
  std::vector<std::string_view> keys;
  if constexpr (is_record_v<T>) {
    for_each_field<T>([&](const auto& desc) {
      keys.push_back(desc.key);
      return true;
    });
  }
  return keys;
}

template <class T>
Result<T> read_outside(std::string_view text) {
  static const std::vector<std::string_view> keys = record_keys<T>();
  Json root;
  std::size_t taken = 0;
  StrictReader reader(root, keys, taken);
  CountingIterator first{text.data(), &taken};
  CountingIterator last{text.data() + text.size(), &taken};
  bool ok = Json::sax_parse(first, last, &reader, Json::input_format_t::json, true);
  if (!ok || reader.failure()) {
    ReadFailure failure = reader.failure().value_or(ReadFailure{"invalid JSON", taken});
    return fail(with_position(text, failure));
  }
  T out{};
  if (auto e = read_json(root, out)) return fail(with_position(text, ReadFailure{*e, reader.value_end()}));
  return out;
}

}  // namespace

Result<std::string> sync_op_to_json(const SyncOp& op) {
  try {
    return to_json_text(op);
  } catch (const std::exception& e) {
    return fail(std::string("JSON encode: ") + e.what());
  }
}

Result<SyncOp> parse_sync_op(std::string_view text) { return read_outside<SyncOp>(text); }

Result<std::vector<std::string>> parse_string_list(std::string_view text) {
  return read_outside<std::vector<std::string>>(text);
}

}  // namespace dorvane
