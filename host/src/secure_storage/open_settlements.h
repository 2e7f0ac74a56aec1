// What the subsystems settle when a workspace is opened: work that completes or removes what their killed
// operations left (a half-written file beside a destination, a spent capability) without waiting for their
// next operation of that kind. The composition root adds each once at start; the open runs them in that
// order on every connection it opens afresh, under the connection-cache lock, once the database is migrated.
// A settlement keeps away from the work of live operations itself (by their lock files) and logs its own
// failures: it never fails the open.
#pragma once

#include <string>

#include "db/sqlite.h"

namespace tessaron {

using OpenSettlement = void (*)(const std::string& workspace_folder, db::Connection& connection);

// Adds the settlement for every later open of this process; one already added is not added twice.
void add_open_settlement(OpenSettlement settle);

// Runs every settlement added, in order.
void run_open_settlements(const std::string& workspace_folder, db::Connection& connection);

}  // namespace tessaron
