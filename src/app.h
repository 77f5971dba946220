// Start-up: the set-up step that prepares both databases and registers the shared states.
#pragma once

#include "commands/dispatcher.h"
#include "sync/manager.h"

namespace dorvane {

// Creates or opens both database files with their schema, migrations and seeds, registers
// DbState, CryptoDbState and the SyncManager, and starts the two background sync tasks.
// Every failure it does not ignore is a fatal stop.
void setup_app(App& app);

}  // namespace dorvane
