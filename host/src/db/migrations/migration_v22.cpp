// Sources indexed by document and source snapshots by version: an adoption or import that points a
// document's sources and its version's snapshot at the custody copy reads those rows alone instead of every
// source and snapshot of the workspace.
#include <string>

#include "db/migrations/migration_routines.h"
#include "db/migrations/schema_queries.h"

namespace tessaron::db::migrations {

Status<std::string> run_migration_v22(Connection& connection) {
  return run_migration_batch(connection,
                             "CREATE INDEX IF NOT EXISTS idx_sources_document ON sources(document_id);"
                             "CREATE INDEX IF NOT EXISTS idx_source_snapshots_version "
                             "ON source_snapshots(document_version_id);",
                             "Migration v22 source indexes failed: ");
}

}  // namespace tessaron::db::migrations
