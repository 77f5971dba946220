// Reading a pulled SyncOp back, by the rules for text that comes from outside.
#include <gtest/gtest.h>

#include "records/sync_records.h"

namespace dorvane {
namespace {

// An operation with each field set, the optional ones too. The 1.5 is exact in binary, so it can
// be compared after a trip through text.
SyncOp sample() {
  SyncOp op;
  op.entity_type = "contact";
  op.entity_id = "c-1";
  op.op_type = "UPDATE";
  op.changed_fields = std::vector<std::string>{"first_name", "updated_at"};
  op.field_values = nlohmann::json{{"first_name", "Ada"}, {"updated_at", "2024-01-02 03:04:05"}, {"n", 1.5}};
  op.timestamp = "2024-01-02 03:04:05";
  op.origin_device_id = "dev-a";
  op.sequence_id = 42;
  return op;
}

// Covers both ends of the record: each optional field present, and each one absent. An absent
// field has to come back absent, not as an empty list or a JSON null.
TEST(SyncOpReading, WriterTextReadsBackEqual) {
  for (SyncOp op :
       {sample(), SyncOp{"task", "t", "DELETE", std::nullopt, std::nullopt, "2024-01-01 00:00:00", std::nullopt, -3}}) {
    auto text = sync_op_to_json(op);
    ASSERT_TRUE(text);
    auto back = parse_sync_op(*text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, op) << *text;
  }
  // Pins the exact text, as a round trip alone would pass if writer and reader changed together.
  // Members follow the order of the record's fields, while the keys inside field_values come out
  // sorted: n stands before updated_at though sample() puts it last.
  EXPECT_EQ(*sync_op_to_json(sample()),
            R"({"entity_type":"contact","entity_id":"c-1","op_type":"UPDATE","changed_fields":["first_name",)"
            R"("updated_at"],"field_values":{"first_name":"Ada","n":1.5,"updated_at":"2024-01-02 03:04:05"},)"
            R"("timestamp":"2024-01-02 03:04:05","origin_device_id":"dev-a","sequence_id":42})");
}

TEST(SyncOpReading, AcceptedForms) {
  // Complete but for its braces, so each case can add members before closing the object.
  const std::string base = R"("entity_type":"note","entity_id":"n","op_type":"MERGE","timestamp":"t","sequence_id":7)";
  // values_present tells an absent value from a given one: null counts as absent, while a bare 5
  // or an array is kept as a value. The array form goes by position, with op_type third and
  // sequence_id eighth.
  struct Case {
    std::string text;
    bool values_present;
  } cases[] = {
      {"{" + base + R"(,"changed_fields":null,"field_values":null,"origin_device_id":null})", false},
      {"{" + base + "}", false},
      {" \n{" + base + R"(,"workspace_id":"w","extra":{"deep":[1,2,{"x":null}]}})" + "\n", false},
      {"{" + base + R"(,"field_values":[1,2]})", true},
      {"{" + base + R"(,"field_values":5})", true},
      {R"(["note","n","MERGE",null,null,"t",null,7])", false},
  };
  for (const auto& c : cases) {
    auto op = parse_sync_op(c.text);
    ASSERT_TRUE(op) << c.text << ": " << op.error();
    EXPECT_EQ(op->op_type, "MERGE");
    EXPECT_EQ(op->sequence_id, 7);
    EXPECT_EQ(op->field_values.has_value(), c.values_present) << c.text;
    EXPECT_FALSE(op->changed_fields);
  }
}

TEST(SyncOpReading, RefusedFormsWithTheirTexts) {
  // Lacks sequence_id on purpose: most cases add it, right or wrong, ahead of the error they are
  // after.
  const std::string base = R"("entity_type":"note","entity_id":"n","op_type":"INSERT","timestamp":"t")";
  // Sixteen characters precede the brackets in the case that uses this, so column 144 is the 128th
  // bracket, well before the text breaks off.
  std::string deep(200, '[');
  struct Case {
    std::string text;
    // Just the beginning of the message, so a case can leave out a column that depends on the
    // length of base. An empty start fits any message and leaves that case to the two checks on
    // position and quoting.
    std::string error_start;
  } cases[] = {
      {"{}", "missing field `entity_type` at line 1 column 2"},
      {"{" + base + "}", "missing field `sequence_id`"},
      {"{" + base + R"(,"sequence_id":7.0})", "invalid type: floating point `7.0`, expected i64"},
      {"{" + base + R"(,"sequence_id":"7"})", "invalid type: string \"7\", expected i64"},
      {"{" + base + R"(,"sequence_id":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"{" + base + R"(,"sequence_id":1,"entity_id":"again"})", "duplicate field `entity_id` at line 1 column"},
      {"{" + base + R"(,"sequence_id":1,"entity_id":null,"entity_id":"x"})", "duplicate field `entity_id`"},
      {"{" + base + R"(,"sequence_id":1,"changed_fields":[1]})", "invalid type: integer `1`, expected a string"},
      {"{" + base + R"(,"sequence_id":1}{})", "trailing characters at line 1 column"},
      {"{" + base + R"(,"sequence_id":1})" + "\n x", "trailing characters at line 2 column"},
      {"null", "invalid type: null, expected struct SyncOp"},
      {R"(["note","n"])", "invalid length 2, expected struct SyncOp with 8 elements"},
      {R"({"field_values":)" + deep, "recursion limit exceeded at line 1 column 144"},
      {"{\"entity_type\":", ""},
      // A syntax error does not quote the sender's bytes, which need not be UTF-8 (found by fuzzing).
      {"{" + base + ",\"sequence_id\":3599\xd9}", "syntax error while parsing object - invalid literal; expected '}'"},
      {"{\"entity_type\":\"\xff", "syntax error while parsing value - invalid string"},
  };
  for (const auto& c : cases) {
    auto op = parse_sync_op(c.text);
    ASSERT_FALSE(op) << c.text;
    // Searching backwards from position 0 can match at the start alone, which makes this a test
    // for a prefix.
    EXPECT_EQ(op.error().rfind(c.error_start, 0), 0u) << c.text << " gave: " << op.error();
    EXPECT_NE(op.error().find(" at line "), std::string::npos) << op.error();
    // The JSON library's own syntax errors quote the input after the words "last read"; that part
    // must be gone from the message.
    EXPECT_EQ(op.error().find("last read"), std::string::npos) << op.error();
  }
}

// The list stands alone here, so null is refused, although the same null is accepted for
// changed_fields inside an operation. Characters after the closing bracket are refused as well.
TEST(SyncOpReading, ChangedColumnList) {
  EXPECT_EQ(*parse_string_list("[]"), std::vector<std::string>{});
  EXPECT_EQ(*parse_string_list(R"(["a","b"])"), (std::vector<std::string>{"a", "b"}));
  for (const char* bad : {"null", "[1]", "{}", "[\"a\"", "not json", "[\"a\"] x"})
    EXPECT_FALSE(parse_string_list(bad)) << bad;
}

}  // namespace
}  // namespace dorvane
