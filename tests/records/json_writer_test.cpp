#include "records/json_writer.h"

#include "records/json_reader.h"

#include <gtest/gtest.h>

#include <limits>

namespace dorvane {

struct Inner {
  std::string name;
  bool flag = false;
};
DORVANE_RECORD(Inner, name, flag);

struct Outer {
  std::string id;
  std::optional<std::string> note;
  int64_t count = 0;
  double amount = 0;
  std::optional<double> maybe;
  Inner inner;
  std::vector<Inner> items;
};
DORVANE_RECORD(Outer, id, note, count, amount, maybe, inner, items);

// A record made of two others: the keys of the first base, then those of the second.
struct Tagged : Inner, Outer {};
DORVANE_RECORD_EXTENDS(Tagged, Inner, Outer);

namespace {

TEST(JsonWriter, RecordKeysInDeclarationOrderAbsentAsNull) {
  Outer o{"x", std::nullopt, -3, 2.0, std::nullopt, {"n", true}, {{"a", false}}};
  EXPECT_EQ(to_json_text(o),
            R"({"id":"x","note":null,"count":-3,"amount":2.0,"maybe":null,"inner":{"name":"n","flag":true},)"
            R"("items":[{"name":"a","flag":false}]})");
  EXPECT_EQ(to_json_text(std::vector<Inner>{}), "[]");
}

TEST(JsonWriter, AnExtendingRecordWritesItsBasesFieldsInOrder) {
  Tagged t{};
  static_cast<Inner&>(t) = {"tag", true};
  static_cast<Outer&>(t) = {"x", "n", 1, 0.5, std::nullopt, {"i", false}, {}};
  EXPECT_EQ(field_count<Tagged>(), field_count<Inner>() + field_count<Outer>());
  EXPECT_EQ(to_json_text(t), R"({"name":"tag","flag":true,"id":"x","note":"n","count":1,"amount":0.5,"maybe":null,)"
                             R"("inner":{"name":"i","flag":false},"items":[]})");
}

TEST(JsonWriter, Reals) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {2.0, "2.0"},
      {0.0, "0.0"},
      {100.0, "100.0"},
      {12.5, "12.5"},
      {0.00001, "0.00001"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {1e16, "1e+16"},
      {1.5e16, "1.5e+16"},
      {9999999999999998.0, "9999999999999998.0"},
      // Whole numbers on either side of 2^53, below which they are written digit by digit.
      {-42.0, "-42.0"},
      {-0.0, "-0.0"},
      {9007199254740991.0, "9007199254740991.0"},
      {-9007199254740991.0, "-9007199254740991.0"},
      {9007199254740992.0, "9007199254740992.0"},
      {9007199254740994.0, "9007199254740994.0"},
      {-0.5, "-0.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123456789.125, "123456789.125"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_json_text(c.value), c.text) << c.text;
}

TEST(JsonWriter, StringEscapes) {
  EXPECT_EQ(to_json_text(std::string("q\"b\\/\b\f\n\r\t\x01\x1f\x7f caf\xC3\xA9")),
            "\"q\\\"b\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f caf\xC3\xA9\"");
}

// A text as a list row writes it.
std::string written_as_row(std::string_view text) {
  RowText row;
  row.put_json_string(text);
  return std::string(row.text());
}

// The escapes are found eight bytes at a time and the bytes past the last whole word as the last
// word: each character that must be escaped, at every place of texts around those word sizes,
// next to plain bytes on either side (high bytes of UTF-8 among them), is escaped where it
// stands, by both writers.
TEST(JsonWriter, EscapesAreFoundAtEveryPlaceOfATextOfAnyLength) {
  const std::pair<char, std::string> escapes[] = {{'"', "\\\""},       {'\\', "\\\\"},      {'\n', "\\n"},
                                                  {'\x01', "\\u0001"}, {'\x1f', "\\u001f"}, {'\0', "\\u0000"}};
  for (std::size_t length = 1; length <= 26; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (const auto& [c, written] : escapes) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i) text.push_back(i % 3 == 2 ? '\xC3' : ' ' + static_cast<char>(i % 90));
        text[at] = c;
        std::string expected = "\"";
        for (std::size_t i = 0; i < length; ++i) {
          if (i == at)
            expected += written;
          else if (text[i] == '"' || text[i] == '\\')
            expected += std::string("\\") + text[i];
          else
            expected.push_back(text[i]);
        }
        expected += '"';
        EXPECT_EQ(to_json_text(text), expected) << "length " << length << ", at " << at;
        EXPECT_EQ(written_as_row(text), expected) << "length " << length << ", at " << at;
      }
    }
  }
}

// A row's room grows as its escapes need it: texts that come out at many times their length, and
// a long plain text after an escape, past the row's first room, are written whole, after what the
// row already holds.
TEST(JsonWriter, ARowsTextGrowsForEveryEscape) {
  for (const std::string& text : {std::string(5000, '\x01'), std::string(3000, '"') + std::string(3000, 'x'),
                                  "\n" + std::string(5000, 'x'), std::string(4093, 'y') + "\n\n"}) {
    RowText row;
    row.put("{\"a\":");
    row.put_json_string(text);
    row.put_json(std::optional<int32_t>());
    row.put_json(std::optional<double>(2.5));
    std::string expected = "{\"a\":";
    append_json_string(expected, text);
    EXPECT_EQ(row.text(), expected + "null2.5") << text.size();
  }
}

TEST(JsonWriter, HandAssembledObjectsSortKeys) {
  Json j = {{"zeta", 1}, {"alpha", Json::array({1.0, nullptr, "s"})}, {"Mid", -2}};
  EXPECT_EQ(to_json_text(j), R"({"Mid":-2,"alpha":[1.0,null,"s"],"zeta":1})");
}

// A text is taken as written only when writing what it reads as gives it back byte for byte;
// every other text must be turned down, whatever it reads as.
TEST(JsonWriter, WrittenFormIsWhatTheWriterWrites) {
  const std::string deep17 = std::string(17, '[') + std::string(17, ']');
  const std::string deep16 = std::string(16, '[') + std::string(16, ']');
  struct Case {
    std::string text;
    bool written;
  } cases[] = {
      {R"({"first_name":"First","id":"c1","last_name":"Last 1","n":-5,"ok":true,"x":null})", true},
      {R"({"a":[1,"b",{"c":false}],"b":{}})", true},
      {"{}", true},
      {"[]", true},
      {"null", true},
      {"0", true},
      {"\"caf\xC3\xA9 \x7f\"", true},
      {"{\"\xC3\xA9\":1,\"e\":2}", false},  // keys in byte order: "e" (0x65) before 0xC3
      {"{\"e\":2,\"\xC3\xA9\":1}", true},
      {"999999999999999999", true},
      {"-999999999999999999", true},
      {deep16, true},
      {deep17, false},
      {"9999999999999999999", false},  // 19 digits: left to the reader
      {"-0", false},                   // reads as 0
      {"1.0", false},                  // reals take the long way
      {"1e5", false},
      {"01", false},
      {R"({"b":1,"a":2})", false},  // the writer sorts keys
      {R"({"a":1,"a":2})", false},  // the reader keeps the last
      {R"({"a": 1})", false},
      {" {}", false},
      {"{}\n", false},
      {R"(["a" ,"b"])", false},
      {R"("tab\there")", false},
      {R"("\u00e9")", false},
      {"\"\x01\"", false},
      {"\"\xC0\xAF\"", false},  // an overlong form the reader refuses
      {"{} {}", false},
      {"{", false},
      {"", false},
      {"nul", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_written_form(c.text), c.written) << c.text;
    if (!c.written) continue;
    auto value = parse_json(c.text);
    ASSERT_TRUE(value) << c.text;
    EXPECT_EQ(to_json_text(*value), c.text);
  }
}

}  // namespace
}  // namespace dorvane
