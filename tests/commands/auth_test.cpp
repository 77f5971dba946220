// Sign-up, login, sessions and the local account made from a relay account. bcrypt at cost 12 is
// slow, so one scenario reuses its signed-up account for every case that needs one.
#include <gtest/gtest.h>

#include "db/statement.h"
#include "platform/util.h"
#include "support/main_db.h"

namespace dorvane {
namespace {

using nlohmann::json;
using testing::FreshMainDatabase;

// In seconds, the unit lifetime_of answers in: 30 * 24 * 3600 = 2592000.
constexpr int64_t kThirtyDays = 30 * 24 * 3600;

// The statement must answer a single integer, as a COUNT(*) does.
int64_t count(Connection& conn, const std::string& sql) { return query_one<int64_t>(conn, sql).value(); }

// A JSON string as the writer writes it: nlohmann escapes the same characters the same way.
std::string q(const json& text) { return text.dump(); }

// The texts the writer must produce: keys in declaration order, the user nested in a Session.
std::string user_text(const json& u) {
  // The values fill the {} marks from left to right, so their order must follow the keys. Each one
  // goes through q, which adds the quotes and escapes.
  return fill(R"({"id":{},"username":{},"display_name":{},"created_at":{},"updated_at":{}})",
              {q(u["id"]), q(u["username"]), q(u["display_name"]), q(u["created_at"]), q(u["updated_at"])});
}

std::string session_text(const json& s) {
  // The user goes in without q because user_text already gives JSON; quoting it again would turn
  // the nested object into a string.
  return fill(R"({"id":{},"user_id":{},"user":{},"expires_at":{}})",
              {q(s["id"]), q(s["user_id"]), user_text(s["user"]), q(s["expires_at"])});
}

// Seconds between a session's creation and its expiry, as stored.
int64_t lifetime_of(Connection& conn, const std::string& session_id) {
  // strftime('%s') gives seconds since 1970 as text, and the subtraction makes numbers of both
  // sides. From '2020-01-01 00:00:00' to '2020-01-31 00:00:00' it gives 2592000.
  return query_one<int64_t>(
             conn, "SELECT strftime('%s', expires_at) - strftime('%s', created_at) FROM sessions WHERE id = ?1",
             session_id)
      .value();
}

// The steps depend on their order: the refusals run while the first account is the only one, so
// the counts after them are exact, and only then do further sign-ups and logins add rows.
TEST(AuthCommands, SignUpLogInValidateAndLogOut) {
  FreshMainDatabase db;
  Connection& conn = db.conn();
  // On an empty database the answer is false, and an argument the command has no use for doesn't
  // make it fail.
  EXPECT_EQ(db.call("check_has_user", {{"anything", 1}}).text, "false");

  // The display name carries a quote, a tab and a two-byte UTF-8 letter to put the writer's
  // escaping to the test. A null invite code counts as no code, unlike the empty string among the
  // refusals below.
  auto up = db.call("signup", {{"username", "alice"},
                               {"password", "s3cret"},
                               {"displayName", "Alice \"A\"\t\xc3\xa9"},
                               {"email", "alice@example.org"},
                               {"inviteCode", nullptr}});
  ASSERT_TRUE(up.ok) << up.text;
  json session = up.json();
  const std::string user_id = session["user_id"];
  // The raw text is compared because two parsed objects can be equal whatever the order of their
  // keys in the text.
  EXPECT_EQ(up.text, session_text(session)) << "keys in declaration order, every key present";
  // Checks the escapes against a literal, independent of q: the quote and the tab are escaped,
  // while the UTF-8 bytes C3 A9 pass through unchanged.
  EXPECT_NE(up.text.find("\"display_name\":\"Alice \\\"A\\\"\\t\xc3\xa9\""), std::string::npos) << up.text;
  EXPECT_EQ(session["user"]["created_at"], session["user"]["updated_at"]);
  EXPECT_EQ(db.call("check_has_user").text, "true");

  // The answer carries neither the hash nor the email, so both are read from the table.
  auto [hash, email, created] = query_one<std::tuple<std::string, std::string, std::string>>(
                                    conn, "SELECT password_hash, email, created_at FROM users WHERE id = ?1", user_id)
                                    .value();
  // A bcrypt string has 60 characters: the 7 of the prefix checked next, which holds the version
  // and cost 12, then 22 of salt and 31 of hash.
  EXPECT_EQ(hash.size(), 60u);
  EXPECT_EQ(hash.substr(0, 7), "$2b$12$");
  EXPECT_EQ(email, "alice@example.org");
  EXPECT_EQ(created, session["user"]["created_at"]);
  int64_t lifetime = lifetime_of(conn, session["id"]);
  // One second more is allowed in case the clock ticks between the two times being taken.
  EXPECT_TRUE(lifetime == kThirtyDays || lifetime == kThirtyDays + 1) << lifetime;

  // Sessions at the edge of their life: one that expires this second is already expired.
  std::string now = now_timestamp();
  // 'ends-now' expires at a time read before the insert, so by the time it is validated that
  // moment has been reached. 'ends-later' has the same creation time and a far expiry, which shows
  // that the expiry decides and not the age.
  ASSERT_TRUE(execute(conn,
                      "INSERT INTO sessions (id, user_id, created_at, expires_at) VALUES "
                      "('expired', ?1, '2020-01-01 00:00:00', '2020-01-31 00:00:00'), "
                      "('ends-now', ?1, '2020-01-01 00:00:00', ?2), "
                      "('ends-later', ?1, '2020-01-01 00:00:00', '9999-12-31 23:59:59')",
                      user_id, now)
                  .ok());
  // This invite is already spent. Its old used_at lets a later count show that a refused sign-up
  // didn't stamp it again.
  ASSERT_TRUE(execute(conn,
                      "INSERT INTO workspace_invites (id, code, created_by, used_by, used_at) VALUES "
                      "('i1', 'USED', ?1, ?1, '2020-01-01 00:00:00')",
                      user_id)
                  .ok());

  // One command call that must fail, with the exact text the user gets.
  struct Refusal {
    const char* command;
    json args;
    const char* text;
  };
  // Names match exactly: another letter case or a trailing space makes an unknown name. An empty
  // invite code is refused like a used one, and an unknown session reads the same as an expired
  // one. A relay account whose name is already local must give the local password.
  const Refusal refusals[] = {
      {"signup", {{"username", "alice"}, {"password", "other"}, {"displayName", "A2"}}, "Username already taken"},
      {"signup",
       {{"username", "bob"}, {"password", "pw"}, {"displayName", "B"}, {"inviteCode", ""}},
       "Invalid or already used invite code"},
      {"signup",
       {{"username", "bob"}, {"password", "pw"}, {"displayName", "B"}, {"inviteCode", "USED"}},
       "Invalid or already used invite code"},
      {"login", {{"username", "bob"}, {"password", "s3cret"}}, "Invalid username"},
      {"login", {{"username", "ALICE"}, {"password", "s3cret"}}, "Invalid username"},
      {"login", {{"username", "alice "}, {"password", "s3cret"}}, "Invalid username"},
      {"login", {{"username", "alice"}, {"password", "s3cret!"}}, "Invalid password"},
      {"validate_session", {{"sessionId", "no-such-session"}}, "Invalid or expired session"},
      {"validate_session", {{"sessionId", "expired"}}, "Invalid or expired session"},
      {"validate_session", {{"sessionId", "ends-now"}}, "Invalid or expired session"},
      {"create_local_user_from_existing",
       {{"username", "alice"}, {"password", "relay-pw"}, {"displayName", "x"}},
       "Invalid password"},
  };
  // Each check prints the command and its arguments, since all cases fail on the same line.
  for (const auto& r : refusals) {
    auto a = db.call(r.command, r.args);
    EXPECT_FALSE(a.ok) << r.command << " " << r.args.dump();
    EXPECT_EQ(a.text, r.text) << r.command << " " << r.args.dump();
  }
  // No refusal may leave rows behind: there is still one user, and the four sessions are the one
  // from sign-up and the three inserted above. The sign-ups with a bad invite code, in particular,
  // made no user.
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM users"), 1);
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM sessions"), 4);
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM team_members"), 0);
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM workspace_invites WHERE used_at = '2020-01-01 00:00:00'"), 1);

  // A code this device never made is the relay's to judge once the account is registered there:
  // the account is made and nothing local is taken for it.
  auto foreign = db.call("signup",
                         {{"username", "bob"}, {"password", "pw"}, {"displayName", "B"}, {"inviteCode", "NOPE"}});
  ASSERT_TRUE(foreign.ok) << foreign.text;
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM users WHERE username = 'bob'"), 1);
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM team_members"), 0);

  // A login makes a session of its own beside the one from sign-up, with a new id and a full
  // thirty days, while the user inside is the same.
  auto in = db.call("login", {{"username", "alice"}, {"password", "s3cret"}});
  ASSERT_TRUE(in.ok) << in.text;
  json second = in.json();
  EXPECT_NE(second["id"], session["id"]);
  EXPECT_EQ(second["user"], session["user"]);
  EXPECT_EQ(in.text, session_text(second));
  lifetime = lifetime_of(conn, second["id"]);
  EXPECT_TRUE(lifetime == kThirtyDays || lifetime == kThirtyDays + 1) << lifetime;

  // validate_session answers the user alone, not the session around it.
  EXPECT_EQ(db.call("validate_session", {{"sessionId", "ends-later"}}).text, user_text(session["user"]));
  auto valid = db.call("validate_session", {{"sessionId", second["id"]}});
  ASSERT_TRUE(valid.ok) << valid.text;
  EXPECT_EQ(valid.text, user_text(session["user"]));

  // A name that is already local signs in with the local password; the display name is not used.
  auto existing = db.call("create_local_user_from_existing",
                          {{"username", "alice"}, {"password", "s3cret"}, {"displayName", "Someone Else"}});
  ASSERT_TRUE(existing.ok) << existing.text;
  EXPECT_EQ(existing.json()["user"], session["user"]);

  // Logging out ends this session at once. An id that never existed gets the same null, so logging
  // out twice does no harm.
  EXPECT_EQ(db.call("logout", {{"sessionId", second["id"]}}).text, "null");
  EXPECT_EQ(db.call("validate_session", {{"sessionId", second["id"]}}).text, "Invalid or expired session");
  EXPECT_EQ(db.call("logout", {{"sessionId", "never-existed"}}).text, "null");
  EXPECT_TRUE(db.call("validate_session", {{"sessionId", session["id"]}}).ok) << "other sessions stay";
}

// Starts from a fresh database, so the counts below cover only the two accounts made here.
TEST(AuthCommands, NewLocalUserFromARelayAccountAndSignUpWithAnInvite) {
  FreshMainDatabase db;
  Connection& conn = db.conn();
  // Names and passwords have no rules: empty ones are accepted.
  auto made = db.call("create_local_user_from_existing",
                      {{"username", ""}, {"password", ""}, {"displayName", "Relay Name"}});
  ASSERT_TRUE(made.ok) << made.text;
  json session = made.json();
  EXPECT_EQ(session["user"]["username"], "");
  EXPECT_EQ(session["user"]["display_name"], "Relay Name");
  // An email that isn't given is stored as NULL, not as empty text.
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM users WHERE email IS NULL"), 1);
  // Counts can't be negative, so a sum of 0 means that both tables are empty: an account made this
  // way gets neither a workspace nor a membership.
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM workspaces") + count(conn, "SELECT COUNT(*) FROM team_members"), 0);
  EXPECT_EQ(db.call("validate_session", {{"sessionId", session["id"]}}).text, user_text(session["user"]));

  // The invite is issued by the account just made. It names a workspace and a role so that the
  // member row can show which of the two is taken over.
  const std::string issuer = session["user_id"];
  ASSERT_TRUE(execute(conn,
                      "INSERT INTO workspace_invites (id, code, workspace_id, role_id, created_by) VALUES "
                      "('i1', 'OPEN', 'ws-elsewhere', 'role-7', ?1)",
                      issuer)
                  .ok());
  // Letter case makes another name; the invite lands its member in 'default' whatever it names.
  auto up = db.call("signup", {{"username", "Relay"},
                               {"password", "pw"},
                               {"displayName", "Invited"},
                               {"email", nullptr},
                               {"inviteCode", "OPEN"}});
  ASSERT_TRUE(up.ok) << up.text;
  json invited = up.json();
  // The sign-up's time is expected again in the invite's used_at and in the member's created_at:
  // one moment for all three rows.
  const std::string t = invited["user"]["created_at"];
  // The table holds just this invite, so the query needs no condition.
  auto [used_by, used_at] =
      query_one<std::tuple<std::string, std::string>>(conn, "SELECT used_by, used_at FROM workspace_invites").value();
  EXPECT_EQ(used_by, invited["user_id"]);
  EXPECT_EQ(used_at, t);
  using MemberRow = std::tuple<std::string, std::string, std::string, std::string, std::optional<std::string>,
                               std::string, std::string>;
  // The columns must be selected in the order of MemberRow's fields, as the tuple is filled by
  // position.
  auto member = query_one<MemberRow>(conn,
                                     "SELECT user_id, workspace_id, role, display_name, email, role_id, created_at "
                                     "FROM team_members")
                    .value();
  // The role id comes from the invite, the workspace doesn't, and the null email stays empty.
  EXPECT_EQ(member, MemberRow(invited["user_id"], "default", "member", "Invited", std::nullopt, "role-7", t));
  // Joining by invite writes the team_members row only: no workspace_members row and no change-log
  // operation.
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM workspace_members"), 0);
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM sync_oplog"), 0);

  auto again = db.call("signup",
                       {{"username", "late"}, {"password", "pw"}, {"displayName", "L"}, {"inviteCode", "OPEN"}});
  // An invite works once. The count of 2 shows that the refused sign-up left no user behind.
  EXPECT_EQ(again.text, "Invalid or already used invite code");
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM users"), 2);
}

// With the users table renamed, queries on it fail. The commands must then pass on the database's
// message instead of "Invalid username", which would send the user looking for a typing mistake.
TEST(AuthCommands, ADatabaseFailureIsNotAnUnknownName) {
  FreshMainDatabase db;
  ASSERT_TRUE(exec_batch(db.conn(), "ALTER TABLE users RENAME TO users_elsewhere").ok());
  // SQLite's own wording, so this text changes if the table is renamed in the schema.
  const char* missing = "no such table: users";
  EXPECT_EQ(db.call("login", {{"username", "alice"}, {"password", "pw"}}).text, missing);
  EXPECT_EQ(db.call("signup", {{"username", "alice"}, {"password", "pw"}, {"displayName", "A"}}).text, missing);
  EXPECT_EQ(db.call("check_has_user").text, missing);
  EXPECT_EQ(
      db.call("create_local_user_from_existing", {{"username", "a"}, {"password", "p"}, {"displayName", "A"}}).text,
      missing);
  // A session that cannot be checked is refused like an unknown one.
  EXPECT_EQ(db.call("validate_session", {{"sessionId", "s"}}).text, "Invalid or expired session");
}

}  // namespace
}  // namespace dorvane
