// The run outbox and its events recreated in their current form (the state list with "awaiting_approval"),
// their rows copied, so that a table made by an older build reaches that form.
#include <string>

#include "db/migrations/migration_routines.h"
#include "db/migrations/run_outbox_columns.h"
#include "db/migrations/run_outbox_tables.h"
#include "db/migrations/schema_queries.h"

namespace tessaron::db::migrations {
namespace {

// With foreign-key enforcement off (the runner's part) the new tables are filled by explicit column lists
// (an older run_outbox has its later columns at the end), the old ones dropped, and the new ones take
// their names; indexes and triggers living on the old tables are made again. Renaming the old tables
// away first would make the engine point every reference to them, in the events and in other
// subsystems' tables, at the renamed tables that are then dropped.
std::string rebuild_batch() {
  const std::string outbox_columns(kRunOutboxColumnList);
  const std::string event_columns(kRunOutboxEventsColumnList);
  return "PRAGMA defer_foreign_keys=ON;"
         "CREATE TABLE run_outbox_v18 " + std::string(kRunOutboxDefinition) + ";"
         "INSERT INTO run_outbox_v18 (" + outbox_columns + ") SELECT " + outbox_columns + " FROM run_outbox;"
         "CREATE TABLE run_outbox_events_v18 " + std::string(kRunOutboxEventsDefinition) + ";"
         "INSERT INTO run_outbox_events_v18 (" + event_columns + ") SELECT " + event_columns +
         " FROM run_outbox_events;"
         "DROP TABLE run_outbox_events;"
         "DROP TABLE run_outbox;";
}

constexpr std::string_view kFailure = "Migration v18 approval outbox state failed: ";

}  // namespace

Status<std::string> run_migration_v18(Connection& connection) {
  if (auto off = require_foreign_keys_off(connection, 18); !off) return off;
  if (auto columns = ensure_run_outbox_columns(connection); !columns) return columns;
  auto outbox_companions = companion_statements(connection, "run_outbox");
  if (!outbox_companions) return fail(std::string(kFailure) + outbox_companions.error());
  auto event_companions = companion_statements(connection, "run_outbox_events");
  if (!event_companions) return fail(std::string(kFailure) + event_companions.error());

  static const std::string batch = rebuild_batch();
  if (auto done = run_migration_batch(connection, batch, kFailure); !done) return done;
  if (auto done = take_name_of_dropped_table(connection, "run_outbox_v18", "run_outbox", kFailure); !done) return done;
  if (auto done = take_name_of_dropped_table(connection, "run_outbox_events_v18", "run_outbox_events", kFailure);
      !done) {
    return done;
  }
  if (auto done = restore_companions(connection, outbox_companions.value(), kFailure); !done) return done;
  if (auto done = restore_companions(connection, event_companions.value(), kFailure); !done) return done;
  return run_migration_batch(connection, kRunOutboxIndexes, kFailure);
}

}  // namespace tessaron::db::migrations
