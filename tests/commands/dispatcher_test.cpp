/*
 * Sends named calls through dispatch_command and compares the exact texts that come back. The
 * fixture fills a CommandTable with small command bodies, points an App at it and keeps one
 * DbState, which call() puts in the app's registry before dispatching. Answers arrive through a
 * ReplyHandle whose callback stores them in a Collector, so inline and worker commands are awaited
 * the same way. The callback holds the Collector's address, so a Collector has to outlive the
 * reply it waits for. The last test exercises ReplyHandle by itself, without a table.
 */
#include "commands/dispatcher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>
#include <tuple>

namespace dorvane {

struct LoginInput {
  std::string username;
  std::string password;
};
// Field order counts: the echo_list case sends ["a","b"] without keys and expects username "a" and
// password "b".
DORVANE_RECORD(LoginInput, username, password);

namespace {

struct Answer {
  bool ok = false;
  std::string text;
  // Id of the thread that ran the reply callback, which the worker test compares with its own.
  std::thread::id thread;
};

// Collects the one answer of a call, possibly from another thread.
class Collector {
 public:
  ReplyHandle handle() {
    return ReplyHandle([this](bool ok, std::string text) {
      std::lock_guard lock(mutex_);
      answers_.push_back({ok, std::move(text), std::this_thread::get_id()});
      cv_.notify_all();
    });
  }
  // The predicate covers a reply that came before the wait began, as with inline commands. After
  // ten seconds without one, a failed "<no answer>" is returned, so a lost reply fails the test
  // instead of hanging it.
  Answer wait() {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return !answers_.empty(); });
    return answers_.empty() ? Answer{false, "<no answer>", {}} : answers_.front();
  }
  size_t count() {
    std::lock_guard lock(mutex_);
    return answers_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Answer> answers_;
};

// The DbState comes from the registry and not from the call's arguments, so a caller's own "db"
// key has no effect on it.
Result<std::string> login(DbState, std::string username, std::string password) {
  if (password != "secret") return fail("Invalid password");
  return "session-for-" + username;
}
// A Status carries no value, so success is answered as "null".
Status logout(std::string) { return {}; }
Result<std::vector<LoginInput>> echo_list(std::vector<LoginInput> items, std::optional<int64_t> limit) {
  // The min keeps resize from growing the list: limit 5 on two items leaves two. A negative limit
  // becomes a huge size_t and also leaves the list whole.
  if (limit) items.resize(std::min<size_t>(items.size(), static_cast<size_t>(*limit)));
  return items;
}
Result<int64_t> explode(DbState db) {
  // The guard is still held when the exception leaves, so it is unwinding that releases the lock.
  // That is what makes the next uses_db call report a poisoned lock.
  auto guard = lock_db(db);
  throw std::runtime_error("body blew up");
}
Result<bool> uses_db(DbState db) {
  auto guard = lock_db(db);
  if (!guard) return guard.take_error();
  return true;
}
Result<int64_t> slow_task(std::optional<int64_t> n) { return n.value_or(0) * 2; }

class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() {
    // The names pair with the function's parameters by position, states included, and they are the
    // keys quoted in the error texts.
    table.add(make_command<&login>("login", Mode::Inline, {"db", "username", "password"}));
    table.add(make_command<&logout>("logout", Mode::Inline, {"sessionId"}));
    table.add(make_command<&echo_list>("echo_list", Mode::Inline, {"items", "limit"}));
    table.add(make_command<&explode>("explode", Mode::Inline, {"db"}));
    table.add(make_command<&uses_db>("uses_db", Mode::Inline, {"db"}));
    table.add(make_command<&slow_task>("slow_task", Mode::Worker, {"n"}));
    app.table = &table;
    // GoogleTest builds a new fixture for each test, so a lock poisoned in one test does not reach
    // the others.
    db = DbState{std::make_shared<Database>(Connection())};
  }

  // The registry lasts as long as the fixture, so with_db=false means a missing state only if no
  // earlier call in the same test has managed it.
  Answer call(const std::string& name, const Json& args, bool with_db = true) {
    if (with_db) app.registry.manage(db);
    Collector c;
    bool handled = dispatch_command(app, CommandCall{name, args}, c.handle());
    if (!handled) return {false, "not handled", {}};
    return c.wait();
  }

  CommandTable table;
  App app;
  DbState db;
};

// What the web application's generated contract is written from: the keys a call sends, without
// the states, each with its type and whether it may be left out, and the answer's type.
TEST_F(DispatcherTest, EntriesDeclareTheirArgumentsAndAnswerForTheContract) {
  struct Case {
    const char* name;
    std::vector<std::tuple<std::string, std::string, bool>> arguments;
    std::string result;
  };
  // The db parameter is absent from login and uses_db because callers do not send it. An
  // std::optional parameter such as limit gains "| null" in its type and may be left out.
  const std::vector<Case> cases = {
      {"login", {{"username", "string", false}, {"password", "string", false}}, "string"},
      {"logout", {{"sessionId", "string", false}}, "null"},
      {"echo_list", {{"items", "LoginInput[]", false}, {"limit", "number | null", true}}, "LoginInput[]"},
      {"uses_db", {}, "boolean"},
  };
  for (const auto& c : cases) {
    const CommandEntry* entry = table.find(c.name);
    ASSERT_NE(entry, nullptr) << c.name;
    std::vector<std::tuple<std::string, std::string, bool>> arguments;
    for (const auto& a : entry->arguments) arguments.emplace_back(a.key, a.type, a.optional);
    EXPECT_EQ(arguments, c.arguments) << c.name;
    EXPECT_EQ(entry->result, c.result) << c.name;
  }
}

TEST_F(DispatcherTest, NamesMatchExactly) {
  for (const char* name : {"Login", "LOGIN", "login ", "", "logi"}) {
    EXPECT_EQ(call(name, Json::object()).text, "not handled") << name;
  }
}

TEST_F(DispatcherTest, DecodingOrderAndTexts) {
  struct Case {
    const char* name;
    Json args;
    bool ok;
    const char* text;
  };
  // Arguments are decoded in declared order and the first failure ends the call, so an empty
  // object is blamed on username and not on password. An array or null in place of the object
  // counts as having no keys. Unknown keys, including "Username" with a capital, are ignored.
  const Case cases[] = {
      {"login", Json::object(), false,
       "invalid args `username` for command `login`: command login missing required key username"},
      {"login",
       {{"username", "u"}},
       false,
       "invalid args `password` for command `login`: command login missing required key password"},
      {"login", Json::array(), false,
       "invalid args `username` for command `login`: command login missing required key username"},
      {"login", nullptr, false,
       "invalid args `username` for command `login`: command login missing required key username"},
      {"login",
       {{"username", 5}},
       false,
       "invalid args `username` for command `login`: invalid type: integer `5`, expected a string"},
      {"login",
       {{"username", "u"}, {"password", nullptr}},
       false,
       "invalid args `password` for command `login`: invalid type: null, expected a string"},
      {"login", {{"Username", "u"}, {"username", "u"}, {"password", "wrong"}, {"db", 1}}, false, "Invalid password"},
      {"login", {{"username", "ada"}, {"password", "secret"}, {"extra", {1, 2}}}, true, "\"session-for-ada\""},
      {"logout", {{"sessionId", "s"}}, true, "null"},
      {"echo_list", Json::parse(R"({"items":[["a","b"],{"username":"c","password":"d"}],"limit":null})"), true,
       R"([{"username":"a","password":"b"},{"username":"c","password":"d"}])"},
      {"echo_list", Json::parse(R"({"items":[["a","b"]],"limit":1.5})"), false,
       "invalid args `limit` for command `echo_list`: invalid type: floating point `1.5`, expected i64"},
      {"echo_list", Json::parse(R"({"items":[["a","b"],5]})"), false,
       "invalid args `items` for command `echo_list`: invalid type: integer `5`, expected struct LoginInput"},
  };
  for (const auto& c : cases) {
    auto a = call(c.name, c.args);
    EXPECT_EQ(a.ok, c.ok) << c.name << " " << c.args.dump();
    EXPECT_EQ(a.text, c.text) << c.name << " " << c.args.dump();
  }
}

TEST_F(DispatcherTest, BytesPayloadFailsTheFirstValueArgument) {
  app.registry.manage(db);
  Collector c;
  CommandCall raw{"login", nullptr, true};
  ASSERT_TRUE(dispatch_command(app, raw, c.handle()));
  EXPECT_EQ(c.wait().text,
            "invalid args `username` for command `login`: command login expected a value for key username but the "
            "IPC call used a bytes payload");
  Collector d;
  // uses_db takes nothing but a state, so no argument has to be read from the payload and the
  // bytes flag does no harm.
  ASSERT_TRUE(dispatch_command(app, CommandCall{"uses_db", nullptr, true}, d.handle()));
  EXPECT_TRUE(d.wait().ok);
}

TEST_F(DispatcherTest, MissingStateIsRejectedNamingKeyAndCommand) {
  auto a = call("uses_db", Json::object(), /*with_db=*/false);
  EXPECT_FALSE(a.ok);
  EXPECT_NE(a.text.find("`db`"), std::string::npos);
  EXPECT_NE(a.text.find("`uses_db`"), std::string::npos);
}

TEST_F(DispatcherTest, ThrowingBodyIsAnsweredAndPoisonsTheLock) {
  auto a = call("explode", Json::object());
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, "body blew up");
  // Both calls share the one Database behind db, so the failure left by explode is still there.
  // Swapping the two calls would hide it.
  auto b = call("uses_db", Json::object());
  EXPECT_FALSE(b.ok);
  EXPECT_EQ(b.text, "poisoned lock: another task failed inside");
}

TEST_F(DispatcherTest, TaskCommandsAnswerFromAWorkerThread) {
  Collector c;
  ASSERT_TRUE(dispatch_command(app, CommandCall{"slow_task", {{"n", 21}}}, c.handle()));
  auto a = c.wait();
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.text, "42");
  EXPECT_NE(a.thread, std::this_thread::get_id());
  Collector bad;
  // A decoding failure still counts as handled: dispatch returns true and the error arrives
  // through the reply.
  ASSERT_TRUE(dispatch_command(app, CommandCall{"slow_task", {{"n", "x"}}}, bad.handle()));
  EXPECT_EQ(bad.wait().text, "invalid args `n` for command `slow_task`: invalid type: string \"x\", expected i64");
}

TEST(ReplyHandleTest, AnswersOnceAndNeverLeavesACallerWaiting) {
  std::vector<std::pair<bool, std::string>> seen;
  {
    ReplyHandle h([&](bool ok, std::string t) { seen.emplace_back(ok, t); });
    h.resolve("1");
    // The handle has already answered, so this is dropped, and so is any answer from its
    // destructor at the end of the block.
    h.reject("late");
  }
  {
    // Destroyed without an answer, the handle calls back with ok false, which is the second entry
    // in seen.
    ReplyHandle dropped([&](bool ok, std::string t) { seen.emplace_back(ok, t); });
  }
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::make_pair(true, std::string("1")));
  EXPECT_FALSE(seen[1].first);
}

}  // namespace
}  // namespace dorvane
