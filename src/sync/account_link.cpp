#include "sync/account_link.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <tuple>

#include "crypto/base64.h"
#include "crypto/secret_store.h"
#include "crypto/workspace_keys.h"
#include "db/migrations.h"
#include "db/statement.h"
#include "platform/util.h"
#include "records/json_reader.h"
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
// The account's user id links this device knows, as a JSON array of [from, to] pairs.
constexpr const char* kUserIdLinksKey = "account_user_id_links";
// How far this device has read the account's texts, and what it learnt there (see ExchangeState).
constexpr const char* kExchangeStateKey = "account_texts_read";
// A link cut between the relay's confirm and its end, protected (it holds the code's secret).
constexpr const char* kPendingLinkKey = "pending_device_link";

// Bounds on what the relay's texts can make a device take, read or keep: an account has a few
// devices and workspaces, never hundreds of secrets or texts of megabytes.
constexpr std::size_t kMaxUserIdLinks = 64;
constexpr std::size_t kMaxAccountText = 256u << 10;
constexpr std::size_t kPageTexts = 64;
constexpr std::size_t kPageBytes = 1u << 20;
constexpr int kMaxPagesPerPull = 32;
constexpr int kMaxPassedOverPerRun = 4;

constexpr const char* kCut = "The device link was cut short";

// Test seam: the step at which a link stops as if the program were killed there (0: never).
std::atomic<int> link_cut_at{0};
bool cut_here(DeviceLinkStep step) { return link_cut_at.load() == static_cast<int>(step); }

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
    if (held->size() + 1 >= kMaxAccountSecrets) break;  // the current one counts too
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
    // The held one first: it must stay among the former ones however many those are.
    auto former = former_secrets(conn);
    if (!former) return former.take_error();
    if (former->size() + 1 >= kMaxAccountSecrets) former->pop_back();  // the one learnt last
    former->insert(former->begin(), **held);
    former->erase(std::remove(former->begin() + 1, former->end(), account_secret), former->end());
    former->erase(std::remove(former->begin() + 1, former->end(), **held), former->end());
    Bytes joined;
    for (const auto& s : *former)
      if (s != account_secret) joined.insert(joined.end(), s.begin(), s.end());
    if (auto s = store_protected(conn, kFormerSecretsKey, joined); !s) return s;
    // What was read under the former secret says nothing about texts under this one.
    if (auto r = execute(conn, "DELETE FROM relay_config WHERE key = ?1", std::string(kExchangeStateKey)); !r)
      return r.take_error();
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

Result<std::vector<UserIdLink>> user_id_links(const CryptoDbState& key_db) {
  auto guard = lock_db(key_db);
  if (!guard) return guard.take_error();
  auto stored = query_optional<std::string>(guard->conn(), "SELECT value FROM relay_config WHERE key = ?1",
                                            std::string(kUserIdLinksKey));
  if (!stored) return stored.take_error();
  std::vector<UserIdLink> out;
  if (!*stored) return out;
  auto json = parse_json(**stored);
  if (!json || !json->is_array()) return fail("The account's user id links cannot be read");
  for (const auto& link : *json)
    if (link.is_array() && link.size() == 2 && link[0].is_string() && link[1].is_string())
      out.push_back(UserIdLink{link[0].get<std::string>(), link[1].get<std::string>()});
  return out;
}

Result<bool> note_user_id_links(const CryptoDbState& key_db, const std::vector<UserIdLink>& more) {
  auto held = user_id_links(key_db);
  if (!held) return held.take_error();
  bool changed = false;
  for (const auto& link : more) {
    if (link.from == link.to || link.from.empty() || link.to.empty()) continue;
    if (std::find(held->begin(), held->end(), link) != held->end()) continue;
    if (held->size() >= kMaxUserIdLinks) break;
    held->push_back(link);
    changed = true;
  }
  if (!changed) return false;
  Json list = Json::array();
  for (const auto& link : *held) list.push_back(Json::array({link.from, link.to}));
  auto guard = lock_db(key_db);
  if (!guard) return guard.take_error();
  auto r = execute(guard->conn(), "INSERT OR REPLACE INTO relay_config (key, value) VALUES (?1, ?2)",
                   std::string(kUserIdLinksKey), to_json_text(list));
  if (!r) return r.take_error();
  return true;
}

std::vector<std::string> one_person_ids(const std::vector<UserIdLink>& links, const std::string& own) {
  std::vector<std::string> ids{own};
  for (std::size_t at = 0; at < ids.size(); ++at)
    for (const auto& link : links)
      for (const auto& [a, b] : {std::pair{link.from, link.to}, std::pair{link.to, link.from}})
        if (a == ids[at] && std::find(ids.begin(), ids.end(), b) == ids.end()) ids.push_back(b);
  return ids;
}

std::string account_user_of(const std::vector<UserIdLink>& links, const std::string& own) {
  const auto ids = one_person_ids(links, own);
  std::optional<std::string> sink;  // the least id that no link leads away from
  for (const auto& id : ids) {
    const bool left = std::any_of(links.begin(), links.end(), [&](const UserIdLink& l) { return l.from == id; });
    if (!left && (!sink || id < *sink)) sink = id;
  }
  return sink ? *sink : *std::min_element(ids.begin(), ids.end());
}

namespace {

// How far this device has read the account's texts under its current secret, and what it
// learnt there that a later run needs without reading them again: the workspaces a text under
// that secret names, and the secrets under which a list naming every secret and user id link
// held (`listed_at`: how many of each) is at the relay.
struct ExchangeState {
  int64_t read = 0;
  std::set<std::string> named;
  std::set<std::size_t> listed;
  std::pair<std::size_t, std::size_t> listed_at{0, 0};
};

ExchangeState read_exchange_state(Connection& conn) {
  ExchangeState state;
  auto stored = query_optional<std::string>(conn, "SELECT value FROM relay_config WHERE key = ?1",
                                            std::string(kExchangeStateKey));
  if (!stored || !*stored) return state;
  auto json = parse_json(**stored);
  // One that cannot be read costs one reading of every text again, nothing more.
  if (!json || !json->is_object()) return state;
  if (auto it = json->find("read"); it != json->end() && it->is_number_integer()) state.read = it->get<int64_t>();
  if (auto it = json->find("named"); it != json->end() && it->is_array())
    for (const auto& id : *it)
      if (id.is_string()) state.named.insert(id.get<std::string>());
  if (auto it = json->find("listed"); it != json->end() && it->is_array())
    for (const auto& k : *it)
      if (k.is_number_unsigned()) state.listed.insert(k.get<std::size_t>());
  if (auto it = json->find("listed_at"); it != json->end() && it->is_array() && it->size() == 2 &&
                                         (*it)[0].is_number_unsigned() && (*it)[1].is_number_unsigned())
    state.listed_at = {(*it)[0].get<std::size_t>(), (*it)[1].get<std::size_t>()};
  return state;
}

Status store_exchange_state(Connection& conn, const ExchangeState& state) {
  Json named = Json::array();
  for (const auto& id : state.named) named.push_back(id);
  Json listed = Json::array();
  for (auto k : state.listed) listed.push_back(k);
  Json json{{"listed", listed},
            {"listed_at", Json::array({state.listed_at.first, state.listed_at.second})},
            {"named", named},
            {"read", state.read}};
  auto r = execute(conn, "INSERT OR REPLACE INTO relay_config (key, value) VALUES (?1, ?2)",
                   std::string(kExchangeStateKey), to_json_text(json));
  if (!r) return r.take_error();
  return {};
}

// The account's texts past `since`, a bounded page at a time; a text too large for a reply, or
// for this device, is passed over and reported, so no text stops the ones after it. Answers how
// far it read; `failed` is set when the relay could not be asked to the end.
struct PulledTexts {
  std::vector<AccountText> texts;
  int64_t read = 0;
  bool failed = false;
};

PulledTexts pull_account_texts(RelayClient& client, const RelayCredentials& credentials, int64_t since,
                               std::vector<std::string>& errors) {
  PulledTexts out;
  out.read = since;
  int passed_over = 0;
  for (int page = 0; page < kMaxPagesPerPull; ++page) {
    auto texts = relay_pull_account_workspaces(client, credentials, out.read, kPageTexts, kPageBytes);
    if (!texts) {
      // The one text past the cursor is too large even alone for a relay that pages: passed
      // over by its number (the relay numbers an account's texts one after the other).
      if (texts.error().rfind(kAccountTextsTooLarge, 0) == 0 && passed_over < kMaxPassedOverPerRun) {
        ++passed_over;
        ++out.read;
        errors.push_back("Account workspaces: text " + std::to_string(out.read) +
                         " is too large to read and is passed over. Detail: " + texts.error());
        continue;
      }
      errors.push_back(texts.error());
      out.failed = true;
      return out;
    }
    bool advanced = false;
    for (auto& t : texts->texts) {
      if (t.sequence <= out.read) continue;  // a relay that answers what was read already
      out.read = t.sequence;
      advanced = true;
      if (t.sealed.size() > kMaxAccountText) {
        errors.push_back("Account workspaces: text " + std::to_string(t.sequence) + " is " +
                         std::to_string(t.sealed.size()) +
                         " bytes long, more than any text of an account, and is passed over");
        continue;
      }
      out.texts.push_back(std::move(t));
    }
    if (!advanced || !texts->more.value_or(false)) break;
  }
  return out;
}

}  // namespace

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
  auto links = user_id_links(key_db);
  if (!former_ids || !links) {
    out.errors.push_back(!former_ids ? former_ids.error() : links.error());
    return out;
  }
  ExchangeState state;
  {
    auto guard = lock_db(key_db);
    if (!guard) {
      out.errors.push_back(guard.error());
      return out;
    }
    state = read_exchange_state(guard->conn());
  }

  // Each text opens under one of the secrets held, as a workspace or as the list of the account's
  // secrets and user id links; a list may teach a secret that opens a text seen before it, so the
  // texts are tried again until none is learnt.
  std::vector<Bytes>& ring = *secrets;
  const std::size_t held_before = ring.size();
  const std::size_t links_before = links->size();
  std::vector<AccountText> texts;
  std::set<int64_t> opened;
  std::set<std::string> offered_ids;
  std::vector<LinkedWorkspace> offered;
  // Each list read in this run: the secret it opened under (its place in `ring`, which only
  // grows) and whether it names every secret and link held.
  std::vector<std::pair<std::size_t, AccountSecretList>> lists;
  bool pull_failed = false;
  auto open_texts = [&]() {
    for (bool learnt = true; learnt;) {
      learnt = false;
      for (const auto& text : texts) {
        if (opened.count(text.sequence)) continue;
        for (std::size_t k = 0; k < ring.size() && !opened.count(text.sequence); ++k) {
          if (auto w = open_account_workspace(text.sealed, ring[k], credentials.username)) {
            opened.insert(text.sequence);
            if (k == 0) state.named.insert(w->id);
            if (offered_ids.insert(w->id).second) offered.push_back(std::move(*w));
          } else if (auto list = open_account_secrets(text.sealed, ring[k], credentials.username)) {
            opened.insert(text.sequence);
            // A list naming more secrets than an account has is made up: nothing of it is taken.
            if (list->secrets.size() > kMaxAccountSecrets || list->user_ids.size() > kMaxUserIdLinks) {
              fault("text " + std::to_string(text.sequence) +
                    " names more secrets or user ids than an account has, and is passed over");
              continue;
            }
            for (auto& secret : list->secrets)
              if (ring.size() < kMaxAccountSecrets && std::find(ring.begin(), ring.end(), secret) == ring.end()) {
                ring.push_back(secret);
                learnt = true;
              }
            for (auto& link : list->user_ids)
              if (links->size() < kMaxUserIdLinks && link.from != link.to &&
                  std::find(links->begin(), links->end(), link) == links->end())
                links->push_back(link);
            lists.emplace_back(k, std::move(*list));
          }
        }
      }
    }
  };
  // Only what was not read yet; once a secret is learnt, every text again from the start, as
  // texts passed over before may open with it now.
  const int64_t read_from = state.read;
  auto pulled = pull_account_texts(client, credentials, read_from, out.errors);
  texts = std::move(pulled.texts);
  pull_failed = pulled.failed;
  int64_t read_to = pulled.read;
  open_texts();
  if (ring.size() > held_before && read_from > 0 && !pull_failed) {
    auto again = pull_account_texts(client, credentials, 0, out.errors);
    for (auto& t : again.texts)
      if (t.sequence <= read_from) texts.push_back(std::move(t));
    pull_failed = again.failed;
    open_texts();
  }
  for (const auto& text : texts)
    if (!opened.count(text.sequence))
      fault("text " + std::to_string(text.sequence) +
            " does not open with this device's account secret: the device that left it has not been linked "
            "to this one by a device code");
  if (ring.size() > held_before || links->size() > links_before) {
    auto guard = lock_db(key_db);
    if (!guard) {
      out.errors.push_back(guard.error());
      return out;
    }
    if (auto kept = add_former_secrets(guard->conn(), ring.front(), {ring.begin() + 1, ring.end()}); !kept)
      fault(kept.error());
  }
  if (links->size() > links_before)
    if (auto noted = note_user_id_links(key_db, *links); !noted) fault(noted.error());

  // One person, one id: where the account's links lead this device's user elsewhere (it handed
  // its id on in a code, then took another at a link of its own), it follows, so every device of
  // the account names the person the same way whatever order its codes went.
  std::optional<std::string> user_id, moved_from;
  std::vector<LinkedWorkspace> unnamed;
  bool taken_all = true;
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
    if (!*id) return out;
    const std::string own = **id;
    const std::string person = account_user_of(*links, own);
    if (person != own) {
      if (auto moved = in_transaction(conn, [&]() { return rewrite_user_references(conn, own, person); }); !moved) {
        fault(moved.error());
        return out;
      }
      former_ids->push_back(own);
      moved_from = own;
    }
    user_id = person;
    // What arrived since the last run under an id the person had before: pushed in this run.
    std::vector<std::string> resolved = one_person_ids(*links, person);
    resolved.insert(resolved.end(), former_ids->begin(), former_ids->end());
    std::set<std::string> done{person};
    for (const auto& old_id : resolved)
      if (done.insert(old_id).second)
        if (auto r = in_transaction(conn, [&]() { return resolve_former_user(conn, old_id, person); }); !r)
          fault(r.error());

    auto added = in_transaction(conn, [&]() { return take_linked_workspaces(conn, person, offered); });
    if (!added) {
      fault(added.error());
      taken_all = false;
    } else {
      out.taken = static_cast<uint32_t>(added->size());
    }
    auto held = account_workspaces(conn, person);
    if (!held) {
      fault(held.error());
      return out;
    }
    for (auto& w : *held)
      if (!state.named.count(w.id)) unnamed.push_back(std::move(w));
  }
  if (moved_from) {
    if (auto noted = note_former_user_id(key_db, *moved_from); !noted) fault(noted.error());
    auto guard = lock_db(key_db);
    if (guard)
      (void)execute(guard->conn(), "UPDATE device_info SET user_id = ?1 WHERE user_id = ?2", *user_id, *moved_from);
  }
  // What could not be taken is read again at the next run.
  if (taken_all) state.read = read_to;

  std::vector<std::string> sealed_texts;
  if (!pull_failed)
    for (const auto& w : unnamed) {
      auto sealed = seal_account_workspace(w, ring.front(), credentials.username);
      if (!sealed)
        fault(sealed.error());
      else
        sealed_texts.push_back(std::move(*sealed));
    }
  // The list under every secret held, where none names them all yet: a device of the account
  // holding any one of them then opens every text, and learns every id the person had.
  const std::pair<std::size_t, std::size_t> now_held{ring.size(), links->size()};
  if (state.listed_at != now_held) {
    state.listed.clear();
    state.listed_at = now_held;
  }
  for (const auto& entry : lists) {
    const auto& list = entry.second;  // a plain name: older compilers let no lambda take a binding
    const bool complete = std::all_of(ring.begin(), ring.end(),
                                      [&](const Bytes& secret) {
                                        return std::find(list.secrets.begin(), list.secrets.end(), secret) !=
                                               list.secrets.end();
                                      }) &&
                          std::all_of(links->begin(), links->end(), [&](const UserIdLink& link) {
                            return std::find(list.user_ids.begin(), list.user_ids.end(), link) != list.user_ids.end();
                          });
    if (complete) state.listed.insert(entry.first);
  }
  std::vector<std::size_t> list_under;
  if (!pull_failed && (ring.size() > 1 || !links->empty()))
    for (std::size_t k = 0; k < ring.size(); ++k) {
      if (state.listed.count(k)) continue;
      auto sealed = seal_account_secrets(ring, *links, ring[k], credentials.username);
      if (!sealed) {
        fault(sealed.error());
        continue;
      }
      sealed_texts.push_back(std::move(*sealed));
      list_under.push_back(k);
    }
  const std::size_t workspace_texts = sealed_texts.size() - list_under.size();
  for (std::size_t i = 0; i < sealed_texts.size(); ++i) {
    auto posted = relay_post_account_workspace(client, credentials, sealed_texts[i]);
    if (!posted) {
      out.errors.push_back(posted.error());
      break;  // the relay is away or refuses: the next run tries again
    }
    if (i >= workspace_texts) state.listed.insert(list_under[i - workspace_texts]);
    ++out.posted;
  }
  {
    auto guard = lock_db(key_db);
    if (!guard) {
      out.errors.push_back(guard.error());
      return out;
    }
    // Held only while the secret it was read under is: a link that took another one since
    // started the reading again.
    auto current = stored_protected(guard->conn(), "account_secret");
    if (current && *current == ring.front())
      if (auto kept = store_exchange_state(guard->conn(), state); !kept) fault(kept.error());
  }
  return out;
}

void set_device_link_cut(DeviceLinkStep step) { link_cut_at.store(static_cast<int>(step)); }

Status device_link_cut_after(DeviceLinkStep step) {
  if (cut_here(step)) return fail(kCut);
  return {};
}

Status keep_pending_device_link(const CryptoDbState& key_db, const PendingDeviceLink& link) {
  Json json{{"relay_code", link.relay_code},
            {"sealed", link.sealed},
            {"secret", base64_encode(link.secret)},
            {"user_id", link.user_id}};
  const std::string text = to_json_text(json);
  auto guard = lock_db(key_db);
  if (!guard) return guard.take_error();
  return store_protected(guard->conn(), kPendingLinkKey, Bytes(text.begin(), text.end()));
}

Result<std::optional<PendingDeviceLink>> pending_device_link(const CryptoDbState& key_db) {
  auto guard = lock_db(key_db);
  if (!guard) return guard.take_error();
  auto plain = stored_protected(guard->conn(), kPendingLinkKey);
  if (!plain) return plain.take_error();
  if (plain->empty()) return std::optional<PendingDeviceLink>();
  auto json = parse_json(std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
  auto text = [&](const char* key) -> std::optional<std::string> {
    if (!json || !json->is_object()) return std::nullopt;
    auto it = json->find(key);
    if (it == json->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto relay_code = text("relay_code"), sealed = text("sealed"), secret = text("secret"), user_id = text("user_id");
  auto secret_bytes = secret ? base64_decode(*secret) : std::nullopt;
  if (!relay_code || !sealed || !secret_bytes || !user_id) return fail("The device link begun here cannot be read");
  return std::optional<PendingDeviceLink>(
      PendingDeviceLink{std::move(*relay_code), std::move(*secret_bytes), std::move(*sealed), std::move(*user_id)});
}

namespace {

Status drop_pending_device_link(const CryptoDbState& key_db) {
  auto guard = lock_db(key_db);
  if (!guard) return guard.take_error();
  auto r = execute(guard->conn(), "DELETE FROM relay_config WHERE key = ?1", std::string(kPendingLinkKey));
  if (!r) return r.take_error();
  return {};
}

// Every step of the link on this device, each one done only once however often it is begun: the
// main database's part in one transaction first (this device's user takes the account's id with
// everything it made, and the workspaces), then the key database's (the account's secret, the
// ids the person had).
Result<std::vector<Workspace>> complete_device_link(const DbState& main_db, const CryptoDbState& key_db,
                                                    const DeviceLinkGrant& grant, const std::string& user_id) {
  const std::string account_user = grant.user_id.value_or(user_id);
  std::vector<Workspace> added;
  {
    auto guard = lock_db(main_db);
    if (!guard) return guard.take_error();
    Connection& conn = guard->conn();
    auto written = in_transaction(conn, [&]() -> Status {
      auto present = query_one<bool>(conn, "SELECT COUNT(*) > 0 FROM users WHERE id = ?1", user_id);
      if (!present) return present.take_error();
      // Absent: a link begun before has rewritten it already.
      if (*present)
        if (auto s = rewrite_user_references(conn, user_id, account_user); !s) return s;
      if (grant.display_name)
        if (auto r = execute(conn, "UPDATE users SET display_name = ?1 WHERE id = ?2", *grant.display_name,
                             account_user);
            !r)
          return r.take_error();
      auto taken = take_linked_workspaces(conn, account_user, grant.workspaces);
      if (!taken) return taken.take_error();
      added = std::move(*taken);
      return {};
    });
    if (!written) return written.take_error();
  }
  if (cut_here(DeviceLinkStep::main_written)) return fail(kCut);
  // Only a device that held a secret has made a code, so only its id can be another device's now.
  // (A link begun before has taken the code's secret already: the one held before is a former one.)
  auto held = account_secrets(key_db);
  if (!held) return held.take_error();
  const bool handed_on = !held->empty() &&
                         (!grant.account_secret || held->front() != *grant.account_secret || held->size() > 1);
  // The account has one secret: the code's, even where this device made one of its own before.
  if (grant.account_secret)
    if (auto kept = take_account_secret(key_db, *grant.account_secret); !kept) return kept.take_error();
  if (cut_here(DeviceLinkStep::secret_taken)) return fail(kCut);
  if (account_user != user_id) {
    // What it pushed under its own id is rewritten for the other devices too, and a device that
    // handed that id on in a code of its own learns where the person went.
    if (auto noted = note_former_user_id(key_db, user_id); !noted) return noted.take_error();
    if (handed_on)
      if (auto noted = note_user_id_links(key_db, {UserIdLink{user_id, account_user}}); !noted)
        return noted.take_error();
    auto guard = lock_db(key_db);
    if (!guard) return guard.take_error();
    (void)execute(guard->conn(), "UPDATE device_info SET user_id = ?1 WHERE user_id = ?2", account_user, user_id);
  }
  return added;
}

}  // namespace

Result<std::vector<Workspace>> finish_device_link(const DbState& main_db, const CryptoDbState& key_db,
                                                  RelayClient& client, const RelayCredentials& credentials,
                                                  const PendingDeviceLink& link) {
  // Spent before anything is taken: never a link that says ok while its code still works.
  auto confirmed = relay_confirm_device_link(client, credentials, link.relay_code);
  if (!confirmed)
    return fail(
        "The relay did not confirm the link, so nothing was taken yet: type the same code again, or the "
        "link completes at the next sync. " +
        confirmed.error());
  if (cut_here(DeviceLinkStep::confirmed)) return fail(kCut);
  auto grant = open_device_link(link.sealed, link.secret, credentials.username);
  auto added = grant ? complete_device_link(main_db, key_db, *grant, link.user_id)
                     : Result<std::vector<Workspace>>(grant.take_error());
  if (!added && added.error() == kCut) return added;
  if (auto dropped = drop_pending_device_link(key_db); !dropped && added) return dropped.take_error();
  return added;
}

Status finish_pending_device_link(const DbState& main_db, const CryptoDbState& key_db, RelayClient& client,
                                  const RelayCredentials& credentials) {
  auto pending = pending_device_link(key_db);
  if (!pending) {
    // One that cannot be read can never finish: said once, then gone, so it stops no later run.
    (void)drop_pending_device_link(key_db);
    return pending.take_error();
  }
  if (!*pending) return {};
  auto finished = finish_device_link(main_db, key_db, client, credentials, **pending);
  if (!finished) return fail("The device link begun on this device is not finished: " + finished.error());
  return {};
}

}  // namespace dorvane
