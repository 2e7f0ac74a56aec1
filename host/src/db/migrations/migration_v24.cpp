// The staging mark of a version whose text a job is writing. A job stores a document's spans and their
// full-text rows in batches, each committed on its own, so that no batch holds the connection for long; the
// mark, set when the job claims the version and taken away in the job's final step, keeps every span of the
// version out of search and preview meanwhile. A mark that outlives its job (killed, cancelled, failed)
// keeps the rows it left hidden until they are cleared.
#include <string>

#include "db/migrations/migration_routines.h"
#include "db/migrations/schema_queries.h"

namespace tessaron::db::migrations {

Status<std::string> run_migration_v24(Connection& connection) {
  return run_migration_batch(connection,
                             "CREATE TABLE IF NOT EXISTS extraction_span_stagings ("
                             "document_version_id TEXT PRIMARY KEY NOT NULL "
                             "REFERENCES document_versions(id) ON DELETE RESTRICT, "
                             "job_id TEXT NOT NULL, "
                             "attempt INTEGER NOT NULL, "
                             "created_at TEXT NOT NULL DEFAULT (datetime('now')));",
                             "Migration v24 span staging failed: ");
}

}  // namespace tessaron::db::migrations
