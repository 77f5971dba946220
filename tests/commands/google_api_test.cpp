// The Gmail and Calendar readers against the stand-in: what is asked (targets exactly as sent),
// how the replies map, and each failure's text.
#include "commands/google_api.h"

#include <regex>

#include "commands/google_fixture.h"
#include "platform/util.h"

namespace dorvane {
namespace {

using nlohmann::json;
using testing::KeyDb;
using testing::TestGoogle;

const std::string kThreads = "/gmail/v1/users/me/threads";
// Targets are compared as whole strings, so the order of the repeated metadataHeaders is part of
// the expectation.
const std::string kMetadata = "?format=metadata&metadataHeaders=Subject&metadataHeaders=From&metadataHeaders=Date";
const std::string kEvents = "/calendar/v3/calendars/primary/events";

// A connected account whose token has an hour left, and the stand-in it talks to.
struct Connected {
  // The account exists purely as two stored keys: the token, and its expiry as Unix seconds in
  // text. The commands find both through the state registered last.
  Connected() {
    testing::use_google(google);
    keys.put("google_access_token", "at-1");
    keys.put("google_expires_at", std::to_string(unix_seconds() + 3600));
    registry.manage(keys.state);
  }
  testing::CommandAnswer call(const std::string& name, const json& args) {
    return testing::run_command(name, args, registry);
  }
  TestGoogle google;
  KeyDb keys;
  StateRegistry registry;
};

TEST(GmailThreads, AskForTheContactsMailAndMapTheFirstMessage) {
  Connected c;
  // Four references are listed but the call asks for 3, so t4 has no scripted reply and must not
  // be requested. The unknown "x" is ignored.
  c.google.script(kThreads, 200, R"({"threads":[{"id":"t1"},{"id":"a/b?c"},{"id":"gone"},{"id":"t4"}],"x":1})");
  // Header names match in any letter case and the first match wins: "SUBJECT" gives "Hi" and the
  // later "subject" is passed over.
  c.google.script(kThreads + "/t1", 200,
                  R"({"id":"t1","snippet":"s1","messages":[{"labelIds":["INBOX","UNREAD"],"payload":{"headers":[)"
                  R"({"name":"SUBJECT","value":"Hi"},{"name":"From","value":"Ana <a@x>"},)"
                  R"({"name":"subject","value":"second"},{"name":"Date","value":"Mon, 1 Dec"}]}},)"
                  R"({"labelIds":["UNREAD"]}]})");
  // Labels, unlike header names, are case-sensitive: "unread" leaves the flag false. The missing
  // snippet and headers become empty strings.
  c.google.script(kThreads + "/a%2Fb%3Fc", 200, R"({"id":"a/b?c","messages":[{"labelIds":["unread"]}]})");
  // A thread answered with an HTTP error is left out and the rest are still returned, hence two
  // results from three requests. A dropped or unreadable thread reply fails the whole call
  // instead, as the next test shows.
  c.google.script(kThreads + "/gone", 404, R"({"error":"not found"})");

  auto answer = c.call("gmail_list_threads", {{"contactEmail", "Ann+\"x\"@Ex.com"}, {"maxResults", 3}});
  ASSERT_TRUE(answer.ok) << answer.text;
  const json expected = json::parse(
      R"([{"id":"t1","subject":"Hi","snippet":"s1","from":"Ana <a@x>","date":"Mon, 1 Dec","unread":true},)"
      R"({"id":"a/b?c","subject":"","snippet":"","from":"","date":"","unread":false}])");
  EXPECT_EQ(answer.json(), expected);

  // The address quoted without its own quotes; the id of the reply kept to one path segment;
  // only the first n references read.
  EXPECT_EQ(c.google.targets(),
            (std::vector<std::string>{
                kThreads + "?maxResults=3&q=from%3A%22Ann%2Bx%40Ex.com%22%20OR%20to%3A%22Ann%2Bx%40Ex.com%22",
                kThreads + "/t1" + kMetadata, kThreads + "/a%2Fb%3Fc" + kMetadata, kThreads + "/gone" + kMetadata}));
  for (const auto& entry : c.google.log()) EXPECT_EQ(entry["authorization"], "Bearer at-1");
}

TEST(GmailThreads, FailuresAndEmptyLists) {
  struct Case {
    const char* name;
    json args;
    std::string list_reply;    // "STATUS DROP BODY"
    std::string thread_reply;  // for /threads/t1, or empty
    std::string answer;        // the value, or "error:<prefix>"
    // Left empty, the requests of that case are not compared.
    std::vector<std::string> targets;
  } cases[] = {
      {"no address", json::object(), "200 0 {}", "", "[]", {kThreads + "?maxResults=20&q="}},
      {"empty address",
       {{"contactEmail", ""}, {"maxResults", 0}},
       "200 0 {\"threads\":null}",
       "",
       "[]",
       {kThreads + "?maxResults=0&q=from%3A%22%22%20OR%20to%3A%22%22"}},
      {"refused list", json::object(), "403 0 denied", "", "error:Gmail API error: HTTP 403: denied", {}},
      {"unreadable list",
       json::object(),
       "200 0 {\"threads\":[{\"x\":1}]}",
       "",
       "error:error decoding response body",
       {}},
      {"dropped list", json::object(), "200 1 {}", "", "error:error sending request for url (", {}},
      {"unreadable thread",
       json::object(),
       "200 0 {\"threads\":[{\"id\":\"t1\"}]}",
       "200 0 {\"snippet\":\"x\"}",
       "error:error decoding response body",
       {}},
      {"dropped thread",
       json::object(),
       "200 0 {\"threads\":[{\"id\":\"t1\"}]}",
       "200 1 {}",
       "error:error sending request for url (",
       {}},
  };
  Connected c;
  auto script = [&](const std::string& path, const std::string& reply) {
    // Reading with >> stops at white space, so a scripted body must not contain any. "403 0
    // denied" gives status 403, no drop and the body "denied".
    std::istringstream in(reply);
    int status = 0, drop = 0;
    std::string body;
    in >> status >> drop >> body;
    c.google.script(path, status, body, 0, drop != 0);
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // One Connected serves all the cases, so what earlier cases requested has to be forgotten
    // before targets are compared.
    c.google.clear();
    script(kThreads, k.list_reply);
    if (!k.thread_reply.empty()) script(kThreads + "/t1", k.thread_reply);
    auto answer = c.call("gmail_list_threads", k.args);
    if (k.answer.rfind("error:", 0) == 0) {
      ASSERT_FALSE(answer.ok) << answer.text;
      // The 6 is the length of "error:". Just the beginning of the text is compared, because a
      // failed request goes on to name its URL after the bracket.
      EXPECT_EQ(answer.text.substr(0, k.answer.size() - 6), k.answer.substr(6));
    } else {
      ASSERT_TRUE(answer.ok) << answer.text;
      EXPECT_EQ(answer.text, k.answer);
    }
    if (!k.targets.empty()) {
      EXPECT_EQ(c.google.targets(), k.targets);
    }
  }
}

TEST(GoogleReaders, ArgumentsAndTheConnectionAreCheckedBeforeAnyRequest) {
  Connected c;
  // A whole number written as 20.0 is refused too: JSON keeps it as floating point, and no
  // conversion is tried.
  for (const json& bad :
       {json{{"maxResults", -1}}, json{{"maxResults", 2.5}}, json{{"maxResults", 20.0}}, json{{"maxResults", "20"}}}) {
    auto answer = c.call("gmail_list_threads", bad);
    EXPECT_FALSE(answer.ok) << bad.dump();
    EXPECT_NE(answer.text.find("`maxResults`"), std::string::npos) << answer.text;
  }
  // With both arguments wrong, the error names contactEmail, so it is decoded before maxResults.
  auto named = c.call("gmail_list_threads", {{"contactEmail", 5}, {"maxResults", -1}});
  EXPECT_NE(named.text.find("`contactEmail`"), std::string::npos) << named.text;
  EXPECT_FALSE(c.call("gcal_list_events", {{"timeMin", 5}}).ok);

  // A key store without a Google token, in a registry of its own, so that the connected account
  // above cannot be picked up.
  KeyDb nobody;
  StateRegistry registry;
  registry.manage(nobody.state);
  for (const char* command : {"gmail_list_threads", "gcal_list_events"}) {
    auto answer = testing::run_command(command, json::object(), registry);
    EXPECT_EQ(answer.text, "Google not connected") << command;
  }
  EXPECT_TRUE(c.google.log().empty());
}

TEST(CalendarEvents, AskForTheWindowAndMapEachEvent) {
  Connected c;
  // Each item shows a different fallback. The first has both dateTime and date, and dateTime wins.
  // The second is an all-day event with dates alone, and its empty summary stays empty. The third
  // lacks nearly everything: a missing summary becomes "(No title)", missing id and times become
  // empty strings, and the other fields become null.
  c.google.script(kEvents, 200,
                  R"({"kind":"x","items":[)"
                  R"({"id":"e1","summary":"Call","start":{"dateTime":"2026-01-05T10:00:00+01:00","date":"2026-01-05"},)"
                  R"("end":{"dateTime":"2026-01-05T11:00:00+01:00"},"location":"Room 1","description":"d",)"
                  R"("htmlLink":"https://cal/e1"},)"
                  R"({"id":"e2","summary":"","start":{"date":"2026-01-06"},"end":{"date":"2026-01-07"}},)"
                  R"({"start":{}}]})");
  // maxResults 0 is sent as 0 and not replaced by the default of 50. The plus sign of the timeMax
  // offset must go out as %2B, since a bare plus in a query is commonly read as a space.
  auto answer = c.call(
      "gcal_list_events",
      {{"timeMin", "2026-01-01T00:00:00.000Z"}, {"timeMax", "2026-01-31T23:59:59+01:00"}, {"maxResults", 0}});
  ASSERT_TRUE(answer.ok) << answer.text;
  const json expected = json::parse(
      R"([{"id":"e1","summary":"Call","start":"2026-01-05T10:00:00+01:00","end":"2026-01-05T11:00:00+01:00",)"
      R"("location":"Room 1","description":"d","html_link":"https://cal/e1"},)"
      R"({"id":"e2","summary":"","start":"2026-01-06","end":"2026-01-07","location":null,"description":null,)"
      R"("html_link":null},)"
      R"j({"id":"","summary":"(No title)","start":"","end":"","location":null,"description":null,"html_link":null}])j");
  EXPECT_EQ(answer.json(), expected);
  EXPECT_EQ(c.google.targets(),
            std::vector<std::string>{kEvents + "?timeMin=2026-01-01T00%3A00%3A00.000Z&maxResults=0&singleEvents=true"
                                               "&orderBy=startTime&timeMax=2026-01-31T23%3A59%3A59%2B01%3A00"});

  // Without a window: from now, at most 50, no upper bound.
  c.google.clear();
  // A reply without "items" is an empty list, not an error.
  c.google.script(kEvents, 200, "{}");
  answer = c.call("gcal_list_events", json::object());
  EXPECT_EQ(answer.text, "[]");
  ASSERT_EQ(c.google.targets().size(), 1u);
  // The time is the moment of the call, so its shape is checked and not its value: a fraction of
  // 3, 6 or 9 digits, or none. kEvents has no characters special to a regex and can be joined in
  // unescaped.
  EXPECT_TRUE(
      std::regex_match(c.google.targets()[0],
                       std::regex(kEvents + R"(\?timeMin=\d{4}-\d\d-\d\dT\d\d%3A\d\d%3A\d\d(\.\d{3}|\.\d{6}|\.\d{9})?)"
                                            R"(%2B00%3A00&maxResults=50&singleEvents=true&orderBy=startTime)")))
      << c.google.targets()[0];

  // An HTTP error carries the status and the body into the text. In the last case a single event
  // with a numeric date fails the whole list, where a missing date would have been accepted.
  struct Case {
    int status;
    std::string body;
    std::string error;
  } failures[] = {{403, "forbidden", "Calendar API error: HTTP 403: forbidden"},
                  {200, R"({"items":5})", "error decoding response body"},
                  {200, R"({"items":[{"start":{"date":1}}]})", "error decoding response body"}};
  for (const auto& f : failures) {
    c.google.script(kEvents, f.status, f.body);
    EXPECT_EQ(c.call("gcal_list_events", json::object()).text, f.error);
  }
}

TEST(CalendarEvents, TheCurrentTimeIsWrittenWithTheDigitsItNeeds) {
  using namespace std::chrono;
  const auto base = sys_seconds{seconds{1767225600}};  // 2026-01-01 00:00:00 UTC
  // The fraction takes the fewest digits out of 0, 3, 6 or 9 that lose nothing: 120 ms is written
  // .120, while 1 ns needs all nine.
  struct Case {
    nanoseconds fraction;
    const char* text;
  } cases[] = {{nanoseconds(0), "2026-01-01T00:00:00+00:00"},
               {milliseconds(120), "2026-01-01T00:00:00.120+00:00"},
               {microseconds(123456), "2026-01-01T00:00:00.123456+00:00"},
               {nanoseconds(123456789), "2026-01-01T00:00:00.123456789+00:00"},
               {nanoseconds(1), "2026-01-01T00:00:00.000000001+00:00"}};
  // Adding the fraction gives a nanosecond time point, cast back to the clock's own unit. The last
  // two cases therefore need a system_clock that counts in nanoseconds.
  for (const auto& c : cases)
    EXPECT_EQ(rfc3339_utc(time_point_cast<system_clock::duration>(base + c.fraction)), c.text);
  // No address gives an empty expression, which is the bare "q=" seen in the "no address" case. An
  // empty address is different and still searches for from:"" OR to:"".
  EXPECT_EQ(gmail_search_expression(std::nullopt), "");
  // The quote inside the address is removed, as it would otherwise end the quoted term early.
  EXPECT_EQ(gmail_search_expression("a\"b@x"), "from:\"ab@x\" OR to:\"ab@x\"");
}

}  // namespace
}  // namespace dorvane
