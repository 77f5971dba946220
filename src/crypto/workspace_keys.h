// A workspace's end-to-end key: made, stored and read in one place. A key is stored as the
// standard base64 of its 32 bytes in the main database's workspace_keys table.
#pragma once

#include <optional>
#include <string_view>

#include "crypto/payload.h"
#include "db/connection.h"
#include "platform/result.h"

namespace dorvane {

// 32 fresh random bytes; throws as random_bytes does when the system gives no randomness.
WorkspaceKey new_workspace_key();

// The workspace's stored key; none when no key is stored or the stored text is no usable key.
std::optional<WorkspaceKey> read_workspace_key(Connection& conn, std::string_view workspace_id);

// Stores the key for the workspace in place of any held before.
Status store_workspace_key(Connection& conn, std::string_view workspace_id, const WorkspaceKey& key);

// Every workspace without a key gets a fresh one; a workspace that has one keeps it. A failure
// answers the database's message, and the start stops on it: a workspace is never left without a
// key, nor given a guessable one.
Status ensure_workspace_keys(Connection& conn);

}  // namespace dorvane
