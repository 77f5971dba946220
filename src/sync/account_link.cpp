#include "sync/account_link.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "crypto/base64.h"
#include "crypto/secret_store.h"
#include "crypto/workspace_keys.h"
#include "db/migrations.h"
#include "db/statement.h"
#include "platform/util.h"
#include "records/json_writer.h"
#include "records/sync_records.h"
#include "sync/change_tracker.h"
#include "sync/entity_catalog.h"

namespace dorvane {

namespace {

// Columns that name a user without a declared reference (the reference was dropped, or never
// declared); the declared ones are found in the schema itself.
const std::pair<const char*, const char*> kUndeclaredUserColumns[] = {
    {"tasks", "assignee_id"},         {"deals", "owner_id"},
    {"workspaces", "owner_id"},       {"workspace_invites", "created_by"},
    {"workspace_invites", "used_by"}, {"task_lists", "created_by"},
};

// The former secrets, protected as one text: 32 bytes each, one after the other.
constexpr const char* kFormerSecretsKey = "account_secrets_former";
// The user ids this device's user had before its links, as a JSON array of texts.
constexpr const char* kFormerUserIdsKey = "former_user_ids";

Result<Bytes> stored_protected(Connection& conn, const char* key) {
  auto stored = query_optional<std::string>(conn, "SELECT value FROM relay_config WHERE key = ?1", std::string(key));
  if (!stored) return stored.take_error();
  if (!*stored) return Bytes();
  auto plain = unprotect(**stored);
  if (!plain) return fail("The account secret cannot be read: " + plain.error());
  return Bytes(plain->begin(), plain->end());
}

Status store_protected(Connection& conn, const char* key, const Bytes& plain) {
  auto protected_value = protect(std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()));
  if (!protected_value) return fail("Could not protect the account secret: " + protected_value.error());
  auto stored = execute(conn, "INSERT OR REPLACE INTO relay_config (key, value) VALUES (?1, ?2)", std::string(key),
                        *protected_value);
  if (!stored) return stored.take_error();
  return {};
}

// The former secrets as held.
Result<std::vector<Bytes>> former_secrets(Connection& conn) {
  auto plain = stored_protected(conn, kFormerSecretsKey);
  if (!plain) return plain.take_error();
  if (plain->size() % kAccountSecretBytes != 0) return fail("The stored former account secrets cannot be read");
  std::vector<Bytes> out;
  for (std::size_t at = 0; at < plain->size(); at += kAccountSecretBytes)
    out.emplace_back(plain->begin() + static_cast<std::ptrdiff_t>(at),
                     plain->begin() + static_cast<std::ptrdiff_t>(at + kAccountSecretBytes));
  return out;
}

// Adds the secrets of `more` the device does not hold yet (each once, never the current one).
Status add_former_secrets(Connection& conn, const Bytes& current, const std::vector<Bytes>& more) {
  auto held = former_secrets(conn);
  if (!held) return held.take_error();
  bool changed = false;
  for (const auto& s : more) {
    if (s.size() != kAccountSecretBytes || s == current || std::find(held->begin(), held->end(), s) != held->end())
      continue;
    held->push_back(s);
    changed = true;
  }
  if (!changed) return {};
  Bytes joined;
  for (const auto& s : *held) joined.insert(joined.end(), s.begin(), s.end());
  return store_protected(conn, kFormerSecretsKey, joined);
}

// Every column that names a user: the declared references to users(id), wherever the schema has
// one, and the undeclared ones, by table.
Result<std::map<std::string, std::vector<std::string>>> user_columns(Connection& conn) {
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
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& [table, column] : columns) out[table].push_back(column);
  return out;
}

// One column's references to old_id, in every row or in the row `id` only.
Status rewrite_column(Connection& conn, const std::string& table, const std::string& column, const std::string& old_id,
                      const std::string& new_id, const std::optional<std::string>& id = std::nullopt) {
  const std::string sql = "UPDATE \"" + table + "\" SET \"" + column + "\" = ?1 WHERE \"" + column + "\" = ?2";
  auto r = id ? execute(conn, sql + " AND id = ?3", new_id, old_id, *id) : execute(conn, sql, new_id, old_id);
  if (!r) return r.take_error();
  return {};
}

}  // namespace

Result<std::optional<Bytes>> read_account_secret(const CryptoDbState& key_db) {
  auto guard = lock_db(key_db);
  if (!guard) return guard.take_error();
  auto plain = stored_protected(guard->conn(), "account_secret");
  if (!plain) return plain.take_error();
  if (plain->empty()) return std::optional<Bytes>();
  if (plain->size() != kAccountSecretBytes) return fail("The stored account secret is not 32 bytes long");
  return std::optional<Bytes>(std::move(*plain));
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
  return stored_protected(guard->conn(), "account_secret");
}

Status take_account_secret(const CryptoDbState& key_db, const Bytes& account_secret) {
  auto held = read_account_secret(key_db);
  if (!held) return held.take_error();
  if (!*held) {
    auto kept = keep_account_secret(key_db, account_secret);
    if (!kept) return kept.take_error();
    return {};
  }
  if (**held == account_secret) return {};
  auto guard = lock_db(key_db);
  if (!guard) return guard.take_error();
  Connection& conn = guard->conn();
  return in_transaction(conn, [&]() -> Status {
    if (auto s = add_former_secrets(conn, account_secret, {**held}); !s) return s;
    return store_protected(conn, "account_secret", account_secret);
  });
}

Result<std::vector<Bytes>> account_secrets(const CryptoDbState& key_db) {
  auto current = read_account_secret(key_db);
  if (!current) return current.take_error();
  if (!*current) return std::vector<Bytes>();
  auto guard = lock_db(key_db);
  if (!guard) return guard.take_error();
  auto former = former_secrets(guard->conn());
  if (!former) return former.take_error();
  std::vector<Bytes> out{std::move(**current)};
  for (auto& s : *former)
    if (s != out.front()) out.push_back(std::move(s));
  return out;
}

Status note_former_user_id(const CryptoDbState& key_db, const std::string& old_id) {
  auto held = former_user_ids(key_db);
  if (!held) return held.take_error();
  if (std::find(held->begin(), held->end(), old_id) != held->end()) return {};
  held->push_back(old_id);
  auto guard = lock_db(key_db);
  if (!guard) return guard.take_error();
  auto r = execute(guard->conn(), "INSERT OR REPLACE INTO relay_config (key, value) VALUES (?1, ?2)",
                   std::string(kFormerUserIdsKey), to_json_text(Json(*held)));
  if (!r) return r.take_error();
  return {};
}

Result<std::vector<std::string>> former_user_ids(const CryptoDbState& key_db) {
  auto guard = lock_db(key_db);
  if (!guard) return guard.take_error();
  auto stored = query_optional<std::string>(guard->conn(), "SELECT value FROM relay_config WHERE key = ?1",
                                            std::string(kFormerUserIdsKey));
  if (!stored) return stored.take_error();
  if (!*stored) return std::vector<std::string>();
  auto list = parse_string_list(**stored);
  if (!list) return fail("The former user ids cannot be read: " + list.error());
  return std::move(*list);
}

Result<int64_t> resolve_former_user(Connection& conn, const std::string& old_id, const std::string& new_id) {
  if (old_id == new_id) return int64_t{0};
  auto columns = user_columns(conn);
  if (!columns) return columns.take_error();
  int64_t changed = 0;
  for (const EntityKind& kind : entity_kinds()) {
    if (!kind.has_id || !kind.pushed) continue;
    auto found = columns->find(std::string(kind.table));
    if (found == columns->end()) continue;
    std::vector<std::string> named;  // the kind's synchronised columns that name a user
    for (const auto& column : found->second)
      if (has_column(kind, column)) named.push_back(column);
    if (named.empty()) continue;
    std::string where;
    for (const auto& column : named) where += (where.empty() ? "" : " OR ") + ("\"" + column + "\" = ?1");
    auto ids = query_all<std::string>(conn, "SELECT id FROM \"" + std::string(kind.table) + "\" WHERE " + where,
                                      old_id);
    if (!ids) return ids.take_error();
    for (const auto& id : *ids) {
      auto before = stored_record(conn, kind.word, id);
      if (!before) return before.take_error();
      for (const auto& column : named)
        if (auto s = rewrite_column(conn, std::string(kind.table), column, old_id, new_id, id); !s)
          return s.take_error();
      if (auto s = log_stored_row(conn, kind.word, id, WriteOp::update, *before); !s) return s.take_error();
      ++changed;
    }
  }
  return changed;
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
    // General before any list of the workspace arrives: its tasks then have their list here.
    if (auto s = seed_default_task_list(conn, w.id); !s) return s.take_error();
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
  auto columns = user_columns(conn);
  if (!columns) return columns.take_error();
  // The user row changes its id while rows still name the old one: the references are checked
  // once, at the commit, when every one of them names the new id.
  if (auto s = exec_batch(conn, "PRAGMA defer_foreign_keys = ON;"); !s) return s;
  if (auto r = execute(conn, "UPDATE users SET id = ?1 WHERE id = ?2", new_id, old_id); !r) return r.take_error();
  // The records that travel first, each change logged, so the other devices learn it too (an
  // operation not pushed yet keeps its old values and is followed by the update); then what
  // stays on this device.
  if (auto resolved = resolve_former_user(conn, old_id, new_id); !resolved) return resolved.take_error();
  for (const auto& [table, names] : *columns)
    for (const auto& column : names)
      if (auto s = rewrite_column(conn, table, column, old_id, new_id); !s) return s;
  return {};
}

AccountExchange exchange_account_workspaces(const DbState& main_db, const CryptoDbState& key_db, RelayClient& client,
                                            const RelayCredentials& credentials) {
  AccountExchange out;
  auto fault = [&](const std::string& text) { out.errors.push_back("Account workspaces: " + text); };
  auto secrets = account_secrets(key_db);
  if (!secrets) {
    out.errors.push_back(secrets.error());
    return out;
  }
  if (secrets->empty()) return out;  // never linked: the workspaces travel in the first device code
  auto former_ids = former_user_ids(key_db);
  if (!former_ids) {
    out.errors.push_back(former_ids.error());
    return out;
  }
  std::optional<std::string> user_id;
  {
    auto guard = lock_db(main_db);
    if (!guard) {
      out.errors.push_back(guard.error());
      return out;
    }
    Connection& conn = guard->conn();
    auto id = account_user_id(conn, credentials.username);
    if (!id) {
      out.errors.push_back(id.error());
      return out;
    }
    user_id = *id;
    // What arrived since the last run under the user's id before the link: pushed in this run.
    if (user_id)
      for (const auto& old_id : *former_ids)
        if (auto r = in_transaction(conn, [&]() { return resolve_former_user(conn, old_id, *user_id); }); !r)
          fault(r.error());
  }
  if (!user_id) return out;

  // Every text each run: they are few (about one per workspace and device of the account), and a
  // device that keeps no cursor also sees which workspaces still lack one.
  auto texts = relay_pull_account_workspaces(client, credentials, 0);
  if (!texts) {
    out.errors.push_back(texts.error());
    return out;
  }
  // Each text opens under one of the secrets held, as a workspace or as the list of the account's
  // secrets; a list may teach a secret that opens a text seen before it, so the texts are tried
  // again until none is learnt.
  std::vector<Bytes>& ring = *secrets;
  const std::size_t held_before = ring.size();
  std::vector<bool> opened(texts->size(), false);
  std::set<std::string> named;  // workspaces a text under this device's own secret names
  std::set<std::string> offered_ids;
  std::vector<LinkedWorkspace> offered;
  // Each list read: the secret it opened under (its place in `ring`, which only grows) and what
  // it names.
  std::vector<std::pair<std::size_t, std::vector<Bytes>>> lists;
  for (bool learnt = true; learnt;) {
    learnt = false;
    for (std::size_t t = 0; t < texts->size(); ++t) {
      if (opened[t]) continue;
      for (std::size_t k = 0; k < ring.size() && !opened[t]; ++k) {
        if (auto w = open_account_workspace((*texts)[t].sealed, ring[k], credentials.username)) {
          opened[t] = true;
          if (k == 0) named.insert(w->id);
          if (offered_ids.insert(w->id).second) offered.push_back(std::move(*w));
        } else if (auto list = open_account_secrets((*texts)[t].sealed, ring[k], credentials.username)) {
          opened[t] = true;
          for (auto& secret : *list)
            if (std::find(ring.begin(), ring.end(), secret) == ring.end()) {
              ring.push_back(secret);
              learnt = true;
            }
          lists.emplace_back(k, std::move(*list));
        }
      }
    }
  }
  for (std::size_t t = 0; t < texts->size(); ++t)
    if (!opened[t])
      fault("text " + std::to_string((*texts)[t].sequence) +
            " does not open with this device's account secret: the device that left it has not been linked "
            "to this one by a device code");
  if (ring.size() > held_before) {
    auto guard = lock_db(key_db);
    if (!guard) {
      out.errors.push_back(guard.error());
      return out;
    }
    if (auto kept = add_former_secrets(guard->conn(), ring.front(), {ring.begin() + 1, ring.end()}); !kept)
      fault(kept.error());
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
      fault(added.error());
    else
      out.taken = static_cast<uint32_t>(added->size());
    auto held = account_workspaces(conn, *user_id);
    if (!held) {
      fault(held.error());
      return out;
    }
    for (auto& w : *held)
      if (!named.count(w.id)) unnamed.push_back(std::move(w));
  }
  std::vector<std::string> sealed_texts;
  for (const auto& w : unnamed) {
    auto sealed = seal_account_workspace(w, ring.front(), credentials.username);
    if (!sealed)
      fault(sealed.error());
    else
      sealed_texts.push_back(std::move(*sealed));
  }
  // The list under every secret held, where none names them all yet: a device of the account
  // holding any one of them then opens every text.
  if (ring.size() > 1)
    for (std::size_t k = 0; k < ring.size(); ++k) {
      const bool complete = std::any_of(lists.begin(), lists.end(), [&](const auto& list) {
        return list.first == k && std::all_of(ring.begin(), ring.end(), [&](const Bytes& secret) {
                 return std::find(list.second.begin(), list.second.end(), secret) != list.second.end();
               });
      });
      if (complete) continue;
      auto sealed = seal_account_secrets(ring, ring[k], credentials.username);
      if (!sealed)
        fault(sealed.error());
      else
        sealed_texts.push_back(std::move(*sealed));
    }
  for (const auto& sealed : sealed_texts) {
    auto posted = relay_post_account_workspace(client, credentials, sealed);
    if (!posted) {
      out.errors.push_back(posted.error());
      break;  // the relay is away or refuses: the next run tries again
    }
    ++out.posted;
  }
  return out;
}

}  // namespace dorvane
