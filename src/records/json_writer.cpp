/*
 * Appends a generic Json value to a string as compact text by a recursive walk, and tests whether
 * a given text already has that form. The test goes over the text twice: first character by
 * character for white space between tokens, then by a recursive descent that gives up at the first
 * departure. A false answer need not mean invalid JSON.
 */
#include "records/json_writer.h"

#include "records/plain_json_scan.h"

namespace dorvane {

namespace {

constexpr int kWrittenFormDepth = 16;

bool written_value(PlainJsonScan& scan, int depth) {
  switch (scan.next()) {
    case '"': {
      std::string_view text;
      return scan.text(text, PlainText::Utf8);
    }
    case '{': {
      // Depth counts the enclosing containers: the outermost is at 0, the sixteenth at 15 still
      // passes, and a scalar inside that one is read at 16.
      if (depth == kWrittenFormDepth) return false;
      std::string_view previous;
      // An empty first key would fail the order test, as previous starts out empty too; the flag
      // lets it through.
      bool first = true;
      return scan.object(PlainText::Utf8, [&](std::string_view key) {
        // The writer's objects are maps: one of each key, in ascending byte order.
        if (!first && !(previous < key)) return false;
        first = false;
        previous = key;
        return written_value(scan, depth + 1);
      });
    }
    case '[':
      if (depth == kWrittenFormDepth) return false;
      return scan.list('[', ']', [&] { return written_value(scan, depth + 1); });
    case 't':
      return scan.literal("true");
    case 'f':
      return scan.literal("false");
    case 'n':
      return scan.literal("null");
    default: {
      PlainInteger integer;
      // "-0" is refused because it reads back as the integer 0, which is written "0".
      return scan.integer(integer, 18, 18) && !(integer.negative && integer.magnitude == 0);
    }
  }
}

}  // namespace

bool is_written_form(std::string_view text) {
  // The scan passes over white space between tokens, which writing would drop. Outside texts,
  // which hold no escaped quote in this form, there may be none.
  bool in_text = false;
  for (char c : text) {
    if (c == '"')
      in_text = !in_text;
    else if (!in_text && (c == ' ' || c == '\n' || c == '\r' || c == '\t'))
      return false;
  }
  PlainJsonScan scan(text);
  // One value must take up the whole text, so "[][]" fails here.
  return written_value(scan, 0) && scan.at_end();
}

void write_json(std::string& out, const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      out += "null";
      break;
    case Json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      break;
    case Json::value_t::number_unsigned:
      // Kept apart from the signed case: 18446744073709551615 taken as int64_t would come out as
      // -1.
      out += std::to_string(v.get<uint64_t>());
      break;
    case Json::value_t::number_integer:
      out += std::to_string(v.get<int64_t>());
      break;
    case Json::value_t::number_float:
      write_json(out, v.get<double>());
      break;
    case Json::value_t::string:
      append_json_string(out, v.get_ref<const std::string&>());
      break;
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& e : v) {
        if (!first) out.push_back(',');
        first = false;
        write_json(out, e);
      }
      out.push_back(']');
      break;
    }
    case Json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out.push_back(',');
        first = false;
        append_json_string(out, it.key());
        out.push_back(':');
        write_json(out, it.value());
      }
      out.push_back('}');
      break;
    }
    // Binary and discarded values have no JSON form, so null keeps the text around them well
    // formed.
    default:
      out += "null";
      break;
  }
}

}  // namespace dorvane
