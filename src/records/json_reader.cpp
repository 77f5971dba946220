#include "records/json_reader.h"

#include "records/json_text.h"

namespace dorvane {

namespace {

struct TooDeep {};

}  // namespace

Result<Json> parse_json(std::string_view text) {
  // The same nesting limit as the reader of outside replies: nothing deeper ever reaches the
  // readers or the writer, whose walks over a generic value are recursive.
  auto limit_depth = [](int depth, Json::parse_event_t event, Json&) {
    bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    if (opens && depth >= kMaxJsonDepth) throw TooDeep{};
    return true;
  };
  try {
    return Json::parse(text.begin(), text.end(), limit_depth);
  } catch (const TooDeep&) {
    return fail("recursion limit exceeded");
  } catch (const Json::exception& e) {
    return fail(without_echoed_input(e.what()));
  }
}

std::string without_echoed_input(std::string message) {
  // The parser's syntax errors quote the bytes it last read ("; last read: '…'"), which may be
  // anything the sender wrote, invalid UTF-8 included; the rest of the message says enough. The
  // quoted bytes may hold anything, "; expected" too, so the end is read from the parser's own
  // words: nothing, or "; expected " and one of its token names.
  static constexpr std::string_view kEcho = "; last read: '";
  static constexpr std::string_view kTokens[] = {"<uninitialized>",
                                                 "true literal",
                                                 "false literal",
                                                 "null literal",
                                                 "string literal",
                                                 "number literal",
                                                 "'['",
                                                 "'{'",
                                                 "']'",
                                                 "'}'",
                                                 "':'",
                                                 "','",
                                                 "<parse error>",
                                                 "end of input",
                                                 "'[', '{', or a literal",
                                                 "unknown token"};
  auto echo = message.find(kEcho);
  if (echo == std::string::npos) return message;
  std::string tail;
  for (std::string_view token : kTokens) {
    std::string expected = "; expected " + std::string(token);
    if (message.size() >= echo + kEcho.size() + expected.size() &&
        message.compare(message.size() - expected.size(), expected.size(), expected) == 0) {
      tail = std::move(expected);
      break;
    }
  }
  message.erase(echo);
  return message + tail;
}

std::string describe_value(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + format_real(v.get<double>()) + "`";
    case Json::value_t::string:
      return "string " + quote_for_message(v.get_ref<const std::string&>());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "bytes";
  }
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + describe_value(value) + ", expected " + std::string(expected);
}

std::string invalid_value(const Json& value, std::string_view expected) {
  return "invalid value: " + describe_value(value) + ", expected " + std::string(expected);
}

}  // namespace dorvane
