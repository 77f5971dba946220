// Local accounts, bcrypt passwords and 30-day sessions. Accounts are local to this database: they
// are never synchronised and never changed once made.
#include <ctime>
#include <tuple>

#include "commands/accounts.h"
#include "commands/dispatcher.h"
#include "crypto/password.h"
#include "db/statement.h"
#include "platform/util.h"

namespace dorvane {

namespace {

constexpr const char* kUsernameTaken = "Username already taken";
constexpr const char* kBadInvite = "Invalid or already used invite code";
constexpr const char* kInvalidUsername = "Invalid username";
constexpr const char* kInvalidPassword = "Invalid password";
constexpr const char* kInvalidSession = "Invalid or expired session";

// The UTC time `seconds` from now, in the form of now_timestamp.
std::string timestamp_in(int64_t seconds) {
  // With the 30-day lifetime of 2592000 seconds, a call at 2024-01-01 00:00:00 gives 2024-01-31
  // 00:00:00. Fields run from year to second at fixed width, so comparing two such texts orders
  // them by time, which the expiry test in validate_session depends on.
  std::time_t t = static_cast<std::time_t>(unix_seconds() + seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

struct NewSession {
  std::string id;
  std::string expires_at;
};

// The expiry is read from the clock again, after whatever slow work came before.
Result<NewSession> create_session(Connection& conn, const std::string& user_id, const std::string& created_at) {
  NewSession session{new_uuid(), timestamp_in(kSessionLifetimeSeconds)};
  auto inserted = execute(conn, "INSERT INTO sessions (id, user_id, created_at, expires_at) VALUES (?1, ?2, ?3, ?4)",
                          session.id, user_id, created_at, session.expires_at);
  if (!inserted) return inserted.take_error();
  return session;
}

// Last step of signup, login and create_local_user_from_existing: stores a new session row and
// pairs it with the user for the answer. created_at is the start of the session, not of the
// account, though a new account passes the same time for both.
Result<Session> session_for(Connection& conn, User user, const std::string& created_at) {
  auto made = create_session(conn, user.id, created_at);
  if (!made) return made.take_error();
  // Braces evaluate their items from left to right, so user.id is copied before user is moved
  // from; keep that order if the fields change.
  return Session{made->id, user.id, std::move(user), made->expires_at};
}

// COUNT yields a row even when nobody has the name, so query_one has a value to read and an error
// here means the query itself failed.
Result<bool> username_exists(Connection& conn, const std::string& username) {
  return query_one<bool>(conn, "SELECT COUNT(*) > 0 FROM users WHERE username = ?1", username);
}

// The account lookup, password check and new session of a login.
Result<Session> sign_in_existing(Connection& conn, const std::string& username, const std::string& password) {
  using AccountRow = std::tuple<std::string, std::string, std::string, std::string, std::string, std::string>;
  // Two layers come back: the outer one holds a database error, the inner one is empty when no
  // account matches. They are tested in that order below.
  auto row = query_optional<AccountRow>(
      conn, "SELECT id, username, password_hash, display_name, created_at, updated_at FROM users WHERE username = ?1",
      username);
  // Only a name that no account has is an invalid name; a failing database says so itself.
  if (!row) return row.take_error();
  if (!*row) return fail(kInvalidUsername);
  auto& [id, name, hash, display_name, created_at, updated_at] = **row;
  auto verified = verify_password(password, hash);
  if (!verified) return verified.take_error();
  if (!*verified) return fail(kInvalidPassword);
  // The hash is left out of the User, so it does not travel to the caller. The session starts now;
  // the created_at read from the row belongs to the account.
  return session_for(conn, User{id, name, display_name, created_at, updated_at}, now_timestamp());
}

}  // namespace

// Checks the name and the invite code first, hashes the password, then writes the account in one
// transaction and opens a session for it. The lock is held from the name check to the end, so no
// other command that takes it can claim the name or the code in between.
Result<Session> signup(DbState db, std::string username, std::string password, std::string display_name,
                       std::optional<std::string> email, std::optional<std::string> invite_code) {
  auto guard = lock_db(db);
  if (!guard) return guard.take_error();
  Connection& conn = guard->conn();

  auto taken = username_exists(conn, username);
  if (!taken) return taken.take_error();
  if (*taken) return fail(kUsernameTaken);

  // A code made on this device is taken here; any other is the relay's to judge, which the
  // first-run screen asks once the account is registered there.
  bool own_invite = false;
  // An empty code is refused outright; without this test it would pass the lookup below as an
  // unknown code and the account would be made.
  if (invite_code && invite_code->empty()) return fail(kBadInvite);
  if (invite_code) {
    // Three outcomes besides an error: no row means the code is not from this device and signup
    // goes on without it, true means it is still free, and false means it was used and the signup
    // is refused.
    auto state = query_optional<bool>(conn, "SELECT used_by IS NULL FROM workspace_invites WHERE code = ?1",
                                      *invite_code);
    if (!state) return state.take_error();
    if (*state && !**state) return fail(kBadInvite);
    own_invite = state->has_value();
  }

  std::string id = new_uuid();
  auto hash = hash_password(password);
  if (!hash) return hash.take_error();
  // This one time serves as created_at and updated_at of the account, as used_at of the invite and
  // as the start of the session, so they all agree to the second.
  std::string t = now_timestamp();
  // The account, the invite marked as used and the member row it brings land together or not at
  // all: an account whose code stayed unused could be joined with the same code twice.
  auto created = in_transaction(conn, [&]() -> Status {
    auto inserted = execute(
        conn,
        "INSERT INTO users (id, username, password_hash, display_name, email, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)",
        id, username, *hash, display_name, email, t);
    if (!inserted) return inserted.take_error();
    // Without a code of this device the account row is the whole transaction: no invite is marked
    // and no team member is added.
    if (!own_invite) return {};
    auto marked = execute(conn, "UPDATE workspace_invites SET used_by = ?1, used_at = ?2 WHERE code = ?3", id, t,
                          *invite_code);
    if (!marked) return marked.take_error();
    auto role = query_optional<std::optional<std::string>>(
        conn, "SELECT role_id FROM workspace_invites WHERE code = ?1", *invite_code);
    if (!role) return role.take_error();
    // Flattens two kinds of nothing, a missing row and a NULL role_id, into one empty value, which
    // is stored as NULL in the member row.
    const std::optional<std::string> role_id = role->value_or(std::nullopt);
    auto member = execute(
        conn,
        "INSERT INTO team_members (id, user_id, workspace_id, role, display_name, email, role_id, created_at, "
        "updated_at) VALUES (?1, ?2, 'default', 'member', ?3, ?4, ?5, ?6, ?6)",
        new_uuid(), id, display_name, email, role_id, t);
    if (!member) return member.take_error();
    return {};
  });
  if (!created) return created.take_error();

  // The transaction is over by now, so if the session cannot be stored the call fails but the
  // account remains, and login can be used with it.
  return session_for(conn, User{id, username, display_name, t, t}, t);
}

Result<Session> login(DbState db, std::string username, std::string password) {
  auto guard = lock_db(db);
  if (!guard) return guard.take_error();
  return sign_in_existing(guard->conn(), username, password);
}

Result<bool> check_has_user(DbState db) {
  auto guard = lock_db(db);
  if (!guard) return guard.take_error();
  auto count = query_one<int64_t>(guard->conn(), "SELECT COUNT(*) FROM users");
  if (!count) return count.take_error();
  return *count > 0;
}

// Makes the account when the name is free, otherwise falls through to a normal sign-in. An
// existing account keeps its password and display name: display_name is then unused, and a
// password that does not match fails as it would in login.
Result<Session> create_local_user_from_existing(DbState db, std::string username, std::string password,
                                                std::string display_name) {
  {
    // This guard lives only inside the block, so it is released before the lock is taken a second
    // time below.
    auto guard = lock_db(db);
    if (!guard) return guard.take_error();
    Connection& conn = guard->conn();
    auto exists = username_exists(conn, username);
    if (!exists) return exists.take_error();
    if (!*exists) {
      std::string id = new_uuid();
      auto hash = hash_password(password);
      if (!hash) return hash.take_error();
      std::string t = now_timestamp();
      auto inserted = execute(conn,
                              "INSERT INTO users (id, username, password_hash, display_name, created_at, updated_at) "
                              "VALUES (?1, ?2, ?3, ?4, ?5, ?5)",
                              id, username, *hash, display_name, t);
      if (!inserted) return inserted.take_error();
      return session_for(conn, User{id, username, display_name, t, t}, t);
    }
  }
  // The name is already local: sign in to it with its local password, as login does.
  auto guard = lock_db(db);
  if (!guard) return guard.take_error();
  return sign_in_existing(guard->conn(), username, password);
}

// Finds the user through the session in one join. The comparison is strict, so a session is
// already invalid in the very second named by expires_at. Expired rows are not deleted here, only
// passed over.
Result<User> validate_session(DbState db, std::string session_id) {
  auto guard = lock_db(db);
  if (!guard) return guard.take_error();
  std::string now = now_timestamp();
  auto user = query_optional<User>(
      guard->conn(),
      "SELECT u.id, u.username, u.display_name, u.created_at, u.updated_at FROM sessions s "
      "JOIN users u ON s.user_id = u.id WHERE s.id = ?1 AND s.expires_at > ?2",
      session_id, now);
  // A failed query gets the same answer as an unknown or expired session, unlike in
  // sign_in_existing, which hands the database error on.
  if (!user || !*user) return fail(kInvalidSession);
  return std::move(**user);
}

// The number of deleted rows is not looked at, so logging out with an unknown or already deleted
// session id succeeds too.
Status logout(DbState db, std::string session_id) {
  auto guard = lock_db(db);
  if (!guard) return guard.take_error();
  auto deleted = execute(guard->conn(), "DELETE FROM sessions WHERE id = ?1", session_id);
  if (!deleted) return deleted.take_error();
  return {};
}

// Each list of names follows the parameter order of its function, with db first and the rest in
// the camel case the page uses. Change a signature and its list together.
void register_auth_commands(CommandTable& table) {
  table.add(make_command<&check_has_user>("check_has_user", Mode::Inline, {"db"}));
  table.add(make_command<&signup>("signup", Mode::Inline,
                                  {"db", "username", "password", "displayName", "email", "inviteCode"}));
  table.add(make_command<&login>("login", Mode::Inline, {"db", "username", "password"}));
  table.add(make_command<&validate_session>("validate_session", Mode::Inline, {"db", "sessionId"}));
  table.add(make_command<&logout>("logout", Mode::Inline, {"db", "sessionId"}));
  table.add(make_command<&create_local_user_from_existing>("create_local_user_from_existing", Mode::Inline,
                                                           {"db", "username", "password", "displayName"}));
}

}  // namespace dorvane
