// The spans' index on (version, ordinal) dropped: the table's own unique index on the same two columns
// serves every read by version and ordinal, and each span written kept two copies of the same key.
#include <string>

#include "db/migrations/migration_routines.h"
#include "db/migrations/schema_queries.h"

namespace tessaron::db::migrations {

Status<std::string> run_migration_v25(Connection& connection) {
  return run_migration_batch(connection, "DROP INDEX IF EXISTS idx_extraction_spans_version;",
                             "Migration v25 span index removal failed: ");
}

}  // namespace tessaron::db::migrations
