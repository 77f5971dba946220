#include "records/json_reader.h"

#include <gtest/gtest.h>

#include "records/record.h"

namespace dorvane {

// Small records declared for the test, shaped like the program's argument records.
struct PersonInput {
  std::string first_name;
  std::string last_name;
  std::optional<std::string> email;
  std::optional<bool> is_primary;
};
DORVANE_RECORD(PersonInput, first_name, last_name, email, is_primary);

struct Numbers {
  std::optional<int32_t> i32;
  std::optional<int64_t> i64;
  std::optional<uint32_t> u32;
  std::optional<uint64_t> usize;
  std::optional<double> f64;
};
DORVANE_RECORD(Numbers, i32, i64, u32, usize, f64);

struct Group {
  std::string name;
  std::optional<std::vector<PersonInput>> people;
  Json extra;
};
DORVANE_RECORD(Group, name, people, extra);

namespace {

std::string read_error_of_person(const std::string& text) {
  auto r = read_as<PersonInput>(Json::parse(text));
  return r ? "" : r.error();
}

struct Case {
  const char* input;
  const char* error;  // "" when the read succeeds
};

TEST(RecordReader, ObjectAndArrayForms) {
  const Case cases[] = {
      {R"({})", "missing field `first_name`"},
      {R"({"first_name":"A"})", "missing field `last_name`"},
      {R"({"first_name":null,"last_name":"B"})", "invalid type: null, expected a string"},
      {R"({"email":5})", "invalid type: integer `5`, expected a string"},
      {R"({"last_name":5,"first_name":7})", "invalid type: integer `7`, expected a string"},
      {R"({"First_Name":"A","last_name":"B"})", "missing field `first_name`"},
      {R"({"zzz":[1,{}],"first_name":"A","last_name":""})", ""},
      {R"({"first_name":"A","last_name":"B","is_primary":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"first_name":"A","last_name":"B","is_primary":null,"email":null})", ""},
      {R"(["A","B"])", "invalid length 2, expected struct PersonInput with 4 elements"},
      {R"(["A","B",null,null])", ""},
      {R"(["A","B",null,null,5])", "invalid length 5, expected fewer elements in array"},
      {R"([null,"B",null,null])", "invalid type: null, expected a string"},
      {R"("x")", "invalid type: string \"x\", expected struct PersonInput"},
      {R"(null)", "invalid type: null, expected struct PersonInput"},
      {R"(true)", "invalid type: boolean `true`, expected struct PersonInput"},
      {R"({"first_name":{},"last_name":[]})", "invalid type: map, expected a string"},
      {R"({"first_name":[],"last_name":"B"})", "invalid type: sequence, expected a string"},
      // Duplicate keys: the last value wins.
      {R"({"first_name":5,"first_name":"A","last_name":"B"})", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error_of_person(c.input), c.error) << c.input;
}

TEST(RecordReader, ValuesReachTheRecord) {
  auto r = read_as<PersonInput>(Json::parse(R"(["Ada","Lovelace","ada@x.org",true])"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first_name, "Ada");
  EXPECT_EQ(r->email, "ada@x.org");
  EXPECT_EQ(r->is_primary, true);
  auto o = read_as<PersonInput>(Json::parse(R"({"first_name":"","last_name":"L","email":null})"));
  ASSERT_TRUE(o);
  EXPECT_EQ(o->first_name, "");
  EXPECT_FALSE(o->email.has_value());
}

TEST(RecordReader, NumberKinds) {
  const Case cases[] = {
      {R"({"i32":2147483647,"i64":-9223372036854775808,"u32":4294967295,"usize":18446744073709551615})", ""},
      {R"({"i32":2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"i32":-2147483649})", "invalid value: integer `-2147483649`, expected i32"},
      {R"({"i64":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"i64":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"u32":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"usize":-1})", "invalid value: integer `-1`, expected usize"},
      {R"({"usize":1.0})", "invalid type: floating point `1.0`, expected usize"},
      {R"({"usize":"3"})", "invalid type: string \"3\", expected usize"},
      {R"({"f64":true})", "invalid type: boolean `true`, expected f64"},
      {R"({"i64":1e-7})", "invalid type: floating point `1e-7`, expected i64"},
      {R"({"i64":1.5e16})", "invalid type: floating point `1.5e+16`, expected i64"},
      {R"({"i64":0.00001})", "invalid type: floating point `0.00001`, expected i64"},
      {R"({"i64":2e3})", "invalid type: floating point `2000.0`, expected i64"},
  };
  for (const auto& c : cases) {
    auto r = read_as<Numbers>(Json::parse(c.input));
    EXPECT_EQ(r ? "" : r.error(), c.error) << c.input;
  }
  auto n = read_as<Numbers>(Json::parse(R"({"f64":3,"usize":3})"));
  ASSERT_TRUE(n);
  EXPECT_DOUBLE_EQ(*n->f64, 3.0);
  EXPECT_EQ(*n->usize, 3u);
}

TEST(RecordReader, ListsStopAtTheFirstBadElement) {
  const Case cases[] = {
      {R"({"name":"g","extra":null,"people":[]})", ""},
      {R"({"name":"g","extra":1,"people":{}})", "invalid type: map, expected a sequence"},
      {R"({"name":"g","extra":1,"people":[["A","B",null,null],5]})",
       "invalid type: integer `5`, expected struct PersonInput"},
      {R"({"name":"g","extra":1,"people":[{"first_name":"A"}]})", "missing field `last_name`"},
      {R"({"name":"g"})", "missing field `extra`"},
  };
  for (const auto& c : cases) {
    auto r = read_as<Group>(Json::parse(c.input));
    EXPECT_EQ(r ? "" : r.error(), c.error) << c.input;
  }
}

TEST(ValueDescription, StringsAreQuotedWithEscapes) {
  EXPECT_EQ(describe_value(Json("a\"b\\c\td\re\nf")), "string \"a\\\"b\\\\c\\td\\re\\nf\"");
  EXPECT_EQ(describe_value(Json(std::string("nul\0x", 5))), "string \"nul\\0x\"");
  EXPECT_EQ(describe_value(Json("bell\x07")), "string \"bell\\u{7}\"");
  EXPECT_EQ(describe_value(Json("e\xCC\x81")), "string \"e\\u{301}\"");  // combining acute accent
  EXPECT_EQ(describe_value(Json("it's caf\xC3\xA9")), "string \"it's caf\xC3\xA9\"");
  EXPECT_EQ(describe_value(Json(-4)), "integer `-4`");
  EXPECT_EQ(describe_value(Json(false)), "boolean `false`");
}

}  // namespace
}  // namespace dorvane
