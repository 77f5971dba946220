// The whole program against the stand-in: a sign-in through `dorvane --headless` with the test
// playing the browser, then every Google and Places command, and no token in clear at rest.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "commands/google_fixture.h"
#include "platform/bytes.h"
#include "support/child_process.h"

namespace dorvane {
namespace {

using nlohmann::json;

// Gives an empty string when the file cannot be opened, which lets the polling below start before
// the program has created it. Binary mode keeps the bytes as they are.
std::string file_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the real program over its line protocol: one JSON request per line on its input, one JSON
// answer per line on its output. The addresses it would open go to a file, where the test picks
// them up.
TEST(GoogleHeadless, SignInThroughTheBrowserThenEveryCommandAnswers) {
  testing::TestGoogle google;
  testing::TempDir home;
  const auto opened = home.path() / "opened-urls.txt";
  auto env = google.env();
  // The program keeps its data under this directory, so the run starts with no stored connection
  // and the databases can be read afterwards.
  env["XDG_DATA_HOME"] = home.path().string();
  testing::ChildProcess program({DORVANE_BINARY, "--headless", "--opened-urls", opened.string()}, env);
  // Sends a request without waiting for its answer, so several can be under way at once.
  auto call = [&](int id, const std::string& cmd, json args = json::object()) {
    program.write_line(json{{"id", id}, {"cmd", cmd}, {"args", std::move(args)}}.dump());
  };
  // Reads the next line, whichever request it belongs to. When the output has ended it records a
  // failure with the program's error text and gives a null value.
  auto answer = [&]() {
    auto line = program.read_line();
    EXPECT_TRUE(line.has_value()) << program.stderr_text();
    return line ? json::parse(*line) : json();
  };

  // This is answered only once the sign-in is over, so the test must find the address in the file
  // before it reads an answer.
  call(1, "google_auth_start");
  std::string url;
  // Waits up to 10 seconds, 500 times 20 ms. The address is taken once its newline is there, so a
  // half-written line is not used.
  for (int i = 0; i < 500 && url.empty(); ++i) {
    std::string text = file_text(opened);
    if (auto nl = text.find('\n'); nl != std::string::npos)
      url = text.substr(0, nl);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(url.rfind(google.base_url() + "/o/oauth2/v2/auth?client_id=test-client.apps&", 0), 0u) << url;
  const int port = testing::port_of(testing::query_value(url, "redirect_uri"));
  const std::string page = testing::loopback_exchange(
      port, "GET /oauth/callback?code=e2e-code&state=" + testing::query_value(url, "state") + " HTTP/1.1\r\n\r\n");
  EXPECT_NE(page.find("Connected!"), std::string::npos);
  json signed_in = answer();
  ASSERT_TRUE(signed_in["ok"].get<bool>()) << signed_in.dump();
  EXPECT_EQ(signed_in["value"]["access_token"], "at-e2e-code");
  EXPECT_EQ(signed_in["value"]["email"], "ana@example.com");

  call(2, "google_auth_status");
  EXPECT_EQ(answer(), json::parse(R"({"id":2,"ok":true,"value":{"connected":true,"email":"ana@example.com"}})"));

  // The key database holds none of the four values in clear.
  const auto key_dir = home.path() / "com.dorvane.app";
  // The write-ahead log is read as well, because with the program still running recent rows may
  // not have reached the main file.
  std::string at_rest = file_text(key_dir / "dorvane_crypto.db") + file_text(key_dir / "dorvane_crypto.db-wal");
  // Without this, a wrong path would give an empty text in which no secret is found, and the check
  // would pass for nothing.
  ASSERT_FALSE(at_rest.empty());
  for (const char* secret : {"at-e2e-code", "rt-e2e-code", "ana@example.com"})
    EXPECT_EQ(at_rest.find(secret), std::string::npos) << secret;

  google.script("/gmail/v1/users/me/threads", 200, R"({"threads":[{"id":"t1"}]})");
  google.script("/gmail/v1/users/me/threads/t1", 200, R"({"id":"t1","snippet":"hello"})");
  google.script("/calendar/v3/calendars/primary/events", 200, R"({"items":[{"id":"e1","summary":"Call"}]})");
  google.script("/maps/api/place/autocomplete/json", 200,
                R"({"predictions":[{"place_id":"g1","description":"1 Main St"}]})");
  google.script("/maps/api/place/details/json", 200,
                R"({"result":{"address_components":[{"types":["locality"],"long_name":"Town","short_name":"T"}]}})");
  call(3, "gmail_list_threads", {{"contactEmail", "bob@example.com"}});
  call(4, "gcal_list_events");
  call(5, "places_autocomplete", {{"input", "Main"}});
  call(6, "places_details", {{"placeId", "g1"}});
  call(7, "google_auth_url");
  // The five answer in any order; a line that answers none of them (or one twice) is shown.
  std::map<int, json> by_id;
  json unexpected = json::array();
  // Up to ten lines are read for five answers, which leaves room for unexpected ones to be
  // collected and shown.
  for (int i = 0; i < 10 && by_id.size() < 5; ++i) {
    json a = answer();
    if (a.is_null()) break;
    // A missing or non-integer id becomes 0, which lies outside 3 to 7 and so counts as
    // unexpected.
    const int id = a.contains("id") && a["id"].is_number_integer() ? a["id"].get<int>() : 0;
    if (id < 3 || id > 7 || by_id.count(id))
      unexpected.push_back(a);
    else
      by_id[id] = a;
  }
  EXPECT_EQ(unexpected, json::array()) << program.stderr_text();
  ASSERT_EQ(by_id.size(), 5u);
  for (auto& [id, a] : by_id) EXPECT_TRUE(a["ok"].get<bool>()) << a.dump();
  EXPECT_EQ(by_id[3]["value"][0]["snippet"], "hello");
  EXPECT_EQ(by_id[4]["value"][0]["summary"], "Call");
  EXPECT_EQ(by_id[5]["value"][0]["place_id"], "g1");
  EXPECT_EQ(by_id[6]["value"]["city"], "Town");
  EXPECT_NE(by_id[7]["value"].get<std::string>().find("code_challenge_method=S256"), std::string::npos);
  // The access token must go with the Gmail and Calendar requests; the other entries are not
  // checked here.
  for (const auto& entry : google.log()) {
    if (entry["target"].get<std::string>().rfind("/gmail", 0) == 0 ||
        entry["target"].get<std::string>().rfind("/calendar", 0) == 0) {
      EXPECT_EQ(entry["authorization"], "Bearer at-e2e-code");
    }
  }

  // A refusal whose text is not UTF-8, and far too long, still gives a valid and short answer line.
  google.script(
      "/calendar/v3/calendars/primary/events", 403,
      "{\"error\":{\"code\":403,\"message\":\"quota \xFF\xFE\xC3( exceeded " + std::string(5000, 'x') + "\"}}");
  call(10, "gcal_list_events");
  // The line is read raw, since its bytes must be checked before parsing, and the parser would
  // throw on invalid UTF-8.
  auto raw = program.read_line();
  ASSERT_TRUE(raw.has_value()) << program.stderr_text();
  EXPECT_EQ(invalid_utf8_index(*raw), std::nullopt) << *raw;
  json refused = json::parse(*raw);
  EXPECT_EQ(refused["id"], 10);
  const std::string text = refused["error"];
  // FF, FE and C3 each become one replacement character, EF BF BD. The "(" after C3 is no
  // continuation byte, so it is kept.
  EXPECT_EQ(text.rfind("Calendar API error: HTTP 403: quota \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD( exceeded xxx", 0), 0u)
      << text;
  // The message carried 5000 x's, so a bound of 300 bytes shows that it was cut.
  EXPECT_LT(text.size(), 300u);

  call(8, "google_auth_disconnect");
  EXPECT_EQ(answer(), json::parse(R"({"id":8,"ok":true,"value":null})"));
  call(9, "google_auth_status");
  EXPECT_EQ(answer()["value"], json::parse(R"({"connected":false,"email":null})"));
  // The end of its input is what tells the program to finish, so wait() comes after it.
  program.close_stdin();
  EXPECT_EQ(program.wait(), 0);
}

TEST(GoogleHeadless, TheOpenerPluginWritesAllowedAddressesToTheFile) {
  testing::TempDir home;
  const auto opened = home.path() / "opened.txt";
  auto out = testing::run_program(
      {DORVANE_BINARY, "--headless", "--opened-urls", opened.string()},
      R"({"id":1,"cmd":"plugin:opener|open_url","args":{"url":"mailto:ana@example.com","with":null}})"
      "\n"
      R"({"id":2,"cmd":"plugin:opener|open_url","args":{"url":"file:///etc/passwd"}})"
      "\n"
      R"({"id":3,"cmd":"plugin:opener|open_url","args":{"url":"https://example.com/a b"}})"
      "\n"
      R"({"id":4,"cmd":"plugin:opener|open_url","args":{"url":"https://example.com/\nmailto:x@y?attach=/etc/passwd"}})"
      "\n",
      {{"XDG_DATA_HOME", home.path().string()}});
  // The replies are matched by position, in the order of the four requests.
  auto replies = out.replies();
  ASSERT_EQ(replies.size(), 4u) << out.err;
  EXPECT_EQ(replies[0]["value"], nullptr);
  EXPECT_EQ(replies[1]["error"], "Not allowed to open url file:///etc/passwd");
  EXPECT_EQ(replies[2]["error"], "Not allowed to open url https://example.com/a b");
  // The opener's one check holds here too: an address cannot write a second line into the file.
  EXPECT_EQ(replies[3]["error"], "Not allowed to open url https://example.com/\nmailto:x@y?attach=/etc/passwd");
  // The whole file is compared, which also shows that none of the three refused addresses left a
  // trace.
  EXPECT_EQ(file_text(opened), "mailto:ana@example.com\n");
}

}  // namespace
}  // namespace dorvane
