// Matters indexed by their client: a client's update or removal reads and rewrites its own matters alone
// instead of every matter of the workspace.
#include <string>

#include "db/migrations/migration_routines.h"
#include "db/migrations/schema_queries.h"

namespace tessaron::db::migrations {

Status<std::string> run_migration_v23(Connection& connection) {
  return run_migration_batch(connection, "CREATE INDEX IF NOT EXISTS idx_matters_client ON matters(client_id, id);",
                             "Migration v23 matter index failed: ");
}

}  // namespace tessaron::db::migrations
