/*
 * Takes a workspace of the earlier design to version 13 in one pass: legacy tables go first, then
 * legacy columns, then citations and deadlines are each renamed aside, created afresh and filled
 * from the renamed copy, and the settings come last. Each helper returns a status, and the first
 * failure ends the run with its text. No step here undoes its own work, so a table left renamed by
 * a failure is put back only by the surrounding migration transaction.
 */
#include <array>
#include <utility>

#include "db/migrations/migration_routines.h"
#include "db/migrations/original_tables.h"
#include "db/migrations/runner.h"
#include "db/migrations/schema_queries.h"

namespace tessaron::db::migrations {
namespace {

// Columns of the earlier design, removed in this order where present.
constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kLegacyColumns = {{
    {"matters", "cloud_matter_id"},
    {"matters", "chamber_id"},
    {"matters", "sync_access"},
    {"graph_nodes", "matter_id"},
    {"graph_nodes", "is_staging"},
    {"graph_edges", "matter_id"},
    {"graph_edges", "is_staging"},
    {"chronology", "is_user_authored"},
    {"chronology", "provenance_proposal_id"},
    {"parties", "is_user_authored"},
    {"parties", "provenance_proposal_id"},
    {"evidence", "is_user_authored"},
    {"evidence", "provenance_proposal_id"},
    {"tasks", "is_user_authored"},
    {"tasks", "provenance_proposal_id"},
}};

// A status outside the list becomes 'unverified': 'pending' is replaced while 'repealed' is kept.
// NULL is replaced too, because NULL IN (...) is not true and the CASE falls to ELSE. Ids and
// created_at are carried over, so the defaults of the new table do not apply.
constexpr std::string_view kCopyCitationsWithReference =
    "INSERT INTO citations (id, matter_id, document_id, section, act, status, equivalent, change_note, "
    "source_reference, created_at) "
    "SELECT id, matter_id, document_id, section, act, "
    "CASE WHEN status IN ('active', 'transitional', 'repealed', 'unverified', 'mapping-suggested', 'verified') "
    "THEN status ELSE 'unverified' END, "
    "equivalent, change_note, source_reference, created_at FROM citations_v12;";
// For a table without source_reference, where merely naming the column would keep the statement
// from compiling; the new column is filled with NULL.
constexpr std::string_view kCopyCitationsWithoutReference =
    "INSERT INTO citations (id, matter_id, document_id, section, act, status, equivalent, change_note, "
    "source_reference, created_at) "
    "SELECT id, matter_id, document_id, section, act, "
    "CASE WHEN status IN ('active', 'transitional', 'repealed', 'unverified', 'mapping-suggested', 'verified') "
    "THEN status ELSE 'unverified' END, "
    "equivalent, change_note, NULL, created_at FROM citations_v12;";
// The drop has to precede the index: a renamed table keeps its indexes, so until it is gone IF NOT
// EXISTS would find the old idx_citations_lookup and create nothing.
constexpr std::string_view kFinishCitations =
    "DROP TABLE citations_v12;"
    "CREATE INDEX IF NOT EXISTS idx_citations_lookup ON citations(matter_id, act, section);";

// An unlisted or NULL type becomes 'other'. As with citations, the index is created only after the
// old table is dropped.
constexpr std::string_view kCopyDeadlines =
    "INSERT INTO deadlines (id, matter_id, label, deadline_date, type, notified) "
    "SELECT id, matter_id, label, deadline_date, "
    "CASE WHEN type IN ('hearing', 'limitation', 'filing', 'other') THEN type ELSE 'other' END, "
    "notified FROM deadlines_v12;"
    "DROP TABLE deadlines_v12;"
    "CREATE INDEX IF NOT EXISTS idx_deadlines_lookup ON deadlines(matter_id, deadline_date);";

// The dot in a pattern is literal: 'ai.model' is deleted, 'aiModel' is not. LIKE ignores ASCII
// case by default in SQLite, whereas the IN list matches exactly.
constexpr std::string_view kDeleteObsoleteSettings =
    "DELETE FROM app_settings WHERE key IN ('activeStyleGuideId', 'preferredProvider', 'preferredModel', "
    "'usePersonalAgent', 'personalProvider', 'personalModel', 'personalApiKey', 'customApiKey', 'tokenBalance', "
    "'chamberDevices', 'cloudConsentMode') "
    "OR key LIKE 'allowCloud%' OR key LIKE 'copilot.%' OR key LIKE 'sync.%' OR key LIKE 'ai.%'";

// An identifier must not contain a double quote, as none is doubled here.
std::string quoted(std::string_view identifier) { return "\"" + std::string(identifier) + "\""; }

Status<std::string> drop_legacy_tables(Connection& connection) {
  for (const std::string_view name : kLegacyArchiveTables) {
    auto dropped = connection.execute_batch("DROP TABLE IF EXISTS " + quoted(name));
    if (!dropped) return fail("Unable to remove legacy table " + std::string(name) + ": " + dropped.error());
  }
  return ok_unit();
}

Status<std::string> drop_legacy_columns(Connection& connection) {
  for (const auto& [table, column] : kLegacyColumns) {
    auto present = table_has_column(connection, table, column);
    if (!present) return fail(std::move(present).error());
    // DROP COLUMN has no IF EXISTS form in SQLite, so an absent column is skipped here rather than
    // reported as a failure.
    if (!present.value()) continue;
    auto dropped = connection.execute_batch("ALTER TABLE " + quoted(table) + " DROP COLUMN " + quoted(column));
    if (!dropped) {
      return fail("Unable to remove legacy column " + std::string(table) + "." + std::string(column) + ": " +
                  dropped.error());
    }
  }
  return ok_unit();
}

Status<std::string> rebuild_citations(Connection& connection) {
  // Asked before the rename, since afterwards the name citations belongs to the new table.
  auto has_reference = table_has_column(connection, "citations", "source_reference");
  if (!has_reference) return fail(std::move(has_reference).error());
  auto renamed = connection.execute_batch("ALTER TABLE citations RENAME TO citations_v12;" +
                                          std::string(kCreateCitationsV1) + ";");
  if (!renamed) return fail("Unable to rebuild citations schema: " + renamed.error());
  const std::string_view copy = has_reference.value() ? kCopyCitationsWithReference : kCopyCitationsWithoutReference;
  auto copied = connection.execute_batch(std::string(copy) + std::string(kFinishCitations));
  if (!copied) return fail("Unable to preserve citations during schema rebuild: " + copied.error());
  return ok_unit();
}

Status<std::string> rebuild_deadlines(Connection& connection) {
  auto rebuilt = connection.execute_batch("ALTER TABLE deadlines RENAME TO deadlines_v12;" +
                                          std::string(kCreateDeadlinesV1) + ";" + std::string(kCopyDeadlines));
  if (!rebuilt) return fail("Unable to rebuild deadlines schema: " + rebuilt.error());
  return ok_unit();
}

}  // namespace

Status<std::string> run_migration_v13(Connection& connection, std::string_view workspace_uuid) {
  if (auto done = drop_legacy_tables(connection); !done) return done;
  if (auto done = drop_legacy_columns(connection); !done) return done;
  if (auto done = rebuild_citations(connection); !done) return done;
  if (auto done = rebuild_deadlines(connection); !done) return done;
  auto cleaned = connection.execute_batch(std::string(kDeleteObsoleteSettings));
  if (!cleaned) return fail("Unable to clean obsolete AI and sync settings: " + cleaned.error());
  return converge_workspace_uuid_setting(connection, workspace_uuid);
}

}  // namespace tessaron::db::migrations
