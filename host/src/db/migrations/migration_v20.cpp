// The run outbox admits the state "paused" (a cloud run paused by the user or by the cloud, resumed
// through "submitted"): run_outbox and its events are recreated with the fifteen states in the check,
// every row, event, index and trigger kept, and the references of other tables to run_outbox still
// pointing at it.
#include "db/migrations/migration_routines.h"
#include "db/migrations/run_outbox_rebuild.h"
#include "db/migrations/run_outbox_tables.h"

namespace tessaron::db::migrations {

Status<std::string> run_migration_v20(Connection& connection) {
  return rebuild_run_outbox_tables(connection, {20, kRunOutboxDefinition, "run_outbox_v20", "run_outbox_events_v20",
                                                "Migration v20 paused outbox state failed: "});
}

}  // namespace tessaron::db::migrations
