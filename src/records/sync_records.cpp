#include "records/sync_records.h"

#include <array>
#include <limits>
#include <utility>

#include "records/json_writer.h"
#include "records/plain_json_scan.h"
#include "records/reply_reader.h"

namespace dorvane {

Result<std::string> sync_op_to_json(const SyncOp& op) {
  try {
    return to_json_text(op);
  } catch (const std::exception& e) {
    return fail(std::string("JSON encode: ") + e.what());
  }
}

namespace {

// SyncOp as it is written, field for field, with field_values already text.
struct SyncOpWrittenValues {
  std::string entity_type;
  std::string entity_id;
  std::string op_type;
  std::optional<std::vector<std::string>> changed_fields;
  std::optional<WrittenJson> field_values;
  std::string timestamp;
  std::optional<std::string> origin_device_id;
  int64_t sequence_id = 0;
};

}  // namespace

DORVANE_RECORD(SyncOpWrittenValues, entity_type, entity_id, op_type, changed_fields, field_values, timestamp,
               origin_device_id, sequence_id);

Result<std::string> sync_op_to_json(SyncOp&& op, WrittenJson field_values) {
  static_assert(field_count<SyncOpWrittenValues>() == field_count<SyncOp>());
  SyncOpWrittenValues written{std::move(op.entity_type),
                              std::move(op.entity_id),
                              std::move(op.op_type),
                              std::move(op.changed_fields),
                              field_values,
                              std::move(op.timestamp),
                              std::move(op.origin_device_id),
                              op.sequence_id};
  try {
    return to_json_text(written);
  } catch (const std::exception& e) {
    return fail(std::string("JSON encode: ") + e.what());
  }
}

namespace {

// Reads the usual shape of an operation straight into the record: one object whose fields have
// their own kinds. It gives up (answers false) on anything else, the record's array form, a field
// given twice, a value of another kind, a missing field, nesting past kMaxJsonDepth or a syntax
// error, and the strict reader then answers, failure texts included. What it does accept it
// reads as the strict reader would: the same parser, unknown keys skipped, a null optional field
// absent, a generic value kept as written with a repeated key keeping its last value.
class QuickSyncOpReader {
 public:
  explicit QuickSyncOpReader(SyncOp& op) : op_(op) {}

  bool null() {
    if (mode_ == Mode::Values) return place(Json(nullptr));
    if (mode_ == Mode::Skip) return true;
    if (mode_ != Mode::Top || depth_ != 1) return false;
    // A null optional field is absent, as it already is.
    return field_ == Field::ChangedFields || field_ == Field::FieldValues || field_ == Field::OriginDeviceId ||
           field_ == Field::Unknown;
  }
  bool boolean(bool value) { return scalar(Json(value)); }
  bool number_integer(Json::number_integer_t value) {
    if (mode_ == Mode::Top && depth_ == 1 && field_ == Field::SequenceId) {
      op_.sequence_id = value;
      return true;
    }
    return scalar(Json(value));
  }
  bool number_unsigned(Json::number_unsigned_t value) {
    if (mode_ == Mode::Top && depth_ == 1 && field_ == Field::SequenceId) {
      if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
      op_.sequence_id = static_cast<int64_t>(value);
      return true;
    }
    return scalar(Json(value));
  }
  bool number_float(Json::number_float_t value, const Json::string_t&) { return scalar(Json(value)); }
  bool string(Json::string_t& value) {
    switch (mode_) {
      case Mode::Values:
        return place(Json(std::move(value)));
      case Mode::Skip:
        return true;
      case Mode::List:
        op_.changed_fields->push_back(std::move(value));
        return true;
      case Mode::Top:
        break;
    }
    if (depth_ != 1) return false;
    switch (field_) {
      case Field::EntityType:
        op_.entity_type = std::move(value);
        return true;
      case Field::EntityId:
        op_.entity_id = std::move(value);
        return true;
      case Field::OpType:
        op_.op_type = std::move(value);
        return true;
      case Field::Timestamp:
        op_.timestamp = std::move(value);
        return true;
      case Field::OriginDeviceId:
        op_.origin_device_id = std::move(value);
        return true;
      case Field::FieldValues:
        op_.field_values = Json(std::move(value));
        return true;
      case Field::Unknown:
        return true;
      default:
        return false;
    }
  }
  bool binary(Json::binary_t&) { return false; }

  bool start_object(std::size_t) { return open(/*object=*/true); }
  bool start_array(std::size_t) { return open(/*object=*/false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(Json::string_t& value) {
    if (mode_ == Mode::Values) {
      key_ = std::move(value);
      return true;
    }
    if (mode_ != Mode::Top) return mode_ == Mode::Skip;
    field_ = field_of(value);
    if (field_ == Field::Unknown) return true;
    auto index = static_cast<std::size_t>(field_);
    if (seen_[index]) return false;
    seen_[index] = true;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  // The whole object was read and every field the record needs was in it.
  bool complete() const {
    return done_ && seen_[static_cast<std::size_t>(Field::EntityType)] &&
           seen_[static_cast<std::size_t>(Field::EntityId)] && seen_[static_cast<std::size_t>(Field::OpType)] &&
           seen_[static_cast<std::size_t>(Field::Timestamp)] && seen_[static_cast<std::size_t>(Field::SequenceId)];
  }

 private:
  // In the record's declaration order.
  enum class Field {
    EntityType,
    EntityId,
    OpType,
    ChangedFields,
    FieldValues,
    Timestamp,
    OriginDeviceId,
    SequenceId,
    Unknown,
  };
  // What the value being read at depth_ belongs to.
  enum class Mode {
    Top,     // the operation's own members (depth 1), or nothing yet (depth 0)
    List,    // the changed_fields array
    Values,  // the field_values value
    Skip,    // the value of a key the record does not list
  };

  static Field field_of(std::string_view key) {
    static constexpr std::array<std::pair<std::string_view, Field>, 8> kKeys{{
        {"entity_type", Field::EntityType},
        {"entity_id", Field::EntityId},
        {"op_type", Field::OpType},
        {"changed_fields", Field::ChangedFields},
        {"field_values", Field::FieldValues},
        {"timestamp", Field::Timestamp},
        {"origin_device_id", Field::OriginDeviceId},
        {"sequence_id", Field::SequenceId},
    }};
    for (const auto& [name, field] : kKeys)
      if (key == name) return field;
    return Field::Unknown;
  }

  // A scalar other than a text or the sequence number.
  bool scalar(Json value) {
    if (mode_ == Mode::Values) return place(std::move(value));
    if (mode_ == Mode::Skip) return true;
    if (mode_ != Mode::Top || depth_ != 1) return false;
    if (field_ == Field::FieldValues) {
      op_.field_values = std::move(value);
      return true;
    }
    return field_ == Field::Unknown;
  }

  // Adds a value to the innermost open container of field_values.
  bool place(Json value) {
    Json& container = *open_.back();
    if (container.is_object())
      last_ = &(container[key_] = std::move(value));
    else {
      container.push_back(std::move(value));
      last_ = &container.back();
    }
    return true;
  }

  bool open(bool object) {
    if (++depth_ > kMaxJsonDepth) return false;
    switch (mode_) {
      case Mode::Values:
        place(object ? Json::object() : Json::array());
        // Only the innermost open container grows, so the pointers to its ancestors stay valid.
        open_.push_back(last_);
        return true;
      case Mode::Skip:
        return true;
      case Mode::List:
        return false;
      case Mode::Top:
        break;
    }
    if (depth_ == 1) return object;
    if (depth_ != 2) return false;
    switch (field_) {
      case Field::FieldValues:
        op_.field_values = object ? Json::object() : Json::array();
        open_.push_back(&*op_.field_values);
        mode_ = Mode::Values;
        return true;
      case Field::ChangedFields:
        if (object) return false;
        op_.changed_fields.emplace();
        mode_ = Mode::List;
        return true;
      case Field::Unknown:
        mode_ = Mode::Skip;
        return true;
      default:
        return false;
    }
  }

  bool close() {
    --depth_;
    switch (mode_) {
      case Mode::Values:
        open_.pop_back();
        if (open_.empty()) mode_ = Mode::Top;
        return true;
      case Mode::Skip:
      case Mode::List:
        if (depth_ == 1) mode_ = Mode::Top;
        return true;
      case Mode::Top:
        break;
    }
    if (depth_ == 0) done_ = true;
    return true;
  }

  SyncOp& op_;
  int depth_ = 0;
  Mode mode_ = Mode::Top;
  Field field_ = Field::Unknown;
  std::array<bool, 8> seen_{};
  std::vector<Json*> open_;
  Json* last_ = nullptr;
  std::string key_;
  bool done_ = false;
};

// Hands the events of one JSON text to a reader as nlohmann's parser would, for the narrow
// grammar operations are written in: texts without escapes (valid UTF-8 otherwise, by the
// parser's own rules), integers that fit 64 bits by their length, no fraction or exponent.
// Anything else, and anything that is no JSON, stops it (false); the caller then reads the text
// the strict way.
class QuickScanner {
 public:
  QuickScanner(std::string_view text, QuickSyncOpReader& reader) : scan_(text), reader_(reader) {}

  bool run() { return value(0) && scan_.at_end(); }

 private:
  bool value(int depth) {
    switch (scan_.next()) {
      case '{':
        return object(depth + 1);
      case '[':
        return array(depth + 1);
      case '"': {
        std::string_view text;
        if (!scan_.text(text, PlainText::Utf8)) return false;
        std::string out(text);
        return reader_.string(out);
      }
      case 't':
        return scan_.literal("true") && reader_.boolean(true);
      case 'f':
        return scan_.literal("false") && reader_.boolean(false);
      case 'n':
        return scan_.literal("null") && reader_.null();
      default:
        return number();
    }
  }

  // The reader refuses a depth past kMaxJsonDepth too; stopping here keeps the recursion bounded.
  bool object(int depth) {
    return depth <= kMaxJsonDepth && reader_.start_object(static_cast<std::size_t>(-1)) &&
           scan_.object(PlainText::Utf8,
                        [&](std::string_view name) {
                          std::string key(name);
                          return reader_.key(key) && value(depth);
                        }) &&
           reader_.end_object();
  }

  bool array(int depth) {
    return depth <= kMaxJsonDepth && reader_.start_array(static_cast<std::size_t>(-1)) &&
           scan_.list('[', ']', [&] { return value(depth); }) && reader_.end_array();
  }

  // At most 19 digits, 18 when negative: what no 64-bit integer overflows.
  bool number() {
    PlainInteger n;
    if (!scan_.integer(n, 19, 18)) return false;
    if (n.negative) return reader_.number_integer(-static_cast<int64_t>(n.magnitude));
    return reader_.number_unsigned(n.magnitude);
  }

  PlainJsonScan scan_;
  QuickSyncOpReader& reader_;
};

}  // namespace

std::optional<SyncOp> read_sync_op_quickly(std::string_view text) {
  SyncOp op;
  QuickSyncOpReader reader(op);
  if (!QuickScanner(text, reader).run() || !reader.complete()) return std::nullopt;
  return op;
}

Result<SyncOp> parse_sync_op_strictly(std::string_view text) { return read_reply<SyncOp>(text); }

// One reader for all text from outside: the relay's replies and the operations they carry. The
// usual shape is read without the strict reader's frames; whatever the quick reading is not sure
// of, the strict reader reads, so both always answer alike.
Result<SyncOp> parse_sync_op(std::string_view text) {
  if (auto op = read_sync_op_quickly(text)) return std::move(*op);
  return parse_sync_op_strictly(text);
}

Result<std::vector<std::string>> parse_string_list(std::string_view text) {
  return read_reply<std::vector<std::string>>(text);
}

}  // namespace dorvane
