// Extraction spans indexed by version and page: a context's page of a document reads that page's spans
// alone, not every span of the version.
#include <string>

#include "db/migrations/migration_routines.h"
#include "db/migrations/schema_queries.h"

namespace tessaron::db::migrations {

Status<std::string> run_migration_v21(Connection& connection) {
  return run_migration_batch(connection,
                             "CREATE INDEX IF NOT EXISTS idx_extraction_spans_version_page "
                             "ON extraction_spans(document_version_id, page, ordinal);",
                             "Migration v21 span page index failed: ");
}

}  // namespace tessaron::db::migrations
