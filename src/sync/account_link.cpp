#include "sync/account_link.h"

#include <set>
#include <tuple>

#include "crypto/base64.h"
#include "crypto/secret_store.h"
#include "crypto/workspace_keys.h"
#include "db/statement.h"
#include "platform/util.h"

namespace dorvane {

namespace {

// Columns that name a user without a declared reference (the reference was dropped, or never
// declared); the declared ones are found in the schema itself.
const std::pair<const char*, const char*> kUndeclaredUserColumns[] = {
    {"tasks", "assignee_id"},         {"deals", "owner_id"},
    {"workspaces", "owner_id"},       {"workspace_invites", "created_by"},
    {"workspace_invites", "used_by"}, {"task_lists", "created_by"},
};

void log_line(const std::string& line) { std::fprintf(stderr, "[account] %s\n", line.c_str()); }

}  // namespace

Result<std::optional<Bytes>> read_account_secret(const CryptoDbState& key_db) {
  auto guard = lock_db(key_db);
  if (!guard) return guard.take_error();
  auto stored = query_optional<std::string>(guard->conn(),
                                            "SELECT value FROM relay_config WHERE key = 'account_secret'");
  if (!stored) return stored.take_error();
  if (!*stored) return std::optional<Bytes>();
  auto plain = unprotect(**stored);
  if (!plain) return fail("The account secret cannot be read: " + plain.error());
  if (plain->size() != kAccountSecretBytes) return fail("The stored account secret is not 32 bytes long");
  return std::optional<Bytes>(Bytes(plain->begin(), plain->end()));
}

Result<Bytes> keep_account_secret(const CryptoDbState& key_db, const Bytes& offered) {
  if (auto held = read_account_secret(key_db); !held)
    return held.take_error();
  else if (*held)
    return std::move(**held);
  auto protected_secret = protect(std::string_view(reinterpret_cast<const char*>(offered.data()), offered.size()));
  if (!protected_secret) return fail("Could not protect the account secret: " + protected_secret.error());
  auto guard = lock_db(key_db);
  if (!guard) return guard.take_error();
  // OR IGNORE: of two callers at once, the first one's secret stays.
  auto stored = execute(guard->conn(), "INSERT OR IGNORE INTO relay_config (key, value) VALUES ('account_secret', ?1)",
                        *protected_secret);
  if (!stored) return stored.take_error();
  auto kept = query_one<std::string>(guard->conn(), "SELECT value FROM relay_config WHERE key = 'account_secret'");
  if (!kept) return kept.take_error();
  auto plain = unprotect(*kept);
  if (!plain) return fail("The account secret cannot be read: " + plain.error());
  return Bytes(plain->begin(), plain->end());
}

Result<std::optional<std::string>> account_user_id(Connection& conn, const std::string& username) {
  return query_optional<std::string>(conn, "SELECT id FROM users WHERE username = ?1 ORDER BY created_at LIMIT 1",
                                     username);
}

Result<std::vector<LinkedWorkspace>> account_workspaces(Connection& conn, const std::string& user_id) {
  auto rows = query_all<std::tuple<std::string, std::string, std::string>>(
      conn,
      "SELECT w.id, w.name, wm.role FROM workspaces w JOIN workspace_members wm ON wm.workspace_id = w.id "
      "WHERE wm.user_id = ?1 AND w.id <> 'default' GROUP BY w.id ORDER BY w.created_at ASC, w.id ASC",
      user_id);
  if (!rows) return rows.take_error();
  std::vector<LinkedWorkspace> out;
  for (auto& [id, name, role] : *rows) {
    auto key = read_workspace_key(conn, id);
    if (!key) continue;  // a workspace without a usable key cannot be read anywhere else either
    out.push_back(LinkedWorkspace{id, name, role, *key});
  }
  return out;
}

Result<std::vector<Workspace>> take_linked_workspaces(Connection& conn, const std::string& user_id,
                                                      const std::vector<LinkedWorkspace>& workspaces) {
  std::vector<Workspace> added;
  const std::string now = now_timestamp();
  for (const auto& w : workspaces) {
    if (w.id == "default") continue;
    // A key already held is never swapped: the records sealed with it would become unreadable.
    auto held = read_workspace_key(conn, w.id);
    if (held && *held != w.key) continue;
    auto member = query_one<bool>(
        conn, "SELECT COUNT(*) > 0 FROM workspace_members WHERE workspace_id = ?1 AND user_id = ?2", w.id, user_id);
    if (!member) return member.take_error();
    if (held && *member) continue;  // held before: nothing to add
    if (!held)
      if (auto stored = store_workspace_key(conn, w.id, w.key); !stored) return stored.take_error();
    if (auto r = execute(conn,
                         "INSERT OR IGNORE INTO workspaces (id, name, owner_id, created_at) VALUES (?1, ?2, ?3, ?4)",
                         w.id, w.name, user_id, now);
        !r)
      return r.take_error();
    if (!*member)
      if (auto r = execute(conn,
                           "INSERT INTO workspace_members (id, workspace_id, user_id, role, joined_at) "
                           "VALUES (?1, ?2, ?3, ?4, ?5)",
                           new_uuid(), w.id, user_id, w.role, now);
          !r)
        return r.take_error();
    auto row = query_one<Workspace>(conn,
                                    "SELECT w.id, w.name, w.owner_id, w.created_at, (SELECT COUNT(*) FROM "
                                    "workspace_members wm WHERE wm.workspace_id = w.id) as member_count FROM "
                                    "workspaces w WHERE w.id = ?1",
                                    w.id);
    if (!row) return row.take_error();
    added.push_back(std::move(*row));
  }
  return added;
}

Status rewrite_user_references(Connection& conn, const std::string& old_id, const std::string& new_id) {
  if (old_id == new_id) return {};
  auto taken = query_one<bool>(conn, "SELECT COUNT(*) > 0 FROM users WHERE id = ?1", new_id);
  if (!taken) return taken.take_error();
  if (*taken) return fail("Another local user already has this account's user id");
  // Every declared reference to users(id), wherever the schema has one, and the undeclared ones.
  auto declared = query_all<std::tuple<std::string, std::string>>(
      conn,
      "SELECT m.name, f.\"from\" FROM sqlite_master m, pragma_foreign_key_list(m.name) f "
      "WHERE m.type = 'table' AND f.\"table\" = 'users'");
  if (!declared) return declared.take_error();
  std::set<std::pair<std::string, std::string>> columns;
  for (auto& [table, column] : *declared) columns.emplace(std::move(table), std::move(column));
  for (auto [table, column] : kUndeclaredUserColumns) {
    auto present = query_one<bool>(conn, "SELECT COUNT(*) > 0 FROM pragma_table_info(?1) WHERE name = ?2",
                                   std::string(table), std::string(column));
    if (!present) return present.take_error();
    if (*present) columns.emplace(table, column);
  }
  // The user row changes its id while rows still name the old one: the references are checked
  // once, at the commit, when every one of them names the new id.
  if (auto s = exec_batch(conn, "PRAGMA defer_foreign_keys = ON;"); !s) return s;
  if (auto r = execute(conn, "UPDATE users SET id = ?1 WHERE id = ?2", new_id, old_id); !r) return r.take_error();
  for (const auto& [table, column] : columns) {
    auto r = execute(conn, "UPDATE \"" + table + "\" SET \"" + column + "\" = ?1 WHERE \"" + column + "\" = ?2", new_id,
                     old_id);
    if (!r) return r.take_error();
  }
  // Operations not pushed yet carry the values they will push; an id is a whole JSON string there.
  auto cursor_rows = execute(conn,
                             "UPDATE sync_oplog SET field_values = replace(field_values, ?1, ?2) "
                             "WHERE synced = 0 AND instr(field_values, ?1) > 0",
                             "\"" + old_id + "\"", "\"" + new_id + "\"");
  if (!cursor_rows) return cursor_rows.take_error();
  return {};
}

AccountExchange exchange_account_workspaces(const DbState& main_db, const CryptoDbState& key_db, RelayClient& client,
                                            const RelayCredentials& credentials) {
  AccountExchange out;
  auto secret = read_account_secret(key_db);
  if (!secret) {
    out.errors.push_back(secret.error());
    return out;
  }
  if (!*secret) return out;  // never linked: the workspaces travel in the first device code
  std::optional<std::string> user_id;
  {
    auto guard = lock_db(main_db);
    if (!guard) {
      out.errors.push_back(guard.error());
      return out;
    }
    auto id = account_user_id(guard->conn(), credentials.username);
    if (!id) {
      out.errors.push_back(id.error());
      return out;
    }
    user_id = *id;
  }
  if (!user_id) return out;

  // Every text each run: they are few (one per workspace of the account), and a device that
  // keeps no cursor also sees which workspaces still lack one.
  auto texts = relay_pull_account_workspaces(client, credentials, 0);
  if (!texts) {
    out.errors.push_back(texts.error());
    return out;
  }
  std::set<std::string> named;
  std::vector<LinkedWorkspace> offered;
  for (const auto& text : *texts) {
    auto w = open_account_workspace(text.sealed, **secret, credentials.username);
    if (!w) {
      log_line("text " + std::to_string(text.sequence) + " passed over: " + w.error());
      continue;
    }
    if (named.insert(w->id).second) offered.push_back(std::move(*w));
  }

  std::vector<LinkedWorkspace> unnamed;
  {
    auto guard = lock_db(main_db);
    if (!guard) {
      out.errors.push_back(guard.error());
      return out;
    }
    Connection& conn = guard->conn();
    auto added = in_transaction(conn, [&]() { return take_linked_workspaces(conn, *user_id, offered); });
    if (!added)
      out.errors.push_back("Account workspaces: " + added.error());
    else
      out.taken = static_cast<uint32_t>(added->size());
    auto held = account_workspaces(conn, *user_id);
    if (!held) {
      out.errors.push_back("Account workspaces: " + held.error());
      return out;
    }
    for (auto& w : *held)
      if (!named.count(w.id)) unnamed.push_back(std::move(w));
  }
  for (const auto& w : unnamed) {
    auto sealed = seal_account_workspace(w, **secret, credentials.username);
    if (!sealed) {
      out.errors.push_back("Account workspaces: " + sealed.error());
      continue;
    }
    auto posted = relay_post_account_workspace(client, credentials, *sealed);
    if (!posted) {
      out.errors.push_back(posted.error());
      break;  // the relay is away or refuses: the next run tries again
    }
    ++out.posted;
  }
  return out;
}

}  // namespace dorvane
