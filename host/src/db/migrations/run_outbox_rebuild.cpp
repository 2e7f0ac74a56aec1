#include "db/migrations/run_outbox_rebuild.h"

#include "db/migrations/run_outbox_columns.h"
#include "db/migrations/run_outbox_tables.h"
#include "db/migrations/schema_queries.h"

namespace tessaron::db::migrations {
namespace {

// With foreign-key enforcement off the new tables are filled by explicit column lists (an older
// run_outbox has its later columns at the end), the old ones dropped, and the new ones take their names;
// indexes and triggers living on the old tables are made again. Renaming the old tables away first would
// make the engine point every reference to them, in the events and in other subsystems' tables, at the
// renamed tables that are then dropped.
std::string rebuild_batch(const RunOutboxRebuild& rebuild) {
  const std::string outbox_columns(kRunOutboxColumnList);
  const std::string event_columns(kRunOutboxEventsColumnList);
  const std::string outbox(rebuild.new_outbox);
  const std::string events(rebuild.new_events);
  return "PRAGMA defer_foreign_keys=ON;"
         "CREATE TABLE " + outbox + " " + std::string(rebuild.outbox_definition) + ";"
         "INSERT INTO " + outbox + " (" + outbox_columns + ") SELECT " + outbox_columns + " FROM run_outbox;"
         "CREATE TABLE " + events + " " + std::string(kRunOutboxEventsDefinition) + ";"
         "INSERT INTO " + events + " (" + event_columns + ") SELECT " + event_columns + " FROM run_outbox_events;"
         "DROP TABLE run_outbox_events;"
         "DROP TABLE run_outbox;";
}

}  // namespace

Status<std::string> rebuild_run_outbox_tables(Connection& connection, const RunOutboxRebuild& rebuild) {
  const std::string_view failure = rebuild.failure;
  if (auto off = require_foreign_keys_off(connection, rebuild.version); !off) return off;
  if (auto columns = ensure_run_outbox_columns(connection); !columns) return columns;
  auto outbox_companions = companion_statements(connection, "run_outbox");
  if (!outbox_companions) return fail(std::string(failure) + outbox_companions.error());
  auto event_companions = companion_statements(connection, "run_outbox_events");
  if (!event_companions) return fail(std::string(failure) + event_companions.error());

  if (auto done = run_migration_batch(connection, rebuild_batch(rebuild), failure); !done) return done;
  if (auto done = take_name_of_dropped_table(connection, std::string(rebuild.new_outbox), "run_outbox", failure);
      !done) {
    return done;
  }
  if (auto done =
          take_name_of_dropped_table(connection, std::string(rebuild.new_events), "run_outbox_events", failure);
      !done) {
    return done;
  }
  if (auto done = restore_companions(connection, outbox_companions.value(), failure); !done) return done;
  if (auto done = restore_companions(connection, event_companions.value(), failure); !done) return done;
  return run_migration_batch(connection, kRunOutboxIndexes, failure);
}

}  // namespace tessaron::db::migrations
