// The run outbox of the desktop runtime boundary and the hash chain of its events.
#include <string>

#include "db/migrations/migration_routines.h"
#include "db/migrations/run_outbox_tables.h"
#include "db/migrations/schema_queries.h"

namespace tessaron::db::migrations {

Status<std::string> run_migration_v16(Connection& connection) {
  static const std::string batch = "CREATE TABLE IF NOT EXISTS run_outbox " + std::string(kRunOutboxDefinitionV18) +
                                   ";" + std::string(kRunOutboxIndexes) +
                                   "CREATE TABLE IF NOT EXISTS run_outbox_events " +
                                   std::string(kRunOutboxEventsDefinition) + ";";
  return run_migration_batch(connection, batch, "Migration v16 desktop runtime boundary failed: ");
}

}  // namespace tessaron::db::migrations
