/*
 * Checks that JSON replies from Google's sign-in, Gmail and Calendar services are read strictly
 * and that the answers built from them are written with fixed keys. A reply case is a table row:
 * its text goes through read_reply, the record goes to to_json_text either directly or after a
 * conversion, and the resulting string is compared whole. A failed read gives its error text
 * instead, so one expected string serves both outcomes and pins the message with its line and
 * column. The last test builds answer records in memory and checks only the writing.
 */
#include "records/google_records.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "records/json_writer.h"
#include "records/reply_reader.h"

namespace dorvane {
namespace {

using namespace google;

// One table row. The reader is a std::function, so template instantiations and plain functions
// such as thread_answer fit the same column.
struct Case {
  std::function<std::string(const std::string&)> read;
  std::string input;
  std::string answer;  // the record as written back, or the error text
};

// Reads the text as T and writes the record back, so the expected string shows what was kept:
// unknown keys vanish and an absent optional field turns into null.
template <class T>
std::string read_and_write(const std::string& text) {
  auto r = read_reply<T>(text);
  return r ? to_json_text(*r) : r.error();
}

// Google's reply turned into the answer the web application gets.
std::string thread_answer(const std::string& text) {
  auto r = read_reply<Thread>(text);
  // The conversion runs only on a record that was read. A reply without `id` ends here with the
  // reader's error, while missing optional parts reach the conversion and come out as empty
  // strings.
  return r ? to_json_text(gmail_thread_from_reply(*r)) : r.error();
}
// One bad event fails read_reply for the whole reply, so a partial list is never returned.
// Otherwise the events are converted one by one, in the order of the reply.
std::string events_answer(const std::string& text) {
  auto r = read_reply<EventList>(text);
  if (!r) return r.error();
  std::vector<GcalEvent> events;
  // `items` may be absent or null, and both count as an empty list, written as []. value_or
  // returns a vector by value, and the range-for keeps that temporary alive until the loop ends.
  for (const auto& e : r->items.value_or(std::vector<CalEvent>{})) events.push_back(gcal_event_from_reply(e));
  return to_json_text(events);
}

// The three records differ in what they require: `refresh_token` is optional in TokenResponse but
// an unknown, skipped key for RefreshResponse, and UserInfo has `email` alone.
TEST(GoogleReplies, SignIn) {
  const auto token = read_and_write<TokenResponse>;
  const auto refresh = read_and_write<RefreshResponse>;
  const auto user = read_and_write<UserInfo>;
  // The column is the last character of the offending value, or the closing bracket when something
  // is missing: in {"access_token":"ya29"} the brace is character 23, hence column 23 for
  // `expires_in`. In the array form the position picks the field, so ["ya29",60] puts 60 where
  // `refresh_token` belongs and is refused, while null in that place is accepted.
  const Case cases[] = {
      {token, R"({"access_token":"ya29","expires_in":3599})",
       R"({"access_token":"ya29","refresh_token":null,"expires_in":3599})"},
      {token, R"({"access_token":"ya29","expires_in":3599,"refresh_token":"1//r","scope":"a b","token_type":"Bearer"})",
       R"({"access_token":"ya29","refresh_token":"1//r","expires_in":3599})"},
      {token, R"({"access_token":"ya29","expires_in":"3599"})",
       "invalid type: string \"3599\", expected i64 at line 1 column 42"},
      {token, R"({"access_token":"ya29","expires_in":3599.5})",
       "invalid type: floating point `3599.5`, expected i64 at line 1 column 42"},
      {token, R"({"access_token":"ya29"})", "missing field `expires_in` at line 1 column 23"},
      {token, R"({"token_type":"Bearer"})", "missing field `access_token` at line 1 column 23"},
      {token, R"(["ya29",null,60])", R"({"access_token":"ya29","refresh_token":null,"expires_in":60})"},
      {token, R"(["ya29",60])", "invalid type: integer `60`, expected a string at line 1 column 10"},
      {token, R"("ya29")", "invalid type: string \"ya29\", expected struct TokenResponse at line 1 column 6"},
      {refresh, R"({"expires_in":3599,"refresh_token":"ignored"})", "missing field `access_token` at line 1 column 45"},
      {refresh, R"({"access_token":"new","expires_in":3599,"refresh_token":"ignored"})",
       R"({"access_token":"new","expires_in":3599})"},
      {refresh, R"(["new"])", "invalid length 1, expected struct RefreshResponse with 2 elements at line 1 column 7"},
      {user, R"({"email":"ada@example.org","verified_email":true})", R"({"email":"ada@example.org"})"},
      {user, R"({"id":"1"})", "missing field `email` at line 1 column 10"},
      {user, R"([])", "invalid length 0, expected struct UserInfo with 1 element at line 1 column 2"},
  };
  // The input goes into the failure message because all rows share this line, and EXPECT_EQ lets
  // the remaining rows run after a mismatch.
  for (const auto& c : cases) EXPECT_EQ(c.read(c.input), c.answer) << c.input;
}

// List replies are written back as read, which keeps an absent `threads` (null) apart from an
// empty one ([]).
TEST(GoogleReplies, GmailThreadsAndTheirAnswers) {
  const auto list = read_and_write<ThreadList>;
  // Header names match regardless of letter case and the first match wins: SUBJECT with Plans is
  // taken before subject with 2nd. A map where a list is expected is reported at its opening
  // brace, column 12 in {"threads":{}}.
  const Case cases[] = {
      {list, R"({"resultSizeEstimate":0})", R"({"threads":null})"},
      {list, R"({"threads":null})", R"({"threads":null})"},
      {list, R"({"threads":[]})", R"({"threads":[]})"},
      {list, R"({"threads":[{"id":"t1","snippet":"s","historyId":"9"},{"id":"t2"}],"nextPageToken":"p"})",
       R"({"threads":[{"id":"t1"},{"id":"t2"}]})"},
      {list, R"({"threads":[{"id":"t1"},{"snippet":"s"}]})", "missing field `id` at line 1 column 39"},
      {list, R"({"threads":[["t1"],"t2"]})",
       "invalid type: string \"t2\", expected struct ThreadRef at line 1 column 23"},
      {list, R"({"threads":{}})", "invalid type: map, expected a sequence at line 1 column 12"},
      {thread_answer,
       R"({"id":"t1","snippet":"Hello","messages":[{"labelIds":["INBOX","UNREAD"],"payload":{"headers":[)"
       R"({"name":"From","value":"Ada <ada@x.org>"},{"name":"SUBJECT","value":"Plans"},{"name":"subject","value":"2nd"},)"
       R"({"name":"date","value":"Tue, 2 Jan 2024 10:00:00 +0000"}]}},{"labelIds":["UNREAD"]}]})",
       R"({"id":"t1","subject":"Plans","snippet":"Hello","from":"Ada <ada@x.org>",)"
       R"("date":"Tue, 2 Jan 2024 10:00:00 +0000","unread":true})"},
      // Only the first message counts; the label must be written exactly so.
      {thread_answer, R"({"id":"t2","messages":[{"labelIds":["unread"]},{"labelIds":["UNREAD"]}]})",
       R"({"id":"t2","subject":"","snippet":"","from":"","date":"","unread":false})"},
      {thread_answer, R"({"id":"t3","messages":[{"payload":{"mimeType":"text/plain"},"labelIds":["UNREAD"]}]})",
       R"({"id":"t3","subject":"","snippet":"","from":"","date":"","unread":true})"},
      {thread_answer, R"({"id":"t4","messages":[]})",
       R"({"id":"t4","subject":"","snippet":"","from":"","date":"","unread":false})"},
      {thread_answer, R"({"id":"t5","messages":null,"snippet":null})",
       R"({"id":"t5","subject":"","snippet":"","from":"","date":"","unread":false})"},
      // Keys are Google's spelling exactly: labelids is another key.
      {thread_answer, R"({"id":"t6","messages":[{"labelids":["UNREAD"]}]})",
       R"({"id":"t6","subject":"","snippet":"","from":"","date":"","unread":false})"},
      {thread_answer, R"({"snippet":"s"})", "missing field `id` at line 1 column 15"},
      {thread_answer, R"({"id":"t7","messages":[{"payload":{"headers":[{"name":"Subject"}]}}]})",
       "missing field `value` at line 1 column 64"},
      {thread_answer, R"({"id":"t8","messages":[{"payload":{"headers":[{"name":"Subject","value":5}]}}]})",
       "invalid type: integer `5`, expected a string at line 1 column 73"},
      {thread_answer, R"({"id":"t9","messages":[{"payload":"none"}]})",
       "invalid type: string \"none\", expected struct Payload at line 1 column 40"},
      {thread_answer, R"({"id":"t10","messages":[{"labelIds":"UNREAD"}]})",
       "invalid type: string \"UNREAD\", expected a sequence at line 1 column 44"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.input), c.answer) << c.input;
}

// Missing event fields come out in two ways: `summary` becomes (No title) and `id`, `start` and
// `end` become empty strings, while `location`, `description` and `html_link` stay null.
TEST(GoogleReplies, CalendarEventsAndTheirAnswers) {
  // A start or end uses `dateTime` when present and `date` otherwise, so the first full event
  // yields 2024-01-02T10:00:00Z although it has both. A repeated record key is refused even if its
  // second value is null; column 44 is the end of the second `start` key. EventTime has two
  // fields, so a third array element counts as trailing characters, reported at column 51 where
  // "x" ends.
  const Case cases[] = {
      {events_answer, R"({"kind":"calendar#events"})", "[]"},
      {events_answer, R"({"items":null})", "[]"},
      {events_answer,
       R"({"items":[{"id":"e1","summary":"Review","start":{"dateTime":"2024-01-02T10:00:00Z","date":"2024-01-02"},)"
       R"("end":{"dateTime":"2024-01-02T11:00:00Z"},"location":"Room 4","description":"Q1","htmlLink":"https://c/e1",)"
       R"("status":"confirmed"}]})",
       R"([{"id":"e1","summary":"Review","start":"2024-01-02T10:00:00Z","end":"2024-01-02T11:00:00Z",)"
       R"("location":"Room 4","description":"Q1","html_link":"https://c/e1"}])"},
      // An all-day event has only dates; an empty event is valid.
      {events_answer, R"({"items":[{"start":{"date":"2024-01-02"},"end":{"date":"2024-01-03"}},{}]})",
       R"j([{"id":"","summary":"(No title)","start":"2024-01-02","end":"2024-01-03","location":null,)j"
       R"j("description":null,"html_link":null},{"id":"","summary":"(No title)","start":"","end":"",)j"
       R"("location":null,"description":null,"html_link":null}])"},
      {events_answer, R"({"items":[{"start":{},"htmllink":"x","start":null}]})",
       "duplicate field `start` at line 1 column 44"},
      {events_answer, R"({"items":[{"id":"e2","start":{"datetime":"2024-01-02T10:00:00Z"},"htmllink":"x"}]})",
       R"j([{"id":"e2","summary":"(No title)","start":"","end":"","location":null,"description":null,)j"
       R"("html_link":null}])"},
      {events_answer, R"({"items":[{"start":"2024-01-02"}]})",
       "invalid type: string \"2024-01-02\", expected struct EventTime at line 1 column 31"},
      {events_answer, R"({"items":[{"start":["2024-01-02T10:00:00Z",null,"x"]}]})",
       "trailing characters at line 1 column 51"},
      {events_answer, R"({"items":[5]})", "invalid type: integer `5`, expected struct CalEvent at line 1 column 11"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.input), c.answer) << c.input;
}

// The records are filled by position, so these initialisers depend on the order in which the
// fields are declared. Absent optional fields must appear as null rather than be left out.
TEST(GoogleAnswers, WrittenWithEveryKey) {
  EXPECT_EQ(to_json_text(GoogleAuthStatus{}), R"({"connected":false,"email":null})");
  // The email is written even though `connected` is false; neither field affects the other.
  EXPECT_EQ(to_json_text(GoogleAuthStatus{false, "ada@x.org"}), R"({"connected":false,"email":"ada@x.org"})");
  EXPECT_EQ(to_json_text(GoogleTokens{"ya29", std::nullopt, 1735689600, std::nullopt}),
            R"({"access_token":"ya29","refresh_token":null,"expires_at":1735689600,"email":null})");
  // `expires_at` is written as a plain signed number, so -1 passes through unchanged.
  EXPECT_EQ(to_json_text(GoogleTokens{"ya29", "1//r", -1, "ada@x.org"}),
            R"({"access_token":"ya29","refresh_token":"1//r","expires_at":-1,"email":"ada@x.org"})");
  // An empty `postal_code` is a present string and is written as "", not as null.
  EXPECT_EQ(to_json_text(PlaceAddress{"1 Main St", "Springfield", "IL", "", "US"}),
            R"({"street":"1 Main St","city":"Springfield","state":"IL","postal_code":"","country":"US"})");
  EXPECT_EQ(to_json_text(std::vector<PlaceSuggestion>{}), "[]");
  // A hex escape takes every hex digit that follows it, so the literal is broken between \x9F and
  // the e of "e 2". The expected text with those bytes uses ordinary literals, since a raw one
  // would keep the backslashes.
  EXPECT_EQ(to_json_text(std::vector<PlaceSuggestion>{{"ChIJ1", "1 Main St, \"Old\" Town", "google"},
                                                      {"a1",
                                                       "Caf\xC3\xA9 Stra\xC3\x9F"
                                                       "e 2\n",
                                                       "crm"}}),
            R"([{"place_id":"ChIJ1","description":"1 Main St, \"Old\" Town","source":"google"},)"
            "{\"place_id\":\"a1\",\"description\":\"Caf\xC3\xA9 Stra\xC3\x9F"
            "e 2\\n\",\"source\":\"crm\"}]");
}

}  // namespace
}  // namespace dorvane
