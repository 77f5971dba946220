// The test relay's direct reading of push bodies answers what the general JSON reader answers, or
// stands aside.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "plain_body.h"

namespace dorvane {
namespace {

using nlohmann::json;
using test_servers::read_plain_body;

const std::string kPush = R"({"device_id":"dev-1","operations":["QUJD+/=","ZGVm"],"password":"p w","username":"ana",)"
                          R"("workspace_id":"ws-1"})";

TEST(PlainBody, ReadsThePushFormAsTheGeneralReaderDoes) {
  for (const std::string& text :
       {kPush, std::string("{}"), std::string(R"({"operations":[]})"), std::string(R"({"a":"1","a":"2"})"),
        std::string(R"({"a":["x"],"a":"y"})"), std::string(R"({"":""})"),
        std::string(" { \"a\" : [ \"b\" , \"c\" ] , \"d\":\"e\" }\n")}) {
    SCOPED_TRACE(text);
    auto plain = read_plain_body(text);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(*plain, json::parse(text));
  }
}

TEST(PlainBody, StandsAsideForAnythingElse) {
  const std::vector<std::string> others = {
      "",
      "[]",
      R"("text")",
      R"({"since":5})",  // numbers
      R"({"ok":true})",  // literals
      R"({"a":null})",
      R"({"a":{"b":"c"}})",      // nested objects
      R"({"a":[["b"]]})",        // nested lists
      R"({"a":"line\nbreak"})",  // escapes
      R"({"a":"\u00e9"})",
      "{\"a\":\"\xc3\xa9\"}",   // UTF-8, which the general reader checks
      "{\"a\":\"\xff\"}",       // not UTF-8
      "{\"a\":\"tab\there\"}",  // a control character
      R"({"a":"b"}x)",          // trailing bytes
      R"({"a":"b")",            // cut short
      R"({"a":"b)",
      R"({"a":["b",]})",  // a trailing comma
      R"({"a":"b",})",
      R"({"a":["b""c"]})",
      R"({"a""b"})",
      R"({a:"b"})",
  };
  for (const auto& text : others) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(read_plain_body(text).has_value());
  }
}

// Every cut of the push form, and every byte of it dropped: either read as the general reader reads
// it or left to that reader.
TEST(PlainBody, EveryCutAndDroppedByteAgreesOrStandsAside) {
  std::vector<std::string> texts;
  for (std::size_t n = 0; n < kPush.size(); ++n) texts.push_back(kPush.substr(0, n));
  for (std::size_t n = 0; n < kPush.size(); ++n) texts.push_back(kPush.substr(0, n) + kPush.substr(n + 1));
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    auto plain = read_plain_body(text);
    json general = json::parse(text, nullptr, false);
    if (plain) {
      EXPECT_EQ(*plain, general);
    }
  }
}

}  // namespace
}  // namespace dorvane
