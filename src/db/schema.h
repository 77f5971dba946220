// The main database's schema script: every table and index, created if missing.
#pragma once
#include "db/connection.h"
#include "platform/result.h"

namespace dorvane {

Status run_main_schema(Connection& conn);

}  // namespace dorvane
