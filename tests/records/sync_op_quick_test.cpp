// The quick reading of a pulled operation against the strict reader it stands in for: for every
// text parse_sync_op answers what the strict reader answers, the same record or the same error.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "records/json_reader.h"
#include "records/sync_records.h"

namespace dorvane {
namespace {

// Equal values of the same kinds all the way down (an unsigned 1 and a signed 1 compare equal).
bool same_json(const Json& a, const Json& b) {
  // The kind goes first because the library's own == treats an unsigned 1 and a signed 1 as equal,
  // and a reader that stored a number under the other kind would otherwise go unnoticed.
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    // The equal sizes checked above keep j from running past its end. Members are paired by
    // position, so two objects with the same members in a different order count as different.
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
      if (i.key() != j.key() || !same_json(i.value(), j.value())) return false;
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same_json(a[i], b[i])) return false;
    return true;
  }
  // What is left has no parts: texts, numbers, booleans and null. For two floating point numbers
  // == does not see the sign of a zero, so -0.0 and 0.0 pass as the same here.
  return a == b;
}

// Makes a text fit for a failure message: printable ASCII stays as it is and each other byte
// becomes \x and two hex digits, so damaged UTF-8, control characters and NUL show up. Byte 0xe9
// gives \xe9: 0xe9 >> 4 is 14, the digit e, and 0xe9 & 15 is 9.
std::string printable(const std::string& text) {
  std::string out;
  // The loop variable has to be unsigned: where char is signed, bytes from 0x80 up would be
  // negative, and c >> 4 would index in front of the hex table.
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      static const char* hex = "0123456789abcdef";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  // The limit counts characters after escaping, so a cut can fall inside an escape. The deeply
  // nested texts are the ones that need it.
  return out.size() > 300 ? out.substr(0, 300) + "..." : out;
}

// Holds one text against three readers. parse_sync_op must match the strict reader in record or
// error. The quick reader may decline a text that the strict one accepts, but it must not give a
// record where the strict one refuses, nor a different record.
void expect_same_answer(const std::string& text) {
  auto now = parse_sync_op(text);
  auto old = parse_sync_op_strictly(text);
  auto quick = read_sync_op_quickly(text);
  // A fatal failure returns from this helper alone, so the caller's loop goes on with its next
  // text. It has to be fatal: the lines below take the record or the error of both results on the
  // strength of this agreement.
  ASSERT_EQ(static_cast<bool>(now), static_cast<bool>(old))
      << printable(text) << " gave " << (now ? "a record" : now.error()) << ", strictly "
      << (old ? "a record" : old.error());
  // Both have refused by now. The error texts must be identical, position included, and the quick
  // reader must have given no record.
  if (!old) {
    EXPECT_EQ(now.error(), old.error()) << printable(text);
    EXPECT_FALSE(quick) << printable(text);
    return;
  }
  EXPECT_EQ(*now, *old) << printable(text);
  EXPECT_EQ(now->field_values.has_value(), old->field_values.has_value()) << printable(text);
  // The check above does not stop the function, so both values are tested again before they are
  // dereferenced. same_json then adds what == on the records leaves open, the kind of each number.
  if (now->field_values && old->field_values) {
    EXPECT_TRUE(same_json(*now->field_values, *old->field_values)) << printable(text);
  }
  // Declining is no failure here. That the quick reader does take ordinary texts is asserted
  // separately, in the typical operations and in the long texts with a wide character.
  if (quick) {
    EXPECT_EQ(*quick, *old) << printable(text);
    if (quick->field_values && old->field_values) {
      EXPECT_TRUE(same_json(*quick->field_values, *old->field_values)) << printable(text);
    }
  }
}

// The order matters: the test of damaged texts picks the first, the one at index 3 and the last.
// The loop fills indexes 0 to 2, so the UPDATE that follows is index 3. An operation added in
// front of it or at the end changes what that test damages.
std::vector<SyncOp> typical_ops() {
  std::vector<SyncOp> ops;
  for (int i = 0; i < 3; ++i) {
    std::string id = "c-" + std::to_string(i);
    ops.push_back({"contact", id, "INSERT", std::nullopt,
                   Json{{"first_name", "First"}, {"id", id}, {"last_name", "Last " + std::to_string(i)}},
                   "2024-01-02 03:04:05", std::nullopt, i + 1});
  }
  // Sets each field of the record, and its values mix signs, a boolean, null, an array and nested
  // containers with an empty object inside.
  ops.push_back({"contact", "c-9", "UPDATE", std::vector<std::string>{"first_name", "updated_at"},
                 Json{{"first_name", "Ada"},
                      {"n", 12},
                      {"neg", -4},
                      {"flag", true},
                      {"none", nullptr},
                      {"tags", Json::array({"a", "b"})},
                      {"nested", {{"x", Json::array({1, 2, Json::object()})}}}},
                 "2024-01-02 03:04:05", std::string("dev-a"), 42});
  // An empty list of changed fields is not the same as none: it must come back as a list with no
  // entries, beside a negative sequence number.
  ops.push_back({"task", "t", "DELETE", std::vector<std::string>{}, std::nullopt, "2024-01-01 00:00:00",
                 std::string("dev-b"), -3});
  // The largest int64, 9223372036854775807, has 19 digits. The quick reader has to take it too,
  // not leave it to the strict one.
  ops.push_back(
      {"note", "n", "INSERT", std::nullopt, Json::array(), "t", std::nullopt, std::numeric_limits<int64_t>::max()});
  ops.push_back({"note", "n", "INSERT", std::nullopt, Json::object(), "t", std::nullopt, -123456789012345678});
  // The title has characters of two, three and four bytes in UTF-8.
  ops.push_back({"deal", "d", "UPDATE", std::nullopt, Json{{"title", "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"}}, "t",
                 std::nullopt, 0});
  return ops;
}

TEST(SyncOpQuickReading, TypicalOperationsTakeTheQuickPath) {
  for (const SyncOp& op : typical_ops()) {
    auto text = sync_op_to_json(op);
    ASSERT_TRUE(text);
    auto quick = read_sync_op_quickly(*text);
    // Without this demand a quick reader that declined each text would still pass
    // expect_same_answer.
    ASSERT_TRUE(quick) << *text;
    // This has to be the plain ==, not same_json: the 12 built from a C++ int is a signed number,
    // while the library's parser stores a 12 read from text as unsigned.
    EXPECT_EQ(*quick, op) << *text;
    expect_same_answer(*text);
  }
}

TEST(SyncOpQuickReading, AnswersAsTheStrictReaderForEveryForm) {
  // Leaves out sequence_id so that the number cases can give their own; base adds a valid 7 for
  // the others.
  const std::string head = R"("entity_type":"note","entity_id":"n","op_type":"INSERT","timestamp":"t")";
  const std::string base = head + R"(,"sequence_id":7)";
  // The members start with their own comma and follow the complete base: ,"field_values":5 gives a
  // valid object with one member more. Naming a key of base again therefore makes a duplicate.
  auto op = [&](const std::string& members) { return "{" + base + members + "}"; };
  // No entry says whether it is valid, as the strict reader decides, so a new form needs just its
  // text. The long numbers sit around the ends of int64 and uint64: 9999999999999999999 has 19
  // digits like the int64 maximum 9223372036854775807 but exceeds it, and 18446744073709551616 is
  // one more than uint64 holds.
  std::vector<std::string> texts = {
      // Shapes and white space.
      op(""),
      " \n\t\r{" + base + "} \n\t\r",
      "{ " + head + " , \"sequence_id\" : 7 , \"field_values\" : { \"a\" : [ 1 , 2 ] } }",
      R"(["note","n","MERGE",null,null,"t",null,7])",
      R"(["note","n"])",
      "{}",
      "[]",
      "",
      " ",
      "null",
      "true",
      "7",
      "\"x\"",
      op(R"(,"changed_fields":null,"field_values":null,"origin_device_id":null)"),
      op(R"(,"changed_fields":[],"field_values":{},"origin_device_id":"d")"),
      op(R"(,"field_values":[1,2])"),
      op(R"(,"field_values":5)"),
      op(R"(,"field_values":"text")"),
      op(R"(,"field_values":true)"),
      op(R"(,"field_values":false)"),
      // Escapes.
      "{" + base + R"(,"entity_id":"a\"b"})",
      R"({"entity_type":"n\u00e9","entity_id":"a\\b","op_type":"I\/","timestamp":"t\n","sequence_id":1})",
      op(R"(,"field_values":{"k\u0041":"v\t","k":"\ud83d\ude00"})"),
      op(R"(,"field_values":{"k":"\ud83d"})"),
      op(R"(,"field_v\u0061lues":{"k":1})"),
      op(R"(,"field_values":{"k":"\x"})"),
      // Keys given twice.
      op(R"(,"entity_id":"again")"),
      op(R"(,"entity_id":null,"entity_id":"x")"),
      op(R"(,"sequence_id":8)"),
      op(R"(,"field_values":null,"field_values":{})"),
      op(R"(,"changed_fields":[],"changed_fields":[])"),
      op(R"(,"workspace_id":"w","workspace_id":"v")"),
      op(R"(,"field_values":{"a":1,"a":2,"b":{"c":1,"c":[3]}})"),
      // Keys the record does not list.
      op(R"(,"workspace_id":"w","extra":{"deep":[1,2,{"x":null}]},"n":-1.5e3,"b":false)"),
      op(R"(,"extra":{"deep":[1,2,{"x":nul}]})"),
      op(R"(,"extra":[1,])"),
      op(R"(,"Entity_type":"x")"),
      // Wrong kinds.
      "{" + head + R"(,"sequence_id":"7"})",
      "{" + head + R"(,"sequence_id":7.0})",
      "{" + head + R"(,"sequence_id":true})",
      "{" + head + R"(,"sequence_id":null})",
      "{" + head + R"(,"sequence_id":{}})",
      "{" + head + R"(,"sequence_id":[7]})",
      op(R"(,"changed_fields":[1])"),
      op(R"(,"changed_fields":["a",null])"),
      op(R"(,"changed_fields":[["a"]])"),
      op(R"(,"changed_fields":{})"),
      op(R"(,"changed_fields":"a")"),
      op(R"(,"changed_fields":true)"),
      op(R"(,"origin_device_id":5)"),
      op(R"(,"origin_device_id":[])"),
      op(R"(,"origin_device_id":{})"),
      R"({"entity_type":1,"entity_id":"n","op_type":"I","timestamp":"t","sequence_id":1})",
      R"({"entity_type":null,"entity_id":"n","op_type":"I","timestamp":"t","sequence_id":1})",
      R"({"entity_type":"e","entity_id":{},"op_type":"I","timestamp":"t","sequence_id":1})",
      R"({"entity_type":"e","entity_id":"n","op_type":[],"timestamp":"t","sequence_id":1})",
      R"({"entity_type":"e","entity_id":"n","op_type":"I","timestamp":false,"sequence_id":1})",
      // Missing fields.
      R"({"entity_id":"n","op_type":"I","timestamp":"t","sequence_id":1})",
      R"({"entity_type":"e","op_type":"I","timestamp":"t","sequence_id":1})",
      R"({"entity_type":"e","entity_id":"n","timestamp":"t","sequence_id":1})",
      R"({"entity_type":"e","entity_id":"n","op_type":"I","sequence_id":1})",
      "{" + head + "}",
      // Numbers.
      "{" + head + R"(,"sequence_id":0})",
      "{" + head + R"(,"sequence_id":-0})",
      "{" + head + R"(,"sequence_id":-7})",
      "{" + head + R"(,"sequence_id":123456789012345678})",
      "{" + head + R"(,"sequence_id":-123456789012345678})",
      "{" + head + R"(,"sequence_id":1234567890123456789})",
      "{" + head + R"(,"sequence_id":9999999999999999999})",
      "{" + head + R"(,"sequence_id":10000000000000000000})",
      "{" + head + R"(,"sequence_id":-1234567890123456789})",
      "{" + head + R"(,"sequence_id":9223372036854775807})",
      "{" + head + R"(,"sequence_id":9223372036854775808})",
      "{" + head + R"(,"sequence_id":18446744073709551615})",
      "{" + head + R"(,"sequence_id":18446744073709551616})",
      "{" + head + R"(,"sequence_id":-9223372036854775808})",
      "{" + head + R"(,"sequence_id":-9223372036854775809})",
      "{" + head + R"(,"sequence_id":1e3})",
      "{" + head + R"(,"sequence_id":1E3})",
      "{" + head + R"(,"sequence_id":01})",
      "{" + head + R"(,"sequence_id":-})",
      "{" + head + R"(,"sequence_id":+1})",
      "{" + head + R"(,"sequence_id":- 7})",
      "{" + head + R"(,"sequence_id":--7})",
      "{" + head + R"(,"sequence_id":1x})",
      "{" + head + R"(,"sequence_id":.5})",
      op(R"(,"field_values":{"a":1.5,"b":-0,"c":0,"d":-12,"e":1e2,"f":-0.0,"g":123456789012345678901234})"),
      op(R"(,"field_values":{"a":1e400})"),
      op(R"(,"field_values":[18446744073709551615,18446744073709551616,-9223372036854775809])"),
      op(R"(,"field_values":[9999999999999999999,10000000000000000000,-999999999999999999,-1000000000000000000])"),
      op(R"(,"field_values":[1.])"),
      op(R"(,"field_values":[00])"),
      // Trailing characters and cut texts.
      op("") + "}",
      op("") + " x",
      op("") + "{}",
      op("") + "\n",
      op("") + std::string(1, '\0'),
      "{" + base,
      "{" + base + ",",
      "{" + base + ",}",
      op(R"(,"field_values":[1,2,])"),
      "{\"entity_type\":",
      "{\"entity_type\"",
      "{\"entity_type",
      // Literals.
      op(R"(,"field_values":tru)"),
      op(R"(,"field_values":True)"),
      op(R"(,"field_values":nulll)"),
      op(R"(,"field_values":[null,true,false])"),
      // Bytes of texts.
      op(",\"field_values\":\"Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xef\xbf\xbf \xf4\x8f\xbf\xbf\x7f\""),
      op(",\"field_values\":\"\xff\""),
      op(",\"field_values\":\"\xc0\x80\""),
      op(",\"field_values\":\"\xc1\xbf\""),
      op(",\"field_values\":\"\xe0\x80\x80\""),
      op(",\"field_values\":\"\xed\xa0\x80\""),
      op(",\"field_values\":\"\xed\x9f\xbf\""),
      op(",\"field_values\":\"\xf0\x80\x80\x80\""),
      op(",\"field_values\":\"\xf4\x90\x80\x80\""),
      op(",\"field_values\":\"\xf5\x80\x80\x80\""),
      op(",\"field_values\":\"\xe2\x82\""),
      op(",\"field_values\":\"\x80\""),
      op(",\"field_values\":\"a\x01\""),
      op(",\"field_values\":\"a\tb\""),
      op(",\"field_values\":\"a" + std::string(1, '\0') + "b\""),
      op(",\"extra\xff\":1"),
      op(",\"caf\xc3\xa9\":1"),
      "{\"entity_type\":\"\xff",
      op(",\"sequence_id\":3599\xd9"),
  };
  // Nesting around the limit, in the generic value and under an unknown key.
  for (int levels : {1, 126, 127, 128, 129, 300}) {
    // The operation's own object is one level more than the count: 127 brackets make a depth of
    // 128. Under the unknown key the value is not kept in the record, yet its depth must lead to
    // the same answer.
    texts.push_back(op(",\"field_values\":" + std::string(levels, '[') + std::string(levels, ']')));
    texts.push_back(op(",\"extra\":" + std::string(levels, '[') + std::string(levels, ']')));
    std::string objects;
    // For two levels this builds {"k":{"k":1}}, so objects meet the limit as well as arrays.
    for (int i = 0; i < levels; ++i) objects += "{\"k\":";
    objects += "1" + std::string(levels, '}');
    texts.push_back(op(",\"field_values\":" + objects));
  }
  // Too deep and also unclosed, with the required fields missing: the readers must agree on which
  // of these errors comes first.
  texts.push_back(R"({"field_values":)" + std::string(200, '['));
  for (const auto& text : texts) expect_same_answer(text);
}

// Every cut, every byte dropped and every byte replaced by one of the bytes that matter to the
// grammar, in a typical text and in one that uses every field.
TEST(SyncOpQuickReading, AnswersAsTheStrictReaderForDamagedTexts) {
  std::vector<std::string> samples;
  for (const SyncOp& op : typical_ops()) samples.push_back(*sync_op_to_json(op));
  // The NUL is appended as a string of length one because a literal would end at it.
  const std::string replacements = std::string("\"\\{}[],:0159-.eEntf x\n") + "\xff\xc3\x80" + std::string(1, '\0');
  // A plain INSERT, the UPDATE with each field set, and the one with characters of several bytes,
  // where cuts and drops also split a character.
  for (const std::string& sample : {samples.front(), samples[3], samples.back()}) {
    // The bound includes the size, so the last round reads the whole, undamaged text; the first
    // reads an empty one.
    for (std::size_t at = 0; at <= sample.size(); ++at) {
      expect_same_answer(sample.substr(0, at));
      // Behind the last byte there is nothing left to drop or replace.
      if (at == sample.size()) continue;
      expect_same_answer(sample.substr(0, at) + sample.substr(at + 1));
      for (char c : replacements) {
        // The same byte would give back the undamaged text, which the last round covers.
        if (c == sample[at]) continue;
        std::string damaged = sample;
        damaged[at] = c;
        expect_same_answer(damaged);
      }
    }
  }
}

// Texts are read several bytes at a time: every byte that matters to a text, at every place in a
// long one, in a value and in a key.
TEST(SyncOpQuickReading, AnswersAsTheStrictReaderForEveryByteOfALongText) {
  const std::string head =
      R"({"entity_type":"note","entity_id":"n","op_type":"INSERT","timestamp":"t","sequence_id":7)";
  // Forty bytes are five steps of 8, or two of 16 with 8 left over, so for such widths the damaged
  // byte lands in each place of a step and also in a remainder.
  const std::string text(40, 'a');
  // The bytes lie at the edges of the rules: 0x1f is the last control character, while ~ and 0x7f
  // are plain text. 0xc3 and 0xe2 begin a character that the following a cannot continue. A quote
  // ends the text early, and a backslash in the last place escapes the closing quote.
  const std::string bytes = std::string("\x01\x1f\x7f\x80\xc3\xe2\xff\\\"\t~") + std::string(1, '\0');
  for (std::size_t at = 0; at < text.size(); ++at) {
    for (char c : bytes) {
      std::string damaged = text;
      damaged[at] = c;
      expect_same_answer(head + R"(,"field_values":{"k":")" + damaged + R"("}})");
      // The damaged text is now a key the record does not list: its bytes must be checked even
      // though the member is dropped.
      expect_same_answer(head + R"(,")" + damaged + R"(":1})");
    }
    // A whole character at every place.
    std::string wide = text;
    // Two letters give way to two bytes, so the length stays 40. At the last place one letter is
    // left to replace, and the text grows to 41.
    wide.replace(at, 2, "\xc3\xa9");
    expect_same_answer(head + R"(,"field_values":")" + wide + R"("})");
    // A valid wide character must not make the quick reader decline, even where it straddles two
    // steps.
    ASSERT_TRUE(read_sync_op_quickly(head + R"(,"field_values":")" + wide + R"("})"));
  }
}

}  // namespace
}  // namespace dorvane
