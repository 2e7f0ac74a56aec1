/*
 * Checks the step that lets run_outbox accept the state 'paused' by rebuilding the table. Each
 * test starts from an enrolled workspace migrated to version 19, plants one run per earlier state,
 * and then runs the whole migration. One test compares rows, references and indexes before and
 * after a run that succeeds. The other blocks the rebuild and expects version 19 with its rows and
 * its old check still in place.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/db/database_maintenance.h"
#include "db/migrations/runner.h"
#include "support/schema_fixture.h"

namespace tessaron {
namespace {

using namespace testing_support;
using namespace db::migrations;
namespace fs = std::filesystem;

// The order counts: add_runs numbers the runs from r1 in this order, so r5 is the 'submitted' run
// and r9 the 'downloaded' one that the tests name.
constexpr const char* kStatesBefore[] = {
    "local_created", "admission_pending", "admitted",     "staging",      "submitted",
    "cloud_running", "awaiting_approval", "result_ready", "downloaded",   "acknowledged",
    "reconciliation_required", "failed",  "cancelled",    "expired"};

class SchemaMigration20 : public SchemaFixture {
 protected:
  db::Connection workspace_at_19(const TempFolder& folder) {
    // Enrolled before the database is opened, so that the later run to the current version has a
    // workspace key for its archive.
    enroll(folder);
    auto connection = open_workspace(fs::path(folder.path()) / "ombra_matter.db");
    auto migrated = db::migrations::detail::run_schema_migrations_with(connection, kUuid, take_archive(),
                                                                       steps_up_to(19));
    EXPECT_TRUE(migrated.ok()) << migrated.error().message;
    return connection;
  }

  // A run in each of the fourteen earlier states, one event each, and another subsystem's row naming one.
  static void add_runs(db::Connection& connection) {
    std::string sql =
        "INSERT INTO matters (id, name) VALUES ('m1', 'One');"
        "CREATE TABLE run_artifacts (id TEXT PRIMARY KEY, "
        "desktop_request_id TEXT NOT NULL REFERENCES run_outbox(desktop_request_id) ON DELETE RESTRICT);";
    int n = 0;
    for (const char* state : kStatesBefore) {
      // The number goes into the id, the task JSON, the cloud run id and the event id, so a row
      // whose columns were mixed up by the copy would differ from its earlier text.
      const std::string id = "r" + std::to_string(++n);
      sql += "INSERT INTO run_outbox (desktop_request_id, matter_id, task_hash, context_hash, payload_hash, "
             "input_revisions_json, task_json, context_json, payload_json, state, revision, cloud_run_id, "
             "created_at, updated_at) VALUES ('" + id + "', 'm1', 't', 'c', 'p', '[]', '{\"n\":" +
             std::to_string(n) + "}', '{}', '{}', '" + state + "', 0, 'cloud-" + id +
             "', '2025-03-01 09:30:00', '2025-03-01 09:30:0" + std::to_string(n % 10) + "');"
             "INSERT INTO run_outbox_events (desktop_request_id, sequence, event_id, outbox_revision, event_type, "
             "correlation_id, causation_id, idempotency_key, command_hash, classification, payload_json, "
             "event_hash) VALUES ('" + id + "', 1, '" + id + ":1', 0, 'outbox.created', 'c', 'c', '" + id +
             ":create', 'h', 'confidential-reference', '{}', 'e" + id + "');";
    }
    // This table is unknown to the schema steps, and its reference to r9 has to survive the
    // replacement of the table it points at.
    sql += "INSERT INTO run_artifacts VALUES ('art-1', 'r9');";
    auto done = connection.execute_batch(sql);
    ASSERT_TRUE(done.ok()) << done.error();
  }
};

TEST_F(SchemaMigration20, EveryRunAndEventIsKeptAndPausedIsAccepted) {
  TempFolder folder;
  auto connection = workspace_at_19(folder);
  add_runs(connection);
  // Sorting is by text, so r10 comes before r2. That does no harm, because the same query gives
  // both lists that are compared.
  const auto runs = texts(connection, "SELECT desktop_request_id || '|' || state || '|' || task_json || '|' || "
                                      "updated_at || '|' || cloud_run_id FROM run_outbox ORDER BY 1");
  const auto events = texts(connection, "SELECT desktop_request_id || '|' || event_id || '|' || event_hash "
                                        "FROM run_outbox_events ORDER BY 1");
  // An ASSERT inside add_runs leaves that helper but not the test, so this count stops the test if
  // the runs were not all written.
  ASSERT_EQ(runs.size(), 14u);
  // The refusal at version 19 shows that the later acceptance of 'paused' comes from the
  // migration.
  EXPECT_FALSE(connection.execute_batch("UPDATE run_outbox SET state = 'paused' WHERE desktop_request_id = 'r5'").ok());

  auto migrated = run_schema_migrations(connection, kUuid, take_archive());
  ASSERT_TRUE(migrated.ok()) << migrated.error().message;
  // The run goes on to version 26, so the checks below see the table after the later steps as
  // well.
  EXPECT_EQ(recorded_versions(connection), versions_up_to(26));
  EXPECT_EQ(texts(connection, "SELECT desktop_request_id || '|' || state || '|' || task_json || '|' || "
                              "updated_at || '|' || cloud_run_id FROM run_outbox ORDER BY 1"),
            runs);
  EXPECT_EQ(texts(connection, "SELECT desktop_request_id || '|' || event_id || '|' || event_hash "
                              "FROM run_outbox_events ORDER BY 1"),
            events);
  // Renaming a table in SQLite can rewrite the references held by other tables. The artifact's key
  // must still name run_outbox and not a working name of the rebuild.
  EXPECT_EQ(texts(connection, "SELECT \"table\" FROM pragma_foreign_key_list('run_artifacts')"),
            std::vector<std::string>{"run_outbox"});
  // Indexes go away with a dropped table and must be made again. The filter on sql leaves out
  // those SQLite creates itself for key and unique constraints.
  EXPECT_EQ(texts(connection, "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'run_outbox' "
                              "AND sql IS NOT NULL ORDER BY name"),
            (std::vector<std::string>{"idx_run_outbox_cloud_run", "idx_run_outbox_retry"}));
  EXPECT_TRUE(connection.execute_batch("UPDATE run_outbox SET state = 'paused' WHERE desktop_request_id = 'r5'").ok());
  // The check compares case, so 'Paused' is refused although 'paused' has just been accepted.
  EXPECT_FALSE(connection.execute_batch("UPDATE run_outbox SET state = 'Paused' WHERE desktop_request_id = 'r5'").ok());
  EXPECT_FALSE(connection.execute_batch("DELETE FROM run_outbox WHERE desktop_request_id = 'r9'").ok());
  // The value 'cloud-r1' already belongs to r1, so this refusal shows that cloud run ids are still
  // unique.
  EXPECT_FALSE(connection.execute_batch("UPDATE run_outbox SET cloud_run_id = 'cloud-r1' WHERE desktop_request_id = 'r2'").ok());
  EXPECT_EQ(texts(connection, "PRAGMA foreign_keys"), std::vector<std::string>{"1"});
}

TEST_F(SchemaMigration20, ABlockedRebuildLeavesVersion19WithTheRunnersMessage) {
  TempFolder folder;
  auto connection = workspace_at_19(folder);
  add_runs(connection);
  // Takes the name under which the rebuild creates its new table, so the step fails at that
  // statement.
  ASSERT_TRUE(connection.execute_batch("CREATE TABLE run_outbox_v20 (x);").ok());

  auto migrated = run_schema_migrations(connection, kUuid, take_archive());
  ASSERT_FALSE(migrated.ok());
  EXPECT_EQ(storage_error_text(migrated.error()),
            "Migration v20 paused outbox state failed: table run_outbox_v20 already exists");
  EXPECT_EQ(recorded_versions(connection), versions_up_to(19));
  // Fourteen runs and fourteen events show that nothing was lost, and the refused 'paused' below
  // shows that the old table is still the one in use.
  EXPECT_EQ(texts(connection, "SELECT count(*) FROM run_outbox"), std::vector<std::string>{"14"});
  EXPECT_EQ(texts(connection, "SELECT count(*) FROM run_outbox_events"), std::vector<std::string>{"14"});
  EXPECT_FALSE(connection.execute_batch("UPDATE run_outbox SET state = 'paused' WHERE desktop_request_id = 'r5'").ok());
}

}  // namespace
}  // namespace tessaron
