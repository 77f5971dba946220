// The key database's tables (device identity, pre-keys, relay settings, Google tokens).
#pragma once
#include "db/connection.h"
#include "platform/result.h"

namespace dorvane {

Status key_store_schema(Connection& conn);

}  // namespace dorvane
