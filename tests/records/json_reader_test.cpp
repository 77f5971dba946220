/*
 * Checks how parsed JSON values are turned into C++ records and which message comes back when a
 * value does not fit. DORVANE_RECORD makes the structs readable; most tests parse a text to a Json
 * value, hand it to read_as and compare the error, with an empty string standing for success. As
 * reading starts from a parsed value, these messages carry no line or column. The last two tests
 * cover parse_json, with its nesting limit and its messages, and describe_value, whose wording
 * matches the values named in the read errors.
 */
#include "records/json_reader.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>

#include "records/record.h"

namespace dorvane {

// Small records declared for the test, shaped like the program's argument records.
struct PersonInput {
  std::string first_name;
  std::string last_name;
  std::optional<std::string> email;
  std::optional<bool> is_primary;
};
// The names listed are the JSON keys, matched exactly, and their order is that of the array form:
// ["A","B",null,null] fills `first_name`, `last_name`, `email` and `is_primary`.
DORVANE_RECORD(PersonInput, first_name, last_name, email, is_primary);

// Every field is optional so that a case can give just the one number it is about.
struct Numbers {
  std::optional<int32_t> i32;
  std::optional<int64_t> i64;
  std::optional<uint32_t> u32;
  // Error texts call this type usize, although the C++ type is uint64_t.
  std::optional<uint64_t> usize;
  std::optional<double> f64;
};
DORVANE_RECORD(Numbers, i32, i64, u32, usize, f64);

// Holds a list of other records, so that errors from inside the elements can be checked.
struct Group {
  std::string name;
  std::optional<std::vector<PersonInput>> people;
  // Required in spite of accepting null: "extra":null supplies it, while leaving the key out gives
  // missing field `extra`.
  Json extra;
};
DORVANE_RECORD(Group, name, people, extra);

namespace {

// The text is parsed first, so it must be well-formed JSON. Duplicate keys are settled in that
// step, which is why a wrong earlier value causes no error in read_as.
std::string read_error_of_person(const std::string& text) {
  auto r = read_as<PersonInput>(Json::parse(text));
  return r ? "" : r.error();
}

struct Case {
  const char* input;
  const char* error;  // "" when the read succeeds
};

TEST(RecordReader, ObjectAndArrayForms) {
  // A wrong type in a key that is present is reported before a required key that is absent:
  // {"email":5} names the 5, not the missing `first_name`. The array form leaves no room for
  // omissions: even optional fields need their null, so two elements for four fields fail, and
  // five fail with a different text.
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

// An empty error does not show where the values went, so the fields themselves are compared here,
// once for each form.
TEST(RecordReader, ValuesReachTheRecord) {
  auto r = read_as<PersonInput>(Json::parse(R"(["Ada","Lovelace","ada@x.org",true])"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first_name, "Ada");
  // An empty optional is unequal to any string, so this also proves that a value is present.
  EXPECT_EQ(r->email, "ada@x.org");
  EXPECT_EQ(r->is_primary, true);
  auto o = read_as<PersonInput>(Json::parse(R"({"first_name":"","last_name":"L","email":null})"));
  ASSERT_TRUE(o);
  // An empty string is a value like any other and satisfies a required field; null, by contrast,
  // leaves an optional field empty.
  EXPECT_EQ(o->first_name, "");
  EXPECT_FALSE(o->email.has_value());
}

TEST(RecordReader, NumberKinds) {
  // A whole number out of range is an invalid value, such as 2147483648 for an i32, whose maximum
  // is 2147483647; a number of another kind is an invalid type. A fraction or an exponent makes
  // the number floating point even when it is whole, so 1.0 is refused for usize, and 2e3 for i64
  // is named as 2000.0.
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
  // The other direction is allowed: the integer 3 is accepted for an f64 field and becomes 3.0.
  auto n = read_as<Numbers>(Json::parse(R"({"f64":3,"usize":3})"));
  ASSERT_TRUE(n);
  EXPECT_DOUBLE_EQ(*n->f64, 3.0);
  EXPECT_EQ(*n->usize, 3u);
}

TEST(RecordReader, ListsStopAtTheFirstBadElement) {
  // The first failing element supplies the error for the whole record. In [["A","B",null,null],5]
  // the first element is good, then 5 is refused; the message names the value but not its index.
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

}  // namespace

// Shaped like the argument records that come as lists; named as they are so the texts read the same.
namespace {
struct EmailInput {
  std::optional<std::string> id;
  std::string email;
  std::optional<std::string> email_type;
  std::optional<bool> is_primary;
};
struct StatusTemplate {
  std::string name;
  std::string color;
  std::string group_name;
};
struct CreateListInput {
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> color;
  // Null is accepted for the whole list, but a list that is given has its elements checked, and
  // those may be objects or arrays.
  std::optional<std::vector<StatusTemplate>> statuses;
};
struct CsvColumnMapping {
  uint64_t csv_column = 0;
  std::string crm_field;
};
// Has a single field to check the singular wording: "1 element", where the larger records say
// "elements".
struct SingleField {
  std::string email;
};
}  // namespace
// These lists follow the order of declaration. Reordering one would change which array element
// goes to which field, and so the cases below.
DORVANE_RECORD(EmailInput, id, email, email_type, is_primary);
DORVANE_RECORD(StatusTemplate, name, color, group_name);
DORVANE_RECORD(CreateListInput, name, description, color, statuses);
DORVANE_RECORD(CsvColumnMapping, csv_column, crm_field);
DORVANE_RECORD(SingleField, email);

namespace {

// Does the same as read_error_of_person for any readable type, lists included. Each instantiation
// is a plain function, so its address fits the Reader type below.
template <class T>
std::string read_error(const std::string& text) {
  auto r = read_as<T>(Json::parse(text));
  return r ? "" : r.error();
}

TEST(RecordReader, ListAndArrayForms) {
  using Reader = std::string (*)(const std::string&);
  const Reader emails = read_error<std::vector<EmailInput>>;
  const Reader list = read_error<CreateListInput>;
  const Reader mappings = read_error<std::vector<CsvColumnMapping>>;
  const Reader labels = read_error<std::vector<std::string>>;
  // A row carries its own reader, so cases for different types share one table and one loop.
  struct ListCase {
    Reader read;
    const char* input;
    const char* error;
  };
  // Object and array elements may stand in the same list, but a bare string is not taken for a
  // record, even though `email` is the only required field of EmailInput. For
  // [{"is_primary":"yes"},{"email":5}] the error is about "yes": the first element fails first,
  // and within it the wrong type is reported ahead of the missing `email`.
  const ListCase cases[] = {
      {emails, "[]", ""},
      {emails, R"([{"email":"a@x.org"},[null,"b@x.org",null,true]])", ""},
      {emails, "{}", "invalid type: map, expected a sequence"},
      {emails, "null", "invalid type: null, expected a sequence"},
      {emails, R"("a@x.org")", "invalid type: string \"a@x.org\", expected a sequence"},
      {emails, R"([{"email":"a@x.org"},5])", "invalid type: integer `5`, expected struct EmailInput"},
      {emails, R"([null])", "invalid type: null, expected struct EmailInput"},
      {emails, R"(["a@x.org"])", "invalid type: string \"a@x.org\", expected struct EmailInput"},
      {emails, R"([true])", "invalid type: boolean `true`, expected struct EmailInput"},
      {emails, R"([[null,"a@x.org"]])", "invalid length 2, expected struct EmailInput with 4 elements"},
      {emails, R"([[null,"a@x.org",null,null,1,2,3]])", "invalid length 7, expected fewer elements in array"},
      {emails, R"([[null,"a@x.org",null,1]])", "invalid type: integer `1`, expected a boolean"},
      {emails, R"([{"is_primary":"yes"},{"email":5}])", "invalid type: string \"yes\", expected a boolean"},
      {emails, R"([{},{"email":5}])", "missing field `email`"},
      {list, R"(["Sales",null,null,null])", ""},
      {list, R"(["Sales",null,null,[["Open","#fff","todo"],{"name":"Done","color":"#000","group_name":"done"}]])", ""},
      {list, R"(["Sales",null,null,"todo"])", "invalid type: string \"todo\", expected a sequence"},
      {list, R"({"name":"Sales","statuses":[["Open","#fff"]]})",
       "invalid length 2, expected struct StatusTemplate with 3 elements"},
      {list, R"({"name":"Sales","statuses":[7]})", "invalid type: integer `7`, expected struct StatusTemplate"},
      {list, R"([])", "invalid length 0, expected struct CreateListInput with 4 elements"},
      {mappings, R"([[0,"first_name"],{"csv_column":18446744073709551615,"crm_field":"x"}])", ""},
      {mappings, R"([[-1,"first_name"]])", "invalid value: integer `-1`, expected usize"},
      {mappings, R"([{"csv_column":1.5,"crm_field":"x"}])", "invalid type: floating point `1.5`, expected usize"},
      {mappings, R"([{"csv_column":"1","crm_field":"x"}])", "invalid type: string \"1\", expected usize"},
      {labels, R"(["l1","l2"])", ""},
      {labels, R"(["l1",1])", "invalid type: integer `1`, expected a string"},
      {read_error<SingleField>, "[]", "invalid length 0, expected struct SingleField with 1 element"},
      {read_error<SingleField>, R"(["a","b"])", "invalid length 2, expected fewer elements in array"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.input), c.error) << c.input;
}

TEST(ParseJson, NestingLimitAndMessages) {
  // The argument is the depth: nested(2) gives [[]].
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  EXPECT_TRUE(parse_json(nested(128)));
  EXPECT_EQ(parse_json(nested(129)).error(), "recursion limit exceeded");
  // The object is a level of its own, so 1 + 128 = 129 is one past the limit.
  EXPECT_EQ(parse_json("{\"a\":" + nested(128) + "}").error(), "recursion limit exceeded");
  // A syntax error does not quote the input back.
  auto bad = parse_json("[\"ok\xff\"]");
  // An ASSERT rather than an EXPECT, because the lines below read error(), which is there only
  // when parsing failed.
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().find('\xff'), std::string::npos) << bad.error();
  // Leaving out the input bytes must not take the reason away with them.
  EXPECT_NE(bad.error().find("ill-formed UTF-8 byte"), std::string::npos) << bad.error();
  // Not even when the quoted bytes look like the parser's own words (found by fuzzing).
  const struct {
    std::string text;
    std::string error;
  } echoes[] = {
      {"[\"unre; expected \xfb\xfb\"]", "syntax error while parsing value - invalid string: ill-formed UTF-8 byte"},
      {"[\"a; expected ','\xff", "syntax error while parsing value - invalid string: ill-formed UTF-8 byte"},
      {"{\"a\" 1}", "syntax error while parsing object separator - unexpected number literal; expected ':'"},
  };
  for (const auto& c : echoes) {
    auto r = parse_json(c.text);
    ASSERT_FALSE(r) << c.text;
    // The comparison starts at "syntax error", which leaves out whatever precedes it, and runs to
    // the end, so an echo of the input after the reason fails the case. The first two inputs
    // contain "; expected" themselves and that must not survive, while the genuine "; expected
    // ':'" of the last one must.
    EXPECT_EQ(r.error().substr(r.error().find("syntax error")), c.error) << r.error();
  }
}

TEST(ValueDescription, StringsAreQuotedWithEscapes) {
  EXPECT_EQ(describe_value(Json("a\"b\\c\td\re\nf")), "string \"a\\\"b\\\\c\\td\\re\\nf\"");
  // The length is passed because the text holds a zero byte; built from the literal alone, the
  // string would end after "nul".
  EXPECT_EQ(describe_value(Json(std::string("nul\0x", 5))), "string \"nul\\0x\"");
  // A control character without a short escape is written by its code point in hex, without
  // leading zeros.
  EXPECT_EQ(describe_value(Json("bell\x07")), "string \"bell\\u{7}\"");
  EXPECT_EQ(describe_value(Json("e\xCC\x81")), "string \"e\\u{301}\"");  // combining acute accent
  // The accented letter here is a single code point, unlike the e with a separate accent above,
  // and is kept; the apostrophe is not escaped either.
  EXPECT_EQ(describe_value(Json("it's caf\xC3\xA9")), "string \"it's caf\xC3\xA9\"");
  // What does not print on its own is written by code point; everything else stays as it is.
  const std::pair<const char*, const char*> texts[] = {
      {"a\xC2\xA0"
       "b",
       "\"a\\u{a0}b\""},                  // no-break space
      {"\xE3\x80\x80", "\"\\u{3000}\""},  // ideographic space
      {"x\xE2\x80\x8D"
       "y",
       "\"x\\u{200d}y\""},                // zero-width joiner
      {"\xE2\x80\xA8", "\"\\u{2028}\""},  // line separator
      {"\xEE\x80\x80", "\"\\u{e000}\""},  // private use
      {"\xCD\xB8", "\"\\u{378}\""},       // unassigned
      {"\xE0\xA5\x91", "\"\\u{951}\""},   // combining mark of another script
      {"\x7F", "\"\\u{7f}\""},
      {"\xE6\x97\xA5 \xF0\x9F\x98\x80 '", "\"\xE6\x97\xA5 \xF0\x9F\x98\x80 '\""},  // CJK, emoji, space, apostrophe
  };
  // The expected texts in the table include their own quotes, so only the leading word is added
  // here.
  for (const auto& [text, quoted] : texts)
    EXPECT_EQ(describe_value(Json(text)), std::string("string ") + quoted) << text;
  EXPECT_EQ(describe_value(Json(-4)), "integer `-4`");
  // JSON text has no way to write NaN, so the value is built in memory.
  EXPECT_EQ(describe_value(Json(std::numeric_limits<double>::quiet_NaN())), "floating point `NaN`");
  EXPECT_EQ(describe_value(Json(false)), "boolean `false`");
}

}  // namespace
}  // namespace dorvane
