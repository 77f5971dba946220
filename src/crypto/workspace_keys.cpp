/*
 * Keys are raw bytes in memory and base64 text in the table, so both writers encode and the reader
 * decodes. Replacing a key is left to store_workspace_key; ensure_workspace_keys only fills gaps.
 * It opens no transaction of its own, so unless the caller has one open, keys inserted before a
 * failure stay and the next run handles the rest.
 */
#include "crypto/workspace_keys.h"

#include <algorithm>
#include <exception>
#include <string>

#include "db/statement.h"
#include "platform/util.h"

namespace dorvane {

WorkspaceKey new_workspace_key() {
  auto bytes = random_bytes(WorkspaceKey{}.size());
  WorkspaceKey key{};
  std::copy(bytes.begin(), bytes.end(), key.begin());
  return key;
}

std::optional<WorkspaceKey> read_workspace_key(Connection& conn, std::string_view workspace_id) {
  auto stored = query_one<std::string>(conn, "SELECT key_b64 FROM workspace_keys WHERE workspace_id = ?1",
                                       workspace_id);
  // A failed query answers none too, just like an absent row.
  if (!stored) return std::nullopt;
  return decode_workspace_key(*stored);
}

Status store_workspace_key(Connection& conn, std::string_view workspace_id, const WorkspaceKey& key) {
  auto stored = execute(conn, "INSERT OR REPLACE INTO workspace_keys (workspace_id, key_b64) VALUES (?1, ?2)",
                        workspace_id, encode_workspace_key(key));
  if (!stored) return stored.take_error();
  return {};
}

Status ensure_workspace_keys(Connection& conn) {
  // A workspace id that is not a text is passed over.
  auto missing = query_all<std::string>(conn,
                                        "SELECT id FROM workspaces WHERE typeof(id) = 'text' AND id NOT IN "
                                        "(SELECT workspace_id FROM workspace_keys)");
  if (!missing) return missing.take_error();
  for (const auto& workspace_id : *missing) {
    WorkspaceKey key;
    // Random bytes can throw; callers get that as a Status, like a database failure.
    try {
      key = new_workspace_key();
    } catch (const std::exception& e) {
      return fail(std::string("Workspace key: ") + e.what());
    }
    // IGNORE keeps a key already present, where REPLACE would lose the one that existing data was
    // encrypted with.
    auto stored = execute(conn, "INSERT OR IGNORE INTO workspace_keys (workspace_id, key_b64) VALUES (?1, ?2)",
                          workspace_id, encode_workspace_key(key));
    if (!stored) return stored.take_error();
  }
  return {};
}

}  // namespace dorvane
