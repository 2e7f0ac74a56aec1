// The run outbox and its events recreated in the form of this version (the state list with
// "awaiting_approval"), their rows copied, so that a table made by an older build reaches that form.
#include "db/migrations/migration_routines.h"
#include "db/migrations/run_outbox_rebuild.h"
#include "db/migrations/run_outbox_tables.h"

namespace tessaron::db::migrations {

Status<std::string> run_migration_v18(Connection& connection) {
  return rebuild_run_outbox_tables(connection, {18, kRunOutboxDefinitionV18, "run_outbox_v18", "run_outbox_events_v18",
                                                "Migration v18 approval outbox state failed: "});
}

}  // namespace tessaron::db::migrations
