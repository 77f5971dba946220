// The page bridge's shared pieces: call texts, answer texts, the two plug-ins, the set-up gate.
#include "hosts/bridge.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/opener.h"

namespace dorvane {
namespace {

// The one check every opener goes through (bridge, window, headless and browser hosts).
TEST(PageBridge, OnlyWebMailAndPhoneAddressesMayBeOpened) {
  // Schemes and mail field names match in either case. An empty field between two ampersands
  // passes, and so do raw UTF-8 letters such as C3 A9 in a path, though the control character C2
  // 85 is refused below.
  for (const char* ok :
       {"https://example.com", "http://example.com/a?b=c#d", "HTTPS://EXAMPLE.COM/x", "Http://example.com:8080/",
        "https://user@example.com/", "http://[::1]:8000/", "mailto:someone@example.com",
        "mailto:a@example.com?subject=Hi%20there", "MAILTO:a@example.com?Subject=x&body=y&cc=b@x&bcc=c@x",
        "mailto:?body=x", "mailto:a@x?subject=a&&body=b", "tel:+1-555-0100", "TEL:+15550100",
        "https://example.com/caf\xC3\xA9"})
    EXPECT_TRUE(check_openable_url(ok)) << ok;
  // The recorder shows whether a refused address still reached the opener, which the returned
  // status alone could not tell.
  std::vector<std::string> opened;
  set_url_opener([&](const std::string& url) -> Status {
    opened.push_back(url);
    return {};
  });
  // Near misses of the accepted forms: a space or control character anywhere, an empty host before
  // a path or port, a letter in the port, and mail fields other than the accepted ones. The attach
  // field is tried in disguise too: %61ttach decodes to attach, and a semicolon or a hash stands
  // where a mail program might split the fields differently.
  for (const char* bad : {"javascript:alert(1)",
                          "JavaScript:alert(1)",
                          "JAVASCRIPT:alert(1)",
                          "javascript://%0Aalert(1)",
                          " javascript:alert(1)",
                          "java\tscript:alert(1)",
                          "javascript\n:alert(1)",
                          "vbscript:x",
                          "file:///etc/passwd",
                          "FILE:///etc/passwd",
                          "data:text/html,<b>x</b>",
                          "ftp://example.com",
                          "example.com",
                          "//example.com",
                          "https://",
                          "http:///path",
                          "https://:80/",
                          "https://example.com:8o/",
                          " https://example.com",
                          "https://exa mple.com",
                          "https://example.com\n",
                          "https://example.com/\r\nX: y",
                          "https://example.com/\x7f",
                          "https://example.com/\xC2\x85",
                          "mailto:x@y?attach=/etc/passwd",
                          "mailto:x@y?subject=a&attach=/etc/passwd",
                          "mailto:x@y?ATTACH=/etc/passwd",
                          "mailto:x@y?%61ttach=/etc/passwd",
                          "mailto:x@y?attachment=/etc/passwd",
                          "mailto:x@y?to=a@x",
                          "mailto:x@y?subject=x#&attach=/etc/passwd",
                          "mailto:x@y#attach=/etc/passwd",
                          "mailto:x@y;attach=/etc/passwd",
                          "mailto:x@y?subject=x;attach=/etc/passwd",
                          "mailto:x@y?;attach=/etc/passwd",
                          "mailto:x@y?subject=a&;attach=/etc/passwd",
                          "mailto:;attach=/etc/passwd",
                          "smb://host/share",
                          "dorvane://app/index.html",
                          ":x",
                          ""}) {
    auto refused = check_openable_url(bad);
    ASSERT_FALSE(refused) << bad;
    // The message repeats the address unchanged, control characters included; for the empty
    // address it ends right after the space.
    EXPECT_EQ(refused.error(), std::string("Not allowed to open url ") + bad);
    // The opener itself refuses it too: no host can hand it on around the check.
    EXPECT_FALSE(open_url(bad)) << bad;
  }
  EXPECT_TRUE(opened.empty());
  // An accepted address must arrive here, otherwise the empty list above could just mean that the
  // recorder was not connected.
  EXPECT_TRUE(open_url("TEL:+15550100"));
  EXPECT_EQ(opened, std::vector<std::string>{"TEL:+15550100"});
  // The recorder refers to a local vector, so it has to be removed before that vector goes out of
  // scope.
  set_url_opener(nullptr);
}

TEST(PageBridge, CallTextsAreReadOrRefusedWithAReason) {
  auto call = read_page_call(R"({"cmd":"get_contact","args":{"id":"c1"}})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->name, "get_contact");
  EXPECT_EQ(call->args, Json({{"id", "c1"}}));
  // A call without args reads as an empty object rather than null, so commands can look up fields
  // in it either way.
  auto bare = read_page_call(R"({"cmd":"check_has_user"})");
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->args.is_object() && bare->args.empty());
  // In turn: no text, text that is not JSON, JSON that is not an object, a missing cmd, and a cmd
  // that is not a string.
  for (const char* bad : {"", "nope", "[]", R"({"args":{}})", R"({"cmd":5})"}) {
    auto refused = read_page_call(bad);
    ASSERT_FALSE(refused) << bad;
    // Finding the prefix at position 0 pins only the start of the message; the reason after it may
    // be worded freely.
    EXPECT_EQ(refused.error().rfind("malformed request: ", 0), 0u) << bad;
  }
}

TEST(PageBridge, AnswersCarryTheValueTextAsWrittenAndErrorsAsPlainStrings) {
  // The z stays before the a: the value is already JSON text and goes in as it stands, so a caller
  // has to pass valid JSON. An error is the opposite case, plain text that gets quoted and escaped
  // here.
  EXPECT_EQ(page_answer_text(true, R"({"z":1,"a":2})"), R"({"ok":true,"value":{"z":1,"a":2}})");
  EXPECT_EQ(page_answer_text(true, "null"), R"({"ok":true,"value":null})");
  EXPECT_EQ(page_answer_text(false, "Bad \"x\"\n"), R"({"ok":false,"error":"Bad \"x\"\n"})");
  // Bytes from outside that are not UTF-8 never reach the page as they are.
  EXPECT_EQ(page_answer_text(false, "Gmail API error: HTTP 400: \xFF\xC3("),
            "{\"ok\":false,\"error\":\"Gmail API error: HTTP 400: \xEF\xBF\xBD\xEF\xBF\xBD(\"}");
  // C3 A9 is a complete character and passes unescaped, whereas the lone C3 before the bracket
  // above became a replacement character.
  EXPECT_EQ(page_answer_text(true, "\"caf\xC3\xA9\""), "{\"ok\":true,\"value\":\"caf\xC3\xA9\"}");
}

// The given flag tells a refusal from no answer at all, since ok is false in both.
struct Answer {
  bool ok = false;
  std::string text;
  bool given = false;
};

// The handle keeps a reference, so the Answer must outlive every use of the handle.
ReplyHandle capture(Answer& answer) {
  return ReplyHandle([&answer](bool ok, std::string text) { answer = {ok, std::move(text), true}; });
}

class PluginCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    // The opener captures the fixture, which is why TearDown has to take it away before the
    // fixture is destroyed.
    set_url_opener([this](const std::string& url) -> Status {
      opened.push_back(url);
      return {};
    });
  }
  void TearDown() override { set_url_opener(nullptr); }

  Answer deliver(const std::string& name, Json args) {
    Answer answer;
    deliver_page_call(app, CommandCall{name, std::move(args)}, capture(answer),
                      [this](const Json& options, const ReplyHandle& r) {
                        picker_options.push_back(options);
                        r.resolve("\"/picked.csv\"");
                      });
    // The handle points at the local answer, so the reply must have come before this function
    // returns.
    EXPECT_TRUE(answer.given) << name;
    return answer;
  }

  App app;
  std::vector<std::string> opened;
  std::vector<Json> picker_options;
};

TEST_F(PluginCalls, TheOpenerOpensAllowedAddressesWithTheDefaultHandlerOnly) {
  // A null "with" counts as no program chosen, so the call goes through; a named program is
  // refused below even for an allowed address.
  Answer ok = deliver("plugin:opener|open_url", {{"url", "mailto:a@example.com"}, {"with", nullptr}});
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.text, "null");
  Answer refused = deliver("plugin:opener|open_url", {{"url", "file:///etc/passwd"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, "Not allowed to open url file:///etc/passwd");
  Answer other_program = deliver("plugin:opener|open_url", {{"url", "https://example.com"}, {"with", "/bin/sh"}});
  EXPECT_FALSE(other_program.ok);
  EXPECT_EQ(other_program.text.rfind("Not allowed to open url https://example.com with ", 0), 0u);
  Answer no_url = deliver("plugin:opener|open_url", Json::object());
  EXPECT_FALSE(no_url.ok);
  // Four calls were made and one address arrived: the three refusals stopped before the opener.
  EXPECT_EQ(opened, std::vector<std::string>{"mailto:a@example.com"});
}

TEST_F(PluginCalls, TheDialogGoesToTheHostsPickerAndOtherPluginsAreNotAllowed) {
  Json options = {{"multiple", false}, {"filters", Json::array()}};
  Answer picked = deliver("plugin:dialog|open", {{"options", options}});
  EXPECT_TRUE(picked.ok);
  EXPECT_EQ(picked.text, "\"/picked.csv\"");
  // The picker gets the inner options object itself, not the args that wrap it.
  EXPECT_EQ(picker_options, std::vector<Json>{options});
  // Permission goes by the whole command name: dialog|save and opener|reveal_item_in_dir are
  // refused although other commands of the same plug-ins work.
  for (const char* name : {"plugin:dialog|save", "plugin:dialog|message", "plugin:opener|reveal_item_in_dir",
                           "plugin:fs|read_file", "plugin:shell|execute"}) {
    Answer refused = deliver(name, Json::object());
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, std::string("Command ") + name + " not allowed by ACL");
  }
  // A name without the plugin: prefix is answered as an unknown command, not as a forbidden one.
  Answer unknown = deliver("x", Json::object());
  EXPECT_EQ(unknown.text, "Command x not found");
  EXPECT_TRUE(opened.empty());
}

TEST(SetupGate, CallsBeforeTheSetUpStepWaitAndThenPassInArrivalOrder) {
  SetupGate gate;
  std::vector<int> order;
  // Before open() a passed call is only kept; the empty list below proves that it did not run on
  // arrival.
  gate.pass([&] { order.push_back(1); });
  gate.pass([&] { order.push_back(2); });
  EXPECT_TRUE(order.empty());
  gate.open();
  // Once open, the gate runs a call inside pass() itself. The kept calls 1 and 2 must have run by
  // then, or 3 would come ahead of them.
  gate.pass([&] { order.push_back(3); });
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace dorvane
