// The page bridge's shared pieces: call texts, answer texts, the two plug-ins, the set-up gate.
#include "hosts/bridge.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/opener.h"

namespace dorvane {
namespace {

TEST(PageBridge, OnlyWebMailAndPhoneAddressesMayBeOpened) {
  for (const char* ok : {"https://example.com", "http://example.com/a?b=c#d", "HTTPS://EXAMPLE.COM/x",
                         "mailto:someone@example.com", "mailto:a@example.com?subject=Hi%20there", "tel:+1-555-0100"})
    EXPECT_TRUE(check_openable_url(ok)) << ok;
  for (const char* bad : {"javascript:alert(1)", "file:///etc/passwd", "data:text/html,<b>x</b>", "ftp://example.com",
                          "example.com", "//example.com", "https://", "http:///path", " https://example.com",
                          "https://exa mple.com", "https://example.com\n", "java\tscript:alert(1)", "vbscript:x",
                          "smb://host/share", "dorvane://app/index.html", ""}) {
    auto refused = check_openable_url(bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error(), std::string("Not allowed to open url ") + bad);
  }
}

TEST(PageBridge, CallTextsAreReadOrRefusedWithAReason) {
  auto call = read_page_call(R"({"cmd":"get_contact","args":{"id":"c1"}})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->name, "get_contact");
  EXPECT_EQ(call->args, Json({{"id", "c1"}}));
  auto bare = read_page_call(R"({"cmd":"check_has_user"})");
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->args.is_object() && bare->args.empty());
  for (const char* bad : {"", "nope", "[]", R"({"args":{}})", R"({"cmd":5})"}) {
    auto refused = read_page_call(bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().rfind("malformed request: ", 0), 0u) << bad;
  }
}

TEST(PageBridge, AnswersCarryTheValueTextAsWrittenAndErrorsAsPlainStrings) {
  EXPECT_EQ(page_answer_text(true, R"({"z":1,"a":2})"), R"({"ok":true,"value":{"z":1,"a":2}})");
  EXPECT_EQ(page_answer_text(true, "null"), R"({"ok":true,"value":null})");
  EXPECT_EQ(page_answer_text(false, "Bad \"x\"\n"), R"({"ok":false,"error":"Bad \"x\"\n"})");
}

struct Answer {
  bool ok = false;
  std::string text;
  bool given = false;
};

ReplyHandle capture(Answer& answer) {
  return ReplyHandle([&answer](bool ok, std::string text) { answer = {ok, std::move(text), true}; });
}

class PluginCalls : public ::testing::Test {
 protected:
  void SetUp() override {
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
    EXPECT_TRUE(answer.given) << name;
    return answer;
  }

  App app;
  std::vector<std::string> opened;
  std::vector<Json> picker_options;
};

TEST_F(PluginCalls, TheOpenerOpensAllowedAddressesWithTheDefaultHandlerOnly) {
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
  EXPECT_EQ(opened, std::vector<std::string>{"mailto:a@example.com"});
}

TEST_F(PluginCalls, TheDialogGoesToTheHostsPickerAndOtherPluginsAreNotAllowed) {
  Json options = {{"multiple", false}, {"filters", Json::array()}};
  Answer picked = deliver("plugin:dialog|open", {{"options", options}});
  EXPECT_TRUE(picked.ok);
  EXPECT_EQ(picked.text, "\"/picked.csv\"");
  EXPECT_EQ(picker_options, std::vector<Json>{options});
  for (const char* name : {"plugin:dialog|save", "plugin:dialog|message", "plugin:opener|reveal_item_in_dir",
                           "plugin:fs|read_file", "plugin:shell|execute"}) {
    Answer refused = deliver(name, Json::object());
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, std::string("Command ") + name + " not allowed by ACL");
  }
  Answer unknown = deliver("x", Json::object());
  EXPECT_EQ(unknown.text, "Command x not found");
  EXPECT_TRUE(opened.empty());
}

TEST(SetupGate, CallsBeforeTheSetUpStepWaitAndThenPassInArrivalOrder) {
  SetupGate gate;
  std::vector<int> order;
  gate.pass([&] { order.push_back(1); });
  gate.pass([&] { order.push_back(2); });
  EXPECT_TRUE(order.empty());
  gate.open();
  gate.pass([&] { order.push_back(3); });
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace dorvane
