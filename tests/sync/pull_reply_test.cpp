/*
 * Checks that a pull reply means the same whichever of two readings takes it: a plain one for
 * simple bodies or a strict one for the rest. A table of bodies goes through both and through
 * read_pull_reply, which must agree with the strict reading in value and in error. Long texts with
 * one changed byte then probe the limits of the plain reading, and a last test checks the values
 * of the elements. The plain reading may decline a body, but it must not answer differently.
 */
#include "sync/pull_reply.h"

#include <gtest/gtest.h>

#include <string>

namespace dorvane {
namespace {

// The plain reading must answer exactly what the strict one answers, or leave the body to it.
TEST(PullReply, ThePlainReadingAgreesWithTheStrictOneOrStandsAside) {
  struct Case {
    const char* body;
    // False does not mean that the body is wrong: -3 and 7.0 are valid JSON numbers, yet the plain
    // reading leaves them to the strict one, as it does broken bodies such as 012.
    bool plain;  // the plain reading takes it
  };
  const Case cases[] = {
      {R"({"operations":[{"device_id":"d1","payload":"AAEC+/==","sequence":1},{"device_id":"d2","payload":"x","sequence":22}],"more":true})",
       true},
      {R"({"operations":[]})", true},
      {" {\n \"operations\" : [ { \"sequence\" : 0 , \"payload\" : \"p\" } ] ,\t\"more\" : false }\r\n", true},
      {R"({"operations":[{}],"note":"x","count":3,"flag":null})", true},
      {R"({"operations":[{"sequence":5,"payload":"p","device_id":"d","created_at":"2024-01-01 00:00:00"}]})", true},
      {R"({})", true},
      // Everything below is left to the strict reading.
      {R"({"operations":[{"sequence":-3,"payload":"p"}]})", false},
      {R"({"operations":[{"sequence":7.0,"payload":"p"}]})", false},
      {R"({"operations":[{"sequence":1e2,"payload":"p"}]})", false},
      {R"({"operations":[{"sequence":"7","payload":"p"}]})", false},
      {R"({"operations":[{"sequence":99999999999999999999,"payload":"p"}]})", false},
      {R"({"operations":[{"sequence":9223372036854775807,"payload":"p"}]})", false},
      {R"({"operations":[{"sequence":012,"payload":"p"}]})", false},
      {R"({"operations":[{"sequence":1,"payload":"a\"b"}]})", false},
      {R"({"operations":[{"sequence":1,"payload":"\u0041"}]})", false},
      {"{\"operations\":[{\"sequence\":1,\"payload\":\"caf\xc3\xa9\"}]}", false},
      {"{\"operations\":[{\"sequence\":1,\"payload\":\"\xff\"}]}", false},
      {"{\"operations\":[{\"sequence\":1,\"payload\":\"\x7f\"}]}", false},
      {R"({"operations":[],"count":-1})", false},
      {R"({"operations":[],"count":01})", false},
      {R"({"operations":[],"count":1234567890123456789})", false},
      {R"({"operations":[{"sequence":1,"sequence":2}]})", false},
      {R"({"operations":[{"sequence":1}],"operations":[{"sequence":2}]})", false},
      {R"({"operations":[{"sequence":1,"payload":null}]})", false},
      {R"({"operations":[{"sequence":1,"extra":{"a":1}}]})", false},
      {R"({"operations":[1,"x",{"sequence":2}]})", false},
      {R"({"operations":{"sequence":1}})", false},
      {R"({"operations":[],"more":"yes"})", false},
      {R"({"operations":[],"more":true,"more":false})", false},
      {R"({"operations":[]} x)", false},
      {R"({"operations":[{"sequence":1,}]})", false},
      {R"({"operations":[{"sequence":1})", false},
      {R"([{"sequence":1}])", false},
      {R"("text")", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto plain = read_plain_pull_reply(c.body);
    EXPECT_EQ(plain.has_value(), c.plain);
    auto strict = read_any_pull_reply(c.body);
    // A body taken by the plain reading must also be accepted by the strict one, with an equal
    // result. A declined body needs no comparison here.
    if (plain) {
      ASSERT_TRUE(strict) << strict.error();
      EXPECT_EQ(*plain, *strict);
    }
    auto read = read_pull_reply(c.body);
    // The joined reading has to match the strict one on failures too, down to the error text, so
    // the plain reading cannot show through to a caller.
    ASSERT_EQ(static_cast<bool>(read), static_cast<bool>(strict));
    if (read)
      EXPECT_EQ(*read, *strict);
    else
      EXPECT_EQ(read.error(), strict.error());
  }
}

// A long text is read several bytes at a time: a byte the plain reading does not take sends the
// reply to the strict reading wherever it stands in the text.
TEST(PullReply, AByteOutsideThePlainTextsStandsAsideAnywhereInALongText) {
  // Forty bytes with the changed one at each position in turn cover the start, the middle and the
  // end of the steps in which the text is read.
  const std::string payload(40, 'A');
  for (std::size_t at = 0; at < payload.size(); ++at) {
    // The zero byte is added apart, because a string built from a literal ends at its first zero.
    // The others are control bytes, 0x7f, bytes from 0x80 up, the backslash and the tab.
    for (char c : std::string("\x01\x1f\x7f\x80\xc3\xff\\\t") + std::string(1, '\0')) {
      std::string text = payload;
      text[at] = c;
      const std::string body = R"({"operations":[{"sequence":1,"payload":")" + text + R"(","device_id":")" + text +
                               R"("}],"more":false})";
      // Without the cast to unsigned char, 0xff would be shown as -1 where char is signed; with it
      // the trace says 255.
      SCOPED_TRACE(testing::Message() << "byte " << static_cast<int>(static_cast<unsigned char>(c)) << " at " << at);
      EXPECT_FALSE(read_plain_pull_reply(body));
    }
    std::string text = payload;
    // The tilde is 0x7e, just below the refused 0x7f, so it marks the upper edge of what the plain
    // reading takes.
    text[at] = '~';
    auto plain = read_plain_pull_reply(R"({"operations":[{"payload":")" + text + R"("}]})");
    ASSERT_TRUE(plain);
    ASSERT_EQ(plain->operations.size(), 1u);
    EXPECT_EQ(plain->operations[0].payload, text);
  }
}

TEST(PullReply, TheElementsKeepTheirValues) {
  auto read = read_pull_reply(
      R"({"operations":[{"device_id":"dev-1","payload":"c2VhbGVk","sequence":41},{"payload":"b","sequence":42}],"more":true})");
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->object);
  // A separate flag for the array lets a reply without operations be told from one with an empty
  // list.
  EXPECT_TRUE(read->has_operations);
  ASSERT_EQ(read->operations.size(), 2u);
  EXPECT_EQ(read->operations[0], (PulledElement{41, "c2VhbGVk", "dev-1"}));
  // The second element has no device_id, which reads as an empty text and not as an error.
  // Payloads are kept as sent, without decoding.
  EXPECT_EQ(read->operations[1], (PulledElement{42, "b", ""}));
  EXPECT_EQ(read->more, true);
}

}  // namespace
}  // namespace dorvane
