#include "records/reply_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "records/json_writer.h"
#include "records/relay_records.h"

namespace dorvane {
namespace {

// Shaped like the relay's and Google's replies: required and optional fields, a nested list of
// records, a generic value.
struct Device {
  std::string device_id;
  std::optional<std::string> last_seen;
};
struct Reply {
  std::string user_id;
  int64_t sequence = 0;
  std::vector<Device> devices;
  std::optional<Json> extra;
};

}  // namespace

DORVANE_RECORD(Device, device_id, last_seen);
DORVANE_RECORD(Reply, user_id, sequence, devices, extra);

namespace {

struct Case {
  std::string input;
  std::string answer;  // the record written back, or the error text
};

template <class T>
std::string read_and_write(const std::string& text) {
  auto r = read_reply<T>(text);
  return r ? to_json_text(*r) : r.error();
}

TEST(ReplyReader, ReadsAndRefuses) {
  const Case cases[] = {
      {R"({"user_id":"u","sequence":-3,"devices":[]})", R"({"user_id":"u","sequence":-3,"devices":[],"extra":null})"},
      // Unknown keys are skipped whatever they hold; the order of keys does not matter.
      {R"( {"devices":[{"device_id":"d","x":[{"y":{}}]}],"ok":true,"sequence":1,"user_id":"u"} )"
       "\n",
       R"({"user_id":"u","sequence":1,"devices":[{"device_id":"d","last_seen":null}],"extra":null})"},
      {R"({"user_id":"u","sequence":1,"devices":[],"extra":{"b":[1,2.5,"s"],"a":null}})",
       R"({"user_id":"u","sequence":1,"devices":[],"extra":{"a":null,"b":[1,2.5,"s"]}})"},
      // The array form, nested as well.
      {R"(["u",7,[["d",null],{"device_id":"e"}],null])",
       R"({"user_id":"u","sequence":7,"devices":[{"device_id":"d","last_seen":null},{"device_id":"e","last_seen":null}],"extra":null})"},
      {R"(["u",7])", "invalid length 2, expected struct Reply with 4 elements at line 1 column 7"},
      {R"(["u",7,[],null,5])", "trailing characters at line 1 column 16"},
      {R"({"user_id":"u","sequence":1,"devices":[["d"]]})",
       "invalid length 1, expected struct Device with 2 elements at line 1 column 44"},
      // Required fields are checked when the object closes, in declaration order.
      {R"({})", "missing field `user_id` at line 1 column 2"},
      {R"({"devices":[],"user_id":"u"})", "missing field `sequence` at line 1 column 28"},
      // The first failure in the order of the text wins, before any missing field.
      {R"({"sequence":"1","user_id":5})", "invalid type: string \"1\", expected i64 at line 1 column 15"},
      {R"({"user_id":5,"sequence":"1"})", "invalid type: integer `5`, expected a string at line 1 column 12"},
      {R"({"user_id":"u","sequence":1,"devices":null})", "invalid type: null, expected a sequence at line 1 column 42"},
      {R"({"user_id":"u","sequence":1,"devices":{}})", "invalid type: map, expected a sequence at line 1 column 39"},
      {R"({"user_id":"u","sequence":1,"devices":[null]})",
       "invalid type: null, expected struct Device at line 1 column 43"},
      {R"({"user_id":[],"sequence":1})", "invalid type: sequence, expected a string at line 1 column 12"},
      {R"("u")", "invalid type: string \"u\", expected struct Reply at line 1 column 3"},
      // A record key given twice, even after a null; an unknown key may repeat.
      {R"({"user_id":null,"user_id":"u"})", "invalid type: null, expected a string at line 1 column 15"},
      {R"({"extra":null,"extra":1})", "duplicate field `extra` at line 1 column 21"},
      {R"({"x":1,"x":2,"user_id":"u","sequence":1,"devices":[]})",
       R"({"user_id":"u","sequence":1,"devices":[],"extra":null})"},
      // Numbers: a fraction or an exponent makes a real; so does an integer beyond 64 bits.
      {R"({"user_id":"u","sequence":7.0})", "invalid type: floating point `7.0`, expected i64 at line 1 column 29"},
      {R"({"user_id":"u","sequence":1e2})", "invalid type: floating point `100.0`, expected i64 at line 1 column 29"},
      {R"({"user_id":"u","sequence":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 45"},
      {R"({"user_id":"u","sequence":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e+19`, expected i64 at line 1 column 46"},
      {R"({"user_id":"u","sequence":-9223372036854775809})",
       "invalid type: floating point `-9.223372036854776e+18`, expected i64 at line 1 column 46"},
      // Whatever follows the value; syntax errors carry the same position suffix.
      {"{\"user_id\":\"u\",\"sequence\":1,\"devices\":[]}\n{}", "trailing characters at line 2 column 1"},
      {"{\"user_id\":\"u\",\n\"sequence\":",
       "syntax error while parsing value - unexpected end of input; expected "
       "'[', '{', or a literal at line 2 column 11"},
      {"",
       "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line 1 "
       "column 0"},
      {"{\"user_id\":\"\xff\"}",
       "syntax error while parsing value - invalid string: ill-formed UTF-8 byte at line 1 "
       "column 13"},
      {R"({"user_id":"u","sequence":1e400})", "number overflow parsing '1e400' at line 1 column 31"},
      // A missing field is found before what follows the value.
      {R"({} x)", "missing field `user_id` at line 1 column 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_and_write<Reply>(c.input), c.answer) << c.input;
}

TEST(ReplyReader, NestingStopsAt128Levels) {
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  EXPECT_TRUE(read_reply<Json>(nested(128)));
  EXPECT_EQ(read_reply<Json>(nested(129)).error(), "recursion limit exceeded at line 1 column 129");
  // Also inside a value that is skipped.
  EXPECT_EQ(read_and_write<Reply>("{\"skip\":" + nested(129) + "}"), "recursion limit exceeded at line 1 column 136");
}

TEST(ReplyReader, PlainValuesAndLists) {
  const Case cases[] = {
      {"[]", "[]"},
      {R"(["a","b"])", R"(["a","b"])"},
      {"null", "invalid type: null, expected a sequence at line 1 column 4"},
      {"[1]", "invalid type: integer `1`, expected a string at line 1 column 2"},
      {R"(["a"] ["b"])", "trailing characters at line 1 column 7"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_and_write<std::vector<std::string>>(c.input), c.answer) << c.input;
}

// The relay's answers to the device links, the account's texts, invites and registration: read by
// the same strict reader (a key given twice, trailing text or a wrong type refuse the answer);
// answer "" is a refusal.
TEST(ReplyReader, TheRelaysLinkAccountAndInviteAnswers) {
  const Case texts[] = {
      {R"({"texts":[{"sequence":1,"sealed":"c2VhbGVk"},{"sealed":"dGV4dA==","sequence":2}]})",
       R"({"texts":[{"sequence":1,"sealed":"c2VhbGVk"},{"sequence":2,"sealed":"dGV4dA=="}],"more":null})"},
      {R"({"texts":[]})", R"({"texts":[],"more":null})"},
      // A relay that pages says whether texts are left.
      {R"({"more":true,"texts":[{"sequence":3,"sealed":"eA=="}]})",
       R"({"texts":[{"sequence":3,"sealed":"eA=="}],"more":true})"},
      {R"({"texts":[],"more":"yes"})", ""},
      {R"({"texts":[{"sequence":"1","sealed":"c2VhbGVk"}]})", ""},
      {R"({"texts":[{"sequence":1}]})", ""},
      {R"({"texts":[],"texts":[]})", ""},
      {R"({"texts":{}})", ""},
  };
  for (const auto& c : texts) {
    auto r = read_reply<AccountTextList>(c.input);
    EXPECT_EQ(r ? to_json_text(*r) : "", c.answer) << c.input;
  }
  EXPECT_EQ(read_reply<AccountTextPosted>(R"({"sequence":7})")->sequence, 7);
  EXPECT_FALSE(read_reply<AccountTextPosted>(R"({"sequence":7} x)"));
  EXPECT_FALSE(read_reply<AccountTextPosted>(R"({"sequence":1.5})"));
  EXPECT_EQ(read_reply<DeviceLinkCodeReply>(R"({"code":"K7Q2"})")->code, "K7Q2");
  EXPECT_FALSE(read_reply<DeviceLinkCodeReply>(R"({"code":null})"));
  EXPECT_EQ(read_reply<DeviceLinkTextReply>(R"({"sealed":"c2VhbGVk","ok":true})")->sealed, "c2VhbGVk");
  EXPECT_FALSE(read_reply<DeviceLinkTextReply>(R"({"sealed":"a","sealed":"b"})"));
  EXPECT_EQ(read_reply<RelayErrorReply>(R"({"error":"Device code already used"})")->error, "Device code already used");
  EXPECT_FALSE(read_reply<RelayErrorReply>(R"({"error":"a"}{})"));
  // The invite answers keep their members as JSON: one that is no text is the command's to name.
  auto redeemed = read_reply<InviteRedeemReply>(R"({"workspace_id":"w1","workspace_name":5,"role":"member"})");
  ASSERT_TRUE(redeemed);
  EXPECT_EQ(*redeemed->workspace_name, Json(5));
  EXPECT_FALSE(redeemed->workspace_key);
  EXPECT_FALSE(read_reply<InviteRedeemReply>(R"({"workspace_id":"w1","workspace_id":"w2"})"));
  EXPECT_EQ(*read_reply<InviteCreateReply>(R"({"code":"INV-1"})")->code, Json("INV-1"));
  EXPECT_EQ(*read_reply<RegisterReply>(R"({"user_id":"u-1","is_new":true})")->user_id, Json("u-1"));
}

}  // namespace
}  // namespace dorvane
