/*
 * Runs the schema migrations on real encrypted database files in temporary folders and checks the
 * tables, query plans, carried-over rows, error texts and archives they leave. The usual path is
 * to open a workspace, bring it to a chosen version with a shorter list of steps, plant rows or an
 * obstacle by SQL, run the full migration and read the result back with texts. Some tests call the
 * routines of versions 13 to 15 directly and then have to supply the transaction themselves. A run
 * that must archive first needs an enrolled folder, since without a key it is refused. A commit
 * counter hooked to the connection tells whether a run wrote anything.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/db/database_maintenance.h"
#include "support/schema_fixture.h"
#include "db/migrations/migration_routines.h"
#include "db/migrations/runner.h"
#include "db/migrations/schema_queries.h"
#include "secure_storage/database_unlock.h"
#include "secure_storage/key_vault.h"
#include "secure_storage/migration_archive.h"
#include "secure_storage/workspace_manifest.h"
#include "support/temp_folder.h"

namespace tessaron {
namespace {

using namespace testing_support;
using namespace db::migrations;
namespace fs = std::filesystem;

class SchemaMigrations : public SchemaFixture {
 protected:
  // Returns void because the ASSERT macros inside it leave the function with a plain return. Such
  // a failure ends the helper and not the calling test.
  void make_pre_v13_workspace(db::Connection& connection);
};

// SQLite calls this as a commit is about to happen. Returning 0 lets the commit go on, while any
// other value would turn it into a rollback. The pointer is the address of a test's local int, so
// the hook has to be removed before that int goes out of scope.
int count_commits(void* counter) {
  ++*static_cast<int*>(counter);
  return 0;
}

// Covers the whole result of a migration from nothing: one commit, the exact tables and columns,
// the seeded rows, and the query plans that the indexes are there for. A new schema version
// changes several numbers and lists here together.
TEST_F(SchemaMigrations, AFreshDatabaseReachesTheCurrentVersionInOneTransaction) {
  TempFolder folder;
  auto connection = open_workspace(folder / "ombra_matter.db");
  int commits = 0;
  // Hooked after the workspace is open, so that commits made while opening it are not counted.
  sqlite3_commit_hook(connection.handle(), count_commits, &commits);

  ASSERT_TRUE(run_schema_migrations(connection, kUuid, take_archive()).ok());
  sqlite3_commit_hook(connection.handle(), nullptr, nullptr);

  EXPECT_EQ(current_schema_version(), 26);
  EXPECT_EQ(recorded_versions(connection), versions_up_to(26));
  // Only the migration transaction: migration 13 writes the workspace UUID setting inside it.
  EXPECT_EQ(commits, 1);
  // The list is exact, so a table added to the schema must be added here and in the count below.
  // It has 51 names and the count says 50, the difference being sqlite_sequence.
  EXPECT_EQ(texts(connection, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
            (std::vector<std::string>{"app_settings", "approvals", "artefact_versions", "artefacts", "audit_events",
                                      "backup_schedule", "billing_entries", "chronology", "citations", "clients",
                                      "deadlines", "document_import_journal", "document_jobs",
                                      "document_review_queue", "document_versions", "documents",
                                      "domain_revisions", "draft_recovery", "draft_versions", "evidence",
                                      "extraction_span_stagings", "extraction_spans", "extraction_spans_fts",
                                      "extraction_spans_fts_config",
                                      "extraction_spans_fts_content", "extraction_spans_fts_data",
                                      "extraction_spans_fts_docsize", "extraction_spans_fts_idx", "graph_edges",
                                      "graph_nodes", "invoices", "issues", "legal_propositions",
                                      "manual_graph_edges", "manual_graph_nodes", "matter_briefs", "matter_claims",
                                      "matter_intelligence_bundles", "matters", "parties", "practice_insights", "research_notes", "reviews",
                                      "run_outbox", "run_outbox_events", "schema_migrations", "source_snapshots",
                                      "sources", "sqlite_sequence", "tasks", "witnesses"}));
  // The maintenance count of ordinary tables: 45 of the schema (schema_migrations included) and the five
  // that the full-text index keeps for itself; the engine's sqlite_sequence is left out by its name.
  EXPECT_EQ(texts(connection, "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'"),
            std::vector<std::string>{"50"});
  // The rebuilds ran with enforcement off; the connection has it back.
  EXPECT_EQ(texts(connection, "PRAGMA foreign_keys"), std::vector<std::string>{"1"});
  // Ordered by cid, the position in the table. Columns added by ALTER TABLE go to the end, which
  // is why outcome follows updated_at and client_id comes last.
  EXPECT_EQ(texts(connection, "SELECT name FROM pragma_table_info('matters') ORDER BY cid"),
            (std::vector<std::string>{"id", "name", "client_name", "court", "case_number", "category", "status",
                                      "created_at", "updated_at", "outcome", "opposing_counsel", "judge_notes",
                                      "client_id"}));
  EXPECT_EQ(texts(connection, "SELECT group_concat(name, ' ') FROM pragma_table_info('audit_events')"),
            std::vector<std::string>{"id event_id matter_id actor_type actor_id event_type entity_type entity_id "
                                     "payload_json created_at event_version revision command_id command_hash"});
  EXPECT_EQ(texts(connection, "SELECT group_concat(name, ' ') FROM pragma_table_info('citations')"),
            std::vector<std::string>{"id matter_id legal_proposition_id document_id source_snapshot_id section act "
                                     "status equivalent change_note source_reference created_at"});
  EXPECT_EQ(texts(connection, "SELECT scope_type || ' ' || scope_id FROM domain_revisions"),
            std::vector<std::string>{"workspace " + kUuid});
  EXPECT_EQ(texts(connection, "SELECT value FROM app_settings WHERE key = '__tessaron_workspace_uuid'"),
            std::vector<std::string>{kUuid});
  // The pattern asks for four, two and two digits, a blank, and then two, two and two. A single
  // stamp with a 'T', a fraction or a zone would bring the count below 26.
  EXPECT_EQ(texts(connection, "SELECT count(*) FROM schema_migrations WHERE applied_at GLOB "
                              "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'"),
            std::vector<std::string>{"26"});
  // A context's page of a document reads that page's spans through the version-and-page index.
  EXPECT_EQ(texts(connection, "SELECT group_concat(name, ' ') FROM pragma_index_info('idx_extraction_spans_version_page')"),
            std::vector<std::string>{"document_version_id page ordinal"});
  // Returns the plan SQLite would use, as the detail texts joined by semicolons. EXPLAIN QUERY
  // PLAN does not run the statement, so the DELETE and UPDATE statements checked below change
  // nothing. A statement that cannot be prepared comes back as a text with its error, which then
  // fails the search for an index name.
  const auto plan_of = [&](const std::string& statement) {
    std::string details;
    auto plan = connection.prepare("EXPLAIN QUERY PLAN " + statement);
    if (!plan.ok()) return "unprepared: " + plan.error();
    for (auto row = plan.value().step(); row && row.value(); row = plan.value().step()) {
      // Column 3 is the readable detail of a plan row. The semicolon after it lets the checks
      // below match the end of a detail, as in 'SCAN s;'.
      details += plan.value().column_text(3) + ";";
    }
    return details;
  };
  {
    // With the version fixed and a range of pages, the index on version, page and ordinal already
    // delivers rows in the requested order. SQLite reports a separate sort as 'TEMP B-TREE', so
    // its absence shows that none is needed.
    const std::string details =
        plan_of("SELECT text FROM extraction_spans WHERE document_version_id = 'v' AND matter_id = 'm' "
                "AND source_hash = 'h' AND page BETWEEN 2 AND 3 ORDER BY page, ordinal");
    EXPECT_NE(details.find("idx_extraction_spans_version_page"), std::string::npos) << details;
    EXPECT_EQ(details.find("TEMP B-TREE"), std::string::npos) << details;
  }
  // The spans keep one index on (version, ordinal), their unique one; every read of a version's spans goes
  // through it (or the page index) by the version, never through a scan of the table, and the reads in
  // ordinal order of a whole version without a sort.
  EXPECT_EQ(texts(connection, "SELECT count(*) FROM sqlite_master WHERE name = 'idx_extraction_spans_version'"),
            std::vector<std::string>{"0"});
  // Where sorted_by_index is false, a sort is permitted. The read of pages 1 to 9 may go through
  // the page index, which orders ordinals within one page but not across pages.
  const struct {
    const char* statement;
    bool sorted_by_index;
  } span_reads[] = {
      {"SELECT page, paragraph, text FROM extraction_spans WHERE document_version_id = 'v' ORDER BY ordinal", true},
      {"SELECT id, text FROM extraction_spans WHERE document_version_id = 'v' AND ordinal >= 5 ORDER BY ordinal", true},
      {"DELETE FROM extraction_spans WHERE id IN (SELECT id FROM extraction_spans WHERE document_version_id = 'v' "
       "ORDER BY ordinal LIMIT 500)",
       true},
      {"DELETE FROM extraction_spans_fts WHERE rowid IN (SELECT id FROM extraction_spans WHERE "
       "document_version_id = 'v')",
       true},
      {"SELECT ordinal, text FROM extraction_spans WHERE document_version_id = 'v' AND matter_id = 'm' AND "
       "source_hash = 'h' AND document_id = 'd' AND page BETWEEN 1 AND 9 ORDER BY ordinal",
       false},
      {"SELECT s.ordinal FROM extraction_spans s JOIN document_versions dv ON dv.id = s.document_version_id "
       "WHERE dv.id = 'v' ORDER BY dv.id, s.ordinal",
       true},
  };
  for (const auto& read : span_reads) {
    const std::string details = plan_of(read.statement);
    // The opening bracket matters: it makes the version the first column the index search is
    // narrowed by, as in '(document_version_id=? AND ordinal>?)'. A plan that used the version
    // later, or not at all, would not match.
    EXPECT_NE(details.find("(document_version_id=?"), std::string::npos) << read.statement << "\n" << details;
    // The closing semicolon limits this to a plain scan of the table itself. A detail naming
    // extraction_spans_fts does not match.
    EXPECT_EQ(details.find("SCAN extraction_spans;"), std::string::npos) << read.statement << "\n" << details;
    // Plans name a table by its alias, so the join that calls the spans 's' needs a check of its
    // own.
    EXPECT_EQ(details.find("SCAN s;"), std::string::npos) << read.statement << "\n" << details;
    if (read.sorted_by_index) {
      EXPECT_EQ(details.find("TEMP B-TREE"), std::string::npos) << read.statement << "\n" << details;
    }
  }
  // Pointing a document's sources and its version's snapshot at the custody copy reads those rows alone.
  const struct {
    const char* statement;
    const char* index;
  } lookups[] = {
      {"UPDATE sources SET canonical_locator = 'c' WHERE document_id = 'd'", "idx_sources_document"},
      {"UPDATE source_snapshots SET content_hash = 'h' WHERE document_version_id = 'v'", "idx_source_snapshots_version"},
  };
  for (const auto& lookup : lookups) {
    const std::string details = plan_of(lookup.statement);
    EXPECT_NE(details.find(std::string("USING INDEX ") + lookup.index), std::string::npos) << details;
  }
  // The span index merges only when the span store asks it to, on a connection of its own: no connection
  // that writes spans runs a merge inside its INSERT.
  EXPECT_EQ(texts(connection, "SELECT k || '=' || v FROM extraction_spans_fts_config WHERE k = 'automerge'"),
            std::vector<std::string>{"automerge=0"});
  EXPECT_TRUE(verify_encrypted_database(folder / "ombra_matter.db", kKey).ok());
}

// A recorded version counts as done whatever the tables look like. The dropped table would come
// back if the run repeated the step that creates it, and a commit would be counted if the run
// wrote anything.
TEST_F(SchemaMigrations, ACurrentDatabaseOpensNoTransactionAndNeverRerunsARecordedVersion) {
  TempFolder folder;
  auto connection = open_workspace(folder / "ombra_matter.db");
  ASSERT_TRUE(run_schema_migrations(connection, kUuid, take_archive()).ok());
  ASSERT_TRUE(connection.execute_batch("DROP TABLE draft_recovery;").ok());

  int commits = 0;
  sqlite3_commit_hook(connection.handle(), count_commits, &commits);
  ASSERT_TRUE(run_schema_migrations(connection, kUuid, take_archive()).ok());
  sqlite3_commit_hook(connection.handle(), nullptr, nullptr);

  EXPECT_EQ(commits, 0);
  EXPECT_FALSE(table_exists(connection, "draft_recovery").value());
  EXPECT_EQ(recorded_versions(connection), versions_up_to(26));
}

// The second run has no version left to apply, so the new UUID cannot come from migration 13. It
// shows that a run sets the workspace UUID on a current database too.
TEST_F(SchemaMigrations, ASuccessfulRunOverwritesAnotherWorkspaceUuid) {
  TempFolder folder;
  auto connection = open_workspace(folder / "ombra_matter.db");
  ASSERT_TRUE(run_schema_migrations(connection, "another-uuid", take_archive()).ok());
  ASSERT_TRUE(run_schema_migrations(connection, kUuid, take_archive()).ok());
  EXPECT_EQ(texts(connection, "SELECT value FROM app_settings WHERE key = '__tessaron_workspace_uuid'"),
            std::vector<std::string>{kUuid});
}

// Revisions are kept per workspace, so a file that came from elsewhere lacks a row for this one.
// The run adds it, starting from the highest workspace revision in the file, or from 0 when there
// is none.
TEST_F(SchemaMigrations, AFileOfAnotherWorkspaceGetsThisWorkspacesRevisionRowAtTheHighestRevision) {
  struct Case {
    const char* name;
    const char* before;  // what the file holds besides the other workspace's row at revision 7
    std::string revision;
  };
  const Case cases[] = {
      {"restored from another workspace", "", "7"},
      {"no workspace row at all", "DELETE FROM domain_revisions WHERE scope_type = 'workspace';", "0"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    auto connection = open_workspace(folder / "ombra_matter.db");
    ASSERT_TRUE(run_schema_migrations(connection, "another-uuid", take_archive()).ok());
    // Sets the other workspace's row to 7, so that the first case expects 7 for the new row. The
    // second case then deletes the row and expects 0.
    ASSERT_TRUE(connection.execute_batch("UPDATE domain_revisions SET revision = 7 WHERE scope_type = 'workspace';").ok());
    ASSERT_TRUE(connection.execute_batch(c.before).ok());
    ASSERT_TRUE(run_schema_migrations(connection, kUuid, take_archive()).ok()) << c.name;
    // Filtered by this workspace's UUID, because the file may hold a row for another workspace as
    // well.
    EXPECT_EQ(texts(connection, "SELECT revision FROM domain_revisions WHERE scope_type = 'workspace' AND scope_id = '" +
                                    kUuid + "'"),
              std::vector<std::string>{c.revision})
        << c.name;
    // Later opens find the row and write nothing.
    int commits = 0;
    sqlite3_commit_hook(connection.handle(), count_commits, &commits);
    ASSERT_TRUE(run_schema_migrations(connection, kUuid, take_archive()).ok());
    sqlite3_commit_hook(connection.handle(), nullptr, nullptr);
    EXPECT_EQ(commits, 0) << c.name;
  }
}

// Must equal the statement of version 3 character for character, since the error message quotes
// the failing SQL and the test compares the whole text.
constexpr const char* kOutcomeStatement =
    "ALTER TABLE matters ADD COLUMN outcome TEXT DEFAULT 'None' "
    "CHECK (outcome IN ('Won', 'Lost', 'Settled', 'Withdrawn', 'None'))";

// Makes version 3 fail in two ways and expects the same message from both. In each case the column
// it adds is there already, once because the table was made by hand and once because the step has
// run before.
TEST_F(SchemaMigrations, AFailingStatementLeavesTheEarlierVersionWithTheRunnersMessage) {
  struct Case {
    const char* name;
    const char* prepare;  // run on the database before the failing run
    bool migrate_first;
    std::vector<std::string> versions_after;
  };
  // In the first case no version is recorded, so versions 1 and 2 run before the failure and must
  // be undone with it. In the second they are recorded and skipped, so the run begins with version
  // 3 and both records remain.
  const std::vector<Case> cases = {
      {"fresh database holding the column", "CREATE TABLE matters (id TEXT PRIMARY KEY, name TEXT, outcome TEXT);",
       false, {}},
      {"database recorded up to version 2", "DELETE FROM schema_migrations WHERE version >= 3;", true,
       versions_up_to(2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    auto connection = open_workspace(folder / "ombra_matter.db");
    if (c.migrate_first) {
      // Up to the original schema only: a later database holds document_versions and needs an archive first.
      ASSERT_TRUE(db::migrations::detail::run_schema_migrations_with(connection, kUuid, take_archive(),
                                                                     migrations_v01_v12())
                      .ok());
    }
    ASSERT_TRUE(connection.execute_batch(c.prepare).ok());
    // Taken after the preparation and compared after the failure. In the first case the list holds
    // matters and the index of its key, so even a schema_migrations table created by the failed
    // run has to be gone again.
    const auto tables_before = texts(connection, "SELECT name FROM sqlite_master ORDER BY name");

    auto result = run_schema_migrations(connection, kUuid, take_archive());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(storage_error_text(result.error()),
              std::string("Migration failed at v3 execution: duplicate column name: outcome\nSQL: ") +
                  kOutcomeStatement);
    EXPECT_EQ(recorded_versions(connection), c.versions_after);
    EXPECT_EQ(texts(connection, "SELECT name FROM sqlite_master ORDER BY name"), tables_before);
  }
}

// The steps share one transaction, so a failure late in the list takes the finished earlier ones
// with it.
TEST_F(SchemaMigrations, AFailureInVersion9UndoesVersions1To8) {
  TempFolder folder;
  auto connection = open_workspace(folder / "ombra_matter.db");
  std::vector<MigrationStep> steps = migrations_v01_v12();
  // The list starts at version 1, so index 8 is version 9, as the expected message confirms.
  steps[8].statements = {"INSERT INTO no_such_table VALUES (1)"};

  auto result = db::migrations::detail::run_schema_migrations_with(connection, kUuid, take_archive(), steps);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(storage_error_text(result.error()),
            "Migration failed at v9 execution: no such table: no_such_table\nSQL: INSERT INTO no_such_table VALUES (1)");
  // An empty sqlite_master means that the tables of the first eight versions are gone, and with
  // them the record of versions.
  EXPECT_EQ(texts(connection, "SELECT name FROM sqlite_master"), std::vector<std::string>{});
}

// A failure to read the record of versions must not be taken for 'not applied yet', since the run
// would then start creating tables in a database whose state it does not know.
TEST_F(SchemaMigrations, AFailingAppliedCheckIsAnErrorAndRunsNothing) {
  TempFolder folder;
  auto connection = open_workspace(folder / "ombra_matter.db");
  // A schema_migrations whose rows cannot be read: the check prepares, but fails when it runs.
  ASSERT_TRUE(connection
                  .execute_batch("CREATE VIEW schema_migrations(version) AS SELECT abs(-9223372036854775808);")
                  .ok());

  auto result = run_schema_migrations(connection, kUuid, take_archive());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(storage_error_text(result.error()), "Unable to check migration version 1: integer overflow");
  // The view is still the one object in the database, so the run stopped before it created
  // anything.
  EXPECT_EQ(texts(connection, "SELECT name FROM sqlite_master"), std::vector<std::string>{"schema_migrations"});
}

// No version is recorded here, and the table prompt_bookmarks of the earlier design is enough to
// make the run ask for an archive. The folder was not enrolled, so there is no key to write one
// with and the run is refused.
TEST_F(SchemaMigrations, ALegacyTableIsNotMigratedWithoutTheKeyForItsArchive) {
  TempFolder folder;
  auto connection = open_workspace(folder / "ombra_matter.db");
  ASSERT_TRUE(connection
                  .execute_batch("CREATE TABLE prompt_bookmarks (id TEXT PRIMARY KEY);"
                                 "CREATE TABLE app_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);")
                  .ok());

  auto result = run_schema_migrations(connection, kUuid, take_archive());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(storage_error_text(result.error()), "RECOVERY_REQUIRED: No workspace encryption key is available");
  // Neither a schema_migrations table nor any other has appeared, so the refusal came before the
  // first step.
  EXPECT_EQ(texts(connection, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
            (std::vector<std::string>{"app_settings", "prompt_bookmarks"}));
  // No archive and no unfinished draft of one is left beside the database.
  EXPECT_EQ(file_names(folder.path()), std::set<std::string>{"ombra_matter.db"});
}

// Deletes rows from the leaves towards the client and looks at what happens to the rows that refer
// to them. Some references are set to null, some rows go with their parent, and the audit event
// stays.
TEST_F(SchemaMigrations, DeletionsFollowTheForeignKeys) {
  TempFolder folder;
  auto connection = open_workspace(folder / "ombra_matter.db");
  ASSERT_TRUE(run_schema_migrations(connection, kUuid, take_archive()).ok());
  // The rows are inserted parents first, as the foreign keys are enforced. Matter m2 shares the
  // client with m1 so that one matter is left when the client is deleted at the end.
  ASSERT_TRUE(connection
                  .execute_batch(
                      "INSERT INTO clients (id, name) VALUES ('c1', 'Client');"
                      "INSERT INTO matters (id, name, client_id) VALUES ('m1', 'One', 'c1'), ('m2', 'Two', 'c1');"
                      "INSERT INTO documents (id, matter_id, path, name, extension, size_bytes, fingerprint) "
                      "VALUES ('d1', 'm1', 'a.pdf', 'a.pdf', 'pdf', 1, 'f');"
                      "INSERT INTO evidence (id, matter_id, document_id, description) VALUES ('e1', 'm1', 'd1', 'x');"
                      "INSERT INTO parties (id, matter_id, name, role) VALUES ('p1', 'm1', 'P', 'Other');"
                      "INSERT INTO witnesses (id, matter_id, name, associated_party_id) VALUES ('w1', 'm1', 'W', 'p1');"
                      "INSERT INTO invoices (id, matter_id, invoice_number, issue_date, due_date, total_billed) "
                      "VALUES ('i1', 'm1', 'INV-1', '2026-01-01', '2026-02-01', 1.0);"
                      "INSERT INTO audit_events (event_id, matter_id, actor_type, event_type, entity_type) "
                      "VALUES ('a1', 'm1', 'user', 'created', 'matter');")
                  .ok());

  // An invoice number is unique across the workspace, and a value outside a CHECK list is refused.
  EXPECT_FALSE(connection
                   .execute_batch("INSERT INTO invoices (id, matter_id, invoice_number, issue_date, due_date, "
                                  "total_billed) VALUES ('i2', 'm2', 'INV-1', '2026-01-01', '2026-02-01', 1.0);")
                   .ok());
  EXPECT_FALSE(connection.execute_batch("UPDATE matters SET status = 'Closed' WHERE id = 'm2';").ok());

  // The document and the party go before their matter. Deleting the matter first would remove the
  // evidence and the witness too, and the null references could no longer be seen.
  ASSERT_TRUE(connection.execute_batch("DELETE FROM documents WHERE id = 'd1';").ok());
  // The text 'null' shows that the row is still there with an empty reference. Had the row been
  // deleted, the list would be empty instead.
  EXPECT_EQ(texts(connection, "SELECT ifnull(document_id, 'null') FROM evidence"), std::vector<std::string>{"null"});
  ASSERT_TRUE(connection.execute_batch("DELETE FROM parties WHERE id = 'p1';").ok());
  EXPECT_EQ(texts(connection, "SELECT ifnull(associated_party_id, 'null') FROM witnesses"),
            std::vector<std::string>{"null"});
  ASSERT_TRUE(connection.execute_batch("DELETE FROM matters WHERE id = 'm1';").ok());
  // Counts cannot be negative, so a sum of 0 means that all three tables are empty.
  EXPECT_EQ(texts(connection, "SELECT (SELECT count(*) FROM evidence) + (SELECT count(*) FROM witnesses) + "
                              "(SELECT count(*) FROM invoices)"),
            std::vector<std::string>{"0"});
  // The event of m1 outlives its matter.
  EXPECT_EQ(texts(connection, "SELECT count(*) FROM audit_events"), std::vector<std::string>{"1"});
  ASSERT_TRUE(connection.execute_batch("DELETE FROM clients WHERE id = 'c1';").ok());
  // One 'null' is expected, from m2, because m1 is gone by now.
  EXPECT_EQ(texts(connection, "SELECT ifnull(client_id, 'null') FROM matters"), std::vector<std::string>{"null"});
}

// A database of the earlier design at version 12: legacy tables, columns and settings, and citation and
// deadline tables without the checks of their present form.
void SchemaMigrations::make_pre_v13_workspace(db::Connection& connection) {
  // Stops at version 12 so that the tables below can be altered before migration 13 sees them.
  ASSERT_TRUE(db::migrations::detail::run_schema_migrations_with(connection, kUuid, take_archive(),
                                                                 migrations_v01_v12())
                  .ok());
  // The two tables are dropped and made again without checks because values such as the type
  // 'appeal' would be refused by the present form. The one-column document_versions takes the name
  // of a later table, so it has to be cleared away first. The settings mix names that migration 13
  // removes with 'theme', which it keeps, and the last statement makes the stored workspace UUID a
  // stale one.
  ASSERT_TRUE(connection
                  .execute_batch(
                      "CREATE TABLE prompt_bookmarks (id TEXT PRIMARY KEY);"
                      "CREATE TABLE document_versions (id TEXT PRIMARY KEY);"
                      "ALTER TABLE matters ADD COLUMN cloud_matter_id TEXT;"
                      "ALTER TABLE tasks ADD COLUMN is_user_authored INTEGER;"
                      "DROP TABLE citations;"
                      "CREATE TABLE citations (id TEXT PRIMARY KEY, matter_id TEXT NOT NULL, document_id TEXT, "
                      "section TEXT NOT NULL, act TEXT NOT NULL, status TEXT, equivalent TEXT, change_note TEXT, "
                      "created_at TEXT);"
                      "DROP TABLE deadlines;"
                      "CREATE TABLE deadlines (id TEXT PRIMARY KEY, matter_id TEXT NOT NULL, label TEXT NOT NULL, "
                      "deadline_date TEXT NOT NULL, type TEXT NOT NULL, notified INTEGER DEFAULT 0);"
                      "INSERT INTO matters (id, name, cloud_matter_id) VALUES ('m1', 'One', 'cloud-1');"
                      "INSERT INTO citations (id, matter_id, section, act, status) VALUES "
                      "('c1', 'm1', '302', 'IPC', 'pending'), ('c2', 'm1', '420', 'IPC', 'verified'), "
                      "('c3', 'm1', '34', 'IPC', NULL);"
                      "INSERT INTO deadlines (id, matter_id, label, deadline_date, type) VALUES "
                      "('d1', 'm1', 'Appeal', '2026-03-01', 'appeal'), ('d2', 'm1', 'Hearing', '2026-02-01', 'hearing');"
                      "INSERT INTO app_settings (key, value) VALUES ('copilot.model', 'x'), ('AI.provider', 'y'), "
                      "('theme', 'dark'), ('personalApiKey', 'secret');"
                      "UPDATE app_settings SET value = 'old' WHERE key = '__tessaron_workspace_uuid';")
                  .ok());
}

// Calls the routine of version 13 on its own, without the runner, and so sees its effect before
// later versions change the same tables.
TEST_F(SchemaMigrations, Migration13ClearsTheEarlierDesignAndNormalisesValues) {
  TempFolder folder;
  auto connection = open_workspace(folder / "ombra_matter.db");
  make_pre_v13_workspace(connection);

  // The runner would normally open the transaction and commit it. Here the test does both around
  // the routine.
  auto transaction = db::Transaction::begin(connection);
  ASSERT_TRUE(transaction.ok());
  auto migrated = run_migration_v13(connection, kUuid);
  ASSERT_TRUE(migrated.ok()) << migrated.error();
  ASSERT_TRUE(transaction.value().commit().ok());

  EXPECT_FALSE(table_exists(connection, "prompt_bookmarks").value());
  EXPECT_FALSE(table_exists(connection, "document_versions").value());
  // This is the name the old citations have during the rebuild, and it must not remain afterwards.
  EXPECT_FALSE(table_exists(connection, "citations_v12").value());
  // One query looks for both legacy columns, so an empty list means that neither is left.
  EXPECT_EQ(texts(connection, "SELECT name FROM pragma_table_info('matters') WHERE name = 'cloud_matter_id' "
                              "UNION ALL SELECT name FROM pragma_table_info('tasks') WHERE name = 'is_user_authored'"),
            std::vector<std::string>{});
  // The status 'pending' and a missing status both become 'unverified', while 'verified' is kept.
  // The column source_reference did not exist in the old table and starts as null.
  EXPECT_EQ(texts(connection, "SELECT id || '=' || status || '/' || ifnull(source_reference, 'null') FROM citations "
                              "ORDER BY id"),
            (std::vector<std::string>{"c1=unverified/null", "c2=verified/null", "c3=unverified/null"}));
  // The type 'appeal' is not in the present list and turns into 'other', while 'hearing' is in it
  // and stays.
  EXPECT_EQ(texts(connection, "SELECT id || '=' || type FROM deadlines ORDER BY id"),
            (std::vector<std::string>{"d1=other", "d2=hearing"}));
  // Of the four settings planted, three are removed and 'theme' remains. The workspace UUID,
  // planted as 'old', now has the value passed to the routine.
  EXPECT_EQ(texts(connection, "SELECT key || '=' || value FROM app_settings ORDER BY key"),
            (std::vector<std::string>{"__tessaron_workspace_uuid=" + kUuid, "theme=dark"}));
  // Dropping a table drops its indexes, so the rebuild has to create both again.
  EXPECT_EQ(texts(connection, "SELECT name FROM sqlite_master WHERE type = 'index' AND name IN "
                              "('idx_citations_lookup', 'idx_deadlines_lookup') ORDER BY name"),
            (std::vector<std::string>{"idx_citations_lookup", "idx_deadlines_lookup"}));
  // The rebuilt tables carry their checks again.
  EXPECT_FALSE(connection
                   .execute_batch("INSERT INTO deadlines (id, matter_id, label, deadline_date, type) "
                                  "VALUES ('d3', 'm1', 'x', '2026-01-01', 'appeal');")
                   .ok());
}

// This database holds no table of the earlier design. Being recorded at version 12 is enough for
// the run to demand an archive before it goes on to version 13.
TEST_F(SchemaMigrations, ADatabaseAtVersion12IsNotMigratedWithoutTheKeyForItsArchive) {
  TempFolder folder;
  auto connection = open_workspace(folder / "ombra_matter.db");
  ASSERT_TRUE(db::migrations::detail::run_schema_migrations_with(connection, kUuid, take_archive(),
                                                                 migrations_v01_v12())
                  .ok());

  auto result = run_schema_migrations(connection, kUuid, take_archive());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(storage_error_text(result.error()), "RECOVERY_REQUIRED: No workspace encryption key is available");
  EXPECT_EQ(recorded_versions(connection), versions_up_to(12));
}

// The orphaned row is old damage that no step repairs. The run must count it and stop, so that a
// database with broken references is not recorded as migrated.
TEST_F(SchemaMigrations, AForeignKeyViolationLeftByMigration13StopsTheRun) {
  TempFolder folder;
  auto connection = open_workspace(folder / "ombra_matter.db");
  // An orphaned chronology entry written while the keys were off, as an older build could leave it.
  ASSERT_TRUE(db::migrations::detail::run_schema_migrations_with(connection, kUuid, take_archive(),
                                                                 migrations_v01_v12())
                  .ok());
  // SQLite ignores a change of foreign_keys inside a transaction, so the batch has to run outside
  // one. Removing the record of version 12 matters too: the folder is not enrolled, and a database
  // recorded at 12 would be refused for want of a key before the foreign keys were checked.
  ASSERT_TRUE(connection
                  .execute_batch("PRAGMA foreign_keys = OFF;"
                                 "INSERT INTO chronology (id, matter_id, event_date, event_description) "
                                 "VALUES ('e1', 'gone', '2026-01-01', 'x');"
                                 "PRAGMA foreign_keys = ON;"
                                 "DELETE FROM schema_migrations WHERE version = 12;")
                  .ok());

  auto result = run_schema_migrations(connection, kUuid, take_archive());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(storage_error_text(result.error()), "Migration v13 found 1 foreign-key violation(s)");
  // Version 12 ran again in the same transaction and is undone with version 13, which leaves 11.
  EXPECT_EQ(recorded_versions(connection), versions_up_to(11));
}

// The rows that migration 14 writes, one text per row.
std::vector<std::string> canonical_rows(db::Connection& connection) {
  // The prefix of each row names its table and also groups the rows when they are sorted by text.
  // In SQL a null part makes the whole text null, so a document without a current version would
  // not show its usual text here.
  return texts(connection,
               "SELECT 'rev ' || scope_type || ' ' || scope_id || ' ' || revision FROM domain_revisions "
               "UNION ALL SELECT 'dv ' || id || ' ' || version_number || ' ' || mime_type FROM document_versions "
               "UNION ALL SELECT 'src ' || id || ' ' || kind || ' ' || canonical_locator FROM sources "
               "UNION ALL SELECT 'snap ' || id || ' ' || source_id || ' ' || content_hash FROM source_snapshots "
               "UNION ALL SELECT 'doc ' || id || ' ' || current_version_id || ' ' || kind || ' ' || created_at "
               "FROM documents "
               "UNION ALL SELECT 'art ' || id || ' ' || title || ' ' || current_version_id || ' ' || created_at || "
               "' ' || updated_at FROM artefacts "
               "UNION ALL SELECT 'av ' || id || ' ' || version_number || ' ' || title || ' ' || content_hash "
               "FROM artefact_versions "
               "UNION ALL SELECT 'ev ' || id || ' ' || admissibility_status FROM evidence "
               "ORDER BY 1");
}

// Runs versions 13 and 14 directly and compares every row the backfill derives from old documents,
// drafts and evidence. The expected list shows how ids, numbers and hashes are built.
TEST_F(SchemaMigrations, Migration14CarriesDocumentsAndDraftsIntoTheCanonicalModel) {
  TempFolder folder;
  auto connection = open_workspace(folder / "ombra_matter.db");
  ASSERT_TRUE(db::migrations::detail::run_schema_migrations_with(connection, kUuid, take_archive(),
                                                                 migrations_v01_v12())
                  .ok());
  // The values are chosen for their edge cases: an extension in capitals, a file type without a
  // MIME type of its own, a missing evidence status, two drafts that share the number 2, a gap
  // before 4, and a negative word count.
  ASSERT_TRUE(connection
                  .execute_batch(
                      "INSERT INTO matters (id, name) VALUES ('m1', 'One');"
                      "INSERT INTO documents (id, matter_id, path, name, extension, size_bytes, fingerprint, "
                      "ingested_at) VALUES "
                      "('d1', 'm1', 'a/brief.PDF', 'brief.PDF', 'PDF', 10, 'fp1', '2026-01-01 09:00:00'), "
                      "('d2', 'm1', 'a/notes.md', 'notes.md', 'md', 5, 'fp2', '2026-01-01 09:30:00');"
                      "INSERT INTO evidence (id, matter_id, description, admissibility_status) VALUES "
                      "('e1', 'm1', 'x', NULL), ('e2', 'm1', 'y', 'proved');"
                      "INSERT INTO draft_versions (id, matter_id, title, content, word_count, version_number, "
                      "saved_at) VALUES "
                      "('dr-a', 'm1', 'Four', 'Hi', 1, 4, '2026-01-03 10:00:00'), "
                      "('dr-b', 'm1', 'Two late', 'b', 1, 2, '2026-01-02 10:00:00'), "
                      "('dr-c', 'm1', 'Two early', 'c', -3, 2, '2026-01-01 10:00:00');")
                  .ok());

  auto transaction = db::Transaction::begin(connection);
  ASSERT_TRUE(transaction.ok());
  // Version 14 builds on what version 13 leaves, so the order of the two routines matters. Both
  // stay inside the open transaction.
  for (auto routine : {run_migration_v13, run_migration_v14}) {
    auto migrated = routine(connection, kUuid);
    ASSERT_TRUE(migrated.ok()) << migrated.error();
  }
  // Taken before the second run, so that the comparison would reveal any row it added or changed.
  const auto rows = canonical_rows(connection);
  // Every insert of the backfill skips what exists: a second run changes nothing.
  auto again = run_migration_v14(connection, kUuid);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(canonical_rows(connection), rows);
  ASSERT_TRUE(transaction.value().commit().ok());

  // The drafts are numbered afresh without the gap or the duplicate: dr-c, dr-b and dr-a become 1,
  // 2 and 3. The artefact takes its title and current version from dr-a, its creation time from
  // the earliest save and its update time from the latest. The hash is the prefix 'legacy-draft:'
  // and the content's bytes in hexadecimal, so 'Hi' gives 4869 and 'b' gives 62. The documents'
  // creation times are their former ingestion times.
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "art legacy-draft-artefact:m1 Four legacy-draft-version:dr-a 2026-01-01 10:00:00 "
                      "2026-01-03 10:00:00",
                      "av legacy-draft-version:dr-a 3 Four legacy-draft:4869",
                      "av legacy-draft-version:dr-b 2 Two late legacy-draft:62",
                      "av legacy-draft-version:dr-c 1 Two early legacy-draft:63",
                      "doc d1 legacy-document-version:d1 source 2026-01-01 09:00:00",
                      "doc d2 legacy-document-version:d2 source 2026-01-01 09:30:00",
                      "dv legacy-document-version:d1 1 application/pdf",
                      "dv legacy-document-version:d2 1 application/octet-stream",
                      "ev e1 unmarked",
                      "ev e2 proved",
                      "rev matter m1 0",
                      "rev workspace " + kUuid + " 0",
                      "snap legacy-document-snapshot:d1 legacy-document-source:d1 fp1",
                      "snap legacy-document-snapshot:d2 legacy-document-source:d2 fp2",
                      "src legacy-document-source:d1 matter-document a/brief.PDF",
                      "src legacy-document-source:d2 matter-document a/notes.md",
                  }));
  // The draft dr-c was saved with a word count of -3, which is raised to 0.
  EXPECT_EQ(texts(connection, "SELECT word_count FROM artefact_versions WHERE id = 'legacy-draft-version:dr-c'"),
            std::vector<std::string>{"0"});
  EXPECT_EQ(texts(connection, "SELECT count(*) FROM pragma_foreign_key_check"), std::vector<std::string>{"0"});
}

// Must match the name that the runner gives its archive. The UUID is part of it, but the tests
// below show that the contents are checked as well and not the name alone.
const std::string kArchiveName = "ombra-matter-pre-v13-" + kUuid + ".db";

// The folder is enrolled, so the run finds a key, writes the archive first and then migrates to
// the end. The test looks at both files: the working database at version 26 and the copy at
// version 12.
TEST_F(SchemaMigrations, AVersion12WorkspaceIsArchivedBeforeItIsMigrated) {
  TempFolder folder;
  enroll(folder);
  auto connection = open_workspace(folder / "ombra_matter.db");
  make_pre_v13_workspace(connection);

  auto result = run_schema_migrations(connection, kUuid, take_archive());
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(recorded_versions(connection), versions_up_to(26));
  EXPECT_EQ(texts(connection, "SELECT status FROM citations WHERE id = 'c1'"), std::vector<std::string>{"unverified"});

  // The archive holds the database as it was before migration 13, under the manifest's UUID.
  const fs::path archive = folder / kArchiveName;
  ASSERT_TRUE(verify_migration_archive(archive, kKey, kUuid).ok());
  // The archive is written under a '.tmp' name first, and a finished run leaves no such file.
  EXPECT_FALSE(fs::exists(folder / (kArchiveName + ".tmp")));
  auto copy = open_workspace(archive);
  // Migration 13 drops this table, so finding it in the copy shows that the copy was made before
  // that step.
  EXPECT_TRUE(table_exists(copy, "prompt_bookmarks").value());
  EXPECT_EQ(recorded_versions(copy), versions_up_to(12));
  // The file can be read and written by its owner and by nobody else.
  EXPECT_EQ(permission_bits(archive), 0600u);
}

// A file that already has the archive's name is not overwritten or accepted unseen. If it fails
// verification, the run stops, because going on would change the database without a usable copy of
// its earlier state.
TEST_F(SchemaMigrations, AnArchiveOfAnotherWorkspaceRefusesTheMigration) {
  TempFolder folder;
  enroll(folder);
  {
    // Opened in a block of its own so that the connection is closed before the run examines the
    // file. It is a proper version 12 database with the same key, and differs in the workspace
    // UUID stored inside it.
    auto other = open_workspace(folder / kArchiveName);
    ASSERT_TRUE(db::migrations::detail::run_schema_migrations_with(other, "another-uuid", take_archive(),
                                                                   migrations_v01_v12())
                    .ok());
  }
  auto connection = open_workspace(folder / "ombra_matter.db");
  make_pre_v13_workspace(connection);

  auto result = run_schema_migrations(connection, kUuid, take_archive());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(storage_error_text(result.error()),
            "Existing migration archive failed verification; refusing destructive migration: "
            "Migration archive belongs to a different workspace");
  // The database keeps its version, and the legacy table that migration 13 would have dropped is
  // still there.
  EXPECT_EQ(recorded_versions(connection), versions_up_to(12));
  EXPECT_TRUE(table_exists(connection, "prompt_bookmarks").value());
}

// A crash can leave the '.tmp' draft without a finished archive. Whether the draft is complete or
// garbage, the next run must end with a valid archive, no draft and a migrated database.
TEST_F(SchemaMigrations, ADraftLeftByACrashIsPromotedWhenValidAndRemadeWhenNot) {
  for (const bool valid_draft : {true, false}) {
    SCOPED_TRACE(valid_draft ? "valid draft" : "invalid draft");
    TempFolder folder;
    enroll(folder);
    auto connection = open_workspace(folder / "ombra_matter.db");
    make_pre_v13_workspace(connection);
    // The helper left 'old' as the stored UUID. It has to be kUuid before the archive is taken, or
    // the draft would carry a UUID that does not match the workspace it is verified for.
    ASSERT_TRUE(converge_workspace_uuid_setting(connection, kUuid).ok());
    const fs::path archive = folder / kArchiveName;
    const fs::path draft = folder / (kArchiveName + ".tmp");
    if (valid_draft) {
      // Makes a complete archive and gives it back its draft name, which is the state after a
      // crash between the end of writing and the rename.
      ASSERT_TRUE(take_migration_archive(connection, kUuid, kKey).ok());
      fs::rename(archive, draft);
    } else {
      folder.make_file(kArchiveName + ".tmp", "not a database");
    }

    auto result = run_schema_migrations(connection, kUuid, take_archive());
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_FALSE(fs::exists(draft));
    EXPECT_TRUE(verify_migration_archive(archive, kKey, kUuid).ok());
    EXPECT_EQ(recorded_versions(connection), versions_up_to(26));
  }
}

// A child process does the migration and ends abruptly, and the parent then opens the same file.
// This shows that the committed migration and a later row do not depend on the connection being
// closed properly.
TEST_F(SchemaMigrations, AProcessKilledAfterTheMigrationLeavesItAndItsDataInPlace) {
  TempFolder folder;
  const fs::path path = folder / "ombra_matter.db";
  // Forked before any database is opened here, because an SQLite connection must not be carried
  // across a fork.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child migrates, writes a row and ends without closing anything, as a killed process would.
    auto connection = db::Connection::open(path, db::OpenMode::CreateIfMissing);
    bool done = connection.ok() && unlock_database(connection.value(), kKey).ok() &&
                connection.value().execute_batch("PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON;").ok() &&
                run_schema_migrations(connection.value(), kUuid, take_archive()).ok() &&
                connection.value().execute_batch("INSERT INTO matters (id, name) VALUES ('m1', 'One');").ok();
    // Unlike a return or exit(), _exit runs no destructors and no exit handlers, so the connection
    // stays open to the end. The status is the child's way of reporting success to the parent.
    _exit(done ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child ended by a signal has no valid exit status, so WIFEXITED is asked first.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Closing the last connection normally removes the write-ahead log. Its presence shows that the
  // child really ended without closing.
  EXPECT_TRUE(fs::exists(path.string() + "-wal"));

  // Opening the file makes SQLite recover the committed changes from the log that was left behind.
  auto connection = open_workspace(path);
  EXPECT_EQ(recorded_versions(connection), versions_up_to(26));
  EXPECT_EQ(texts(connection, "SELECT name FROM matters"), std::vector<std::string>{"One"});
  ASSERT_TRUE(run_schema_migrations(connection, kUuid, take_archive()).ok());
}

// Gives the same layout as the engine's default times, for example '2026-01-01 09:00:00'. With
// fixed widths and the largest unit first, comparing two such texts as strings compares the times.
// The 19 characters and the closing zero fit well within the buffer.
std::string utc_text(std::time_t when) {
  std::tm parts{};
  gmtime_r(&when, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

// Sets TZ for one scope and makes the C library read it, both on entry and after restoring it.
struct ScopedTimeZone {
  explicit ScopedTimeZone(const std::string& zone) {
    env.emplace("TZ", zone);
    tzset();
  }
  ~ScopedTimeZone() {
    // Members are destroyed after the body of a destructor has run. Without the explicit reset,
    // tzset() would read TZ while it still had the temporary value, and the C library would keep
    // the wrong zone.
    env.reset();
    tzset();
  }
  // Optional so that the destructor can end the variable's change early, before it calls tzset().
  std::optional<ScopedEnv> env;
};

// Guards against default times written in local time. New York is four or five hours behind UTC,
// so a local stamp would sort before the lower bound.
TEST_F(SchemaMigrations, DefaultTimesAreUtcUnderALocalTimeZone) {
  // Declared first and so destroyed last, which keeps the zone in force for as long as the
  // connection exists.
  ScopedTimeZone zone("America/New_York");
  TempFolder folder;
  auto connection = open_workspace(folder / "ombra_matter.db");
  ASSERT_TRUE(run_schema_migrations(connection, kUuid, take_archive()).ok());

  // The engine reads the precise clock; std::time may read a coarse one that lags it by a tick, which near a
  // second's edge names the second before the engine's.
  const auto now = [] { return utc_text(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now())); };
  const std::string before = now();
  ASSERT_TRUE(connection.execute_batch("INSERT INTO matters (id, name) VALUES ('m1', 'One');").ok());
  const std::string after = now();
  // Both columns are left to their defaults by the insert above, so the two stamps come from the
  // engine.
  const auto stamps = texts(connection, "SELECT created_at FROM matters UNION ALL SELECT updated_at FROM matters");
  ASSERT_EQ(stamps.size(), 2u);
  for (const auto& stamp : stamps) {
    // Equal texts are allowed, since the insert and both readings of the clock often fall within
    // the same second.
    EXPECT_LE(before, stamp);
    EXPECT_LE(stamp, after);
  }
}

// Identity, lifecycle and extraction columns of every document version, one text per version.
std::vector<std::string> version_identities(db::Connection& connection) {
  // The source hash is wrapped in ifnull because some versions have none. Without that, the whole
  // text of such a version would be null.
  return texts(connection, "SELECT id || ' ' || ifnull(source_hash, 'null') || ' ' || custody_path || ' ' || "
                           "lifecycle_state || ' ' || extraction_state || ' ' || extraction_quality || ' ' || "
                           "quality_report_json FROM document_versions ORDER BY id");
}

// Starts at version 14 with three versions of one document that hold the same content. The run has
// to get through without dropping any of them, although the content hash can be given to one
// alone.
TEST_F(SchemaMigrations, Migration15OpensAWorkspaceWhoseVersionsOfOneDocumentShareAFingerprint) {
  TempFolder folder;
  enroll(folder);
  auto connection = open_workspace(folder / "ombra_matter.db");
  ASSERT_TRUE(db::migrations::detail::run_schema_migrations_with(connection, kUuid, take_archive(),
                                                                 steps_up_to(14))
                  .ok());
  // The current version of d1 is v2, neither the first nor the last, so the test can tell 'the
  // current one keeps the hash' from a rule that picks by number. The current versions are set
  // last because the versions must exist by then. Document d2 has a single version and serves as
  // the plain case.
  ASSERT_TRUE(connection
                  .execute_batch(
                      "INSERT INTO matters (id, name) VALUES ('m1', 'One');"
                      "INSERT INTO documents (id, matter_id, path, name, extension, size_bytes, fingerprint) VALUES "
                      "('d1', 'm1', 'a/brief.pdf', 'brief.pdf', 'pdf', 10, 'fp1'), "
                      "('d2', 'm1', 'a/notes.txt', 'notes.txt', 'txt', 5, 'fp2');"
                      "INSERT INTO document_versions (id, document_id, version_number, path, name, extension, "
                      "size_bytes, fingerprint, mime_type) VALUES "
                      "('v1', 'd1', 1, 'a/brief.pdf', 'brief.pdf', 'pdf', 10, 'fp1', 'application/pdf'), "
                      "('v2', 'd1', 2, 'b/brief.pdf', 'brief.pdf', 'pdf', 10, 'fp1', 'application/pdf'), "
                      "('v3', 'd1', 3, 'c/brief.pdf', 'brief.pdf', 'pdf', 10, 'fp1', 'application/pdf'), "
                      "('v4', 'd2', 1, 'a/notes.txt', 'notes.txt', 'txt', 5, 'fp2', 'text/plain');"
                      "UPDATE documents SET current_version_id = 'v2' WHERE id = 'd1';"
                      "UPDATE documents SET current_version_id = 'v4' WHERE id = 'd2';")
                  .ok());

  auto migrated = run_schema_migrations(connection, kUuid, take_archive());
  ASSERT_TRUE(migrated.ok()) << migrated.error().message;
  EXPECT_EQ(recorded_versions(connection), versions_up_to(26));
  // Every version stays; the current version keeps the content hash, its duplicates carry none.
  EXPECT_EQ(version_identities(connection),
            (std::vector<std::string>{"v1 null a/brief.pdf active pending pending {}",
                                      "v2 fp1 b/brief.pdf active pending pending {}",
                                      "v3 null c/brief.pdf active pending pending {}",
                                      "v4 fp2 a/notes.txt active pending pending {}"}));
  // Documents get a lifecycle state of their own, apart from that of their versions.
  EXPECT_EQ(texts(connection, "SELECT lifecycle_state FROM documents ORDER BY id"),
            (std::vector<std::string>{"active", "active"}));
  // The schedule starts with one row that is switched off and has an interval of 24 hours.
  EXPECT_EQ(texts(connection, "SELECT id || ' ' || enabled || ' ' || interval_hours FROM backup_schedule"),
            std::vector<std::string>{"1 0 24"});
}

// Here the document version does not exist beforehand. Version 14 creates it and version 15
// completes it, both in one transaction that is not yet committed.
TEST_F(SchemaMigrations, Migration14BackfilledVersionsGainTheirIdentityInMigration15) {
  TempFolder folder;
  auto connection = open_workspace(folder / "ombra_matter.db");
  ASSERT_TRUE(db::migrations::detail::run_schema_migrations_with(connection, kUuid, take_archive(),
                                                                 migrations_v01_v12())
                  .ok());
  ASSERT_TRUE(connection
                  .execute_batch("INSERT INTO matters (id, name) VALUES ('m1', 'One');"
                                 "INSERT INTO documents (id, matter_id, path, name, extension, size_bytes, "
                                 "fingerprint) VALUES ('d1', 'm1', 'a/brief.pdf', 'brief.pdf', 'pdf', 10, 'fp1');")
                  .ok());
  auto transaction = db::Transaction::begin(connection);
  ASSERT_TRUE(transaction.ok());
  ASSERT_TRUE(run_migration_v13(connection, kUuid).ok());
  ASSERT_TRUE(run_migration_v14(connection, kUuid).ok());
  // Takes no workspace UUID, unlike the two routines before it.
  auto migrated = run_migration_v15(connection);
  ASSERT_TRUE(migrated.ok()) << migrated.error();
  ASSERT_TRUE(transaction.value().commit().ok());
  // The document's fingerprint becomes the version's source hash, and its path becomes the custody
  // path.
  EXPECT_EQ(version_identities(connection),
            std::vector<std::string>{"legacy-document-version:d1 fp1 a/brief.pdf active pending pending {}"});
}

// Tries the schema's triggers, checks, unique indexes and foreign keys with a list of statements,
// each with the refusal it should meet. The statements share one database, so their order is part
// of the test.
TEST_F(SchemaMigrations, TheDocumentFoundationAndRunOutboxKeepTheirRules) {
  TempFolder folder;
  auto connection = open_workspace(folder / "ombra_matter.db");
  ASSERT_TRUE(run_schema_migrations(connection, kUuid, take_archive()).ok());
  // Version v1 is finalized and v2 is not, which gives the immutability rule both cases. The run
  // belongs to m2 so that deleting m1 is stopped by its documents and deleting m2 by its runs.
  ASSERT_TRUE(connection
                  .execute_batch(
                      "INSERT INTO matters (id, name) VALUES ('m1', 'One'), ('m2', 'Two');"
                      "INSERT INTO documents (id, matter_id, path, name, extension, size_bytes, fingerprint) VALUES "
                      "('d1', 'm1', 'a.pdf', 'a.pdf', 'pdf', 1, 'h1');"
                      "INSERT INTO document_versions (id, document_id, version_number, path, name, extension, "
                      "size_bytes, fingerprint, mime_type, source_hash, custody_path, finalized_at) VALUES "
                      "('v1', 'd1', 1, 'a.pdf', 'a.pdf', 'pdf', 1, 'h1', 'application/pdf', 'h1', 'c/a.pdf', "
                      "'2026-01-01 10:00:00'), "
                      "('v2', 'd1', 2, 'b.pdf', 'b.pdf', 'pdf', 1, 'h2', 'application/pdf', 'h2', 'c/b.pdf', NULL);"
                      "INSERT INTO run_outbox (desktop_request_id, matter_id, task_hash, context_hash, payload_hash, "
                      "input_revisions_json, task_json, context_json, payload_json, state) VALUES "
                      "('r1', 'm2', 't', 'c', 'p', '{}', '{}', '{}', '{}', 'local_created');")
                  .ok());

  // Even 'name = name' is refused on v1, so the rule depends on which column is written and not on
  // a changed value. The extraction state stays writable after finalizing, and v2 can be given its
  // finalized time once but not a second time.
  const std::string immutable = "finalized document version identity is immutable";
  const std::string span_identity = "extraction span identity does not match document version";
  // A span repeats the matter and the source hash of its version, and both must agree: 'other' and
  // 'm2' are refused. The accepted span takes ordinal 0, so the next one with that ordinal meets
  // the unique rule. An end of 4 before a start of 5 breaks a check.
  const std::string span_values = "INSERT INTO extraction_spans (matter_id, document_id, document_version_id, "
                                  "ordinal, page, source_hash, text, start_offset, end_offset) VALUES ";
  // A version can have one unfinished job of a kind. Job j2 is refused while j1 is pending, j3 is
  // accepted once j1 is completed, and j4 once j3 is cancelled.
  const std::string job = "INSERT INTO document_jobs (id, kind, document_version_id, status) VALUES ";
  // The state is the last value, so the cases differ in it and in the id: 'paused' is accepted and
  // 'Paused' is refused. Run r1 is given an event later in the list, and that event then prevents
  // its deletion.
  const std::string outbox = "INSERT INTO run_outbox (desktop_request_id, matter_id, task_hash, context_hash, "
                             "payload_hash, input_revisions_json, task_json, context_json, payload_json, state) "
                             "VALUES ";
  // Each statement with the text its refusal contains, or nothing when it is accepted.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"UPDATE document_versions SET name = 'x.pdf' WHERE id = 'v1'", immutable},
      {"UPDATE document_versions SET name = name WHERE id = 'v1'", immutable},
      {"UPDATE document_versions SET extraction_state = 'complete' WHERE id = 'v1'", ""},
      {"UPDATE document_versions SET finalized_at = '2026-01-02 10:00:00' WHERE id = 'v2'", ""},
      {"UPDATE document_versions SET finalized_at = '2026-01-03 10:00:00' WHERE id = 'v2'", immutable},
      {span_values + "('m1', 'd1', 'v1', 0, 1, 'other', 'x', 0, 1)", span_identity},
      {span_values + "('m2', 'd1', 'v1', 0, 1, 'h1', 'x', 0, 1)", span_identity},
      {span_values + "('m1', 'd1', 'v1', 0, 1, 'h1', 'Text', 0, 4)", ""},
      {span_values + "('m1', 'd1', 'v1', 0, 1, 'h1', 'Again', 0, 5)", "UNIQUE"},
      {span_values + "('m1', 'd1', 'v1', 1, 1, 'h1', 'x', 5, 4)", "CHECK"},
      {"INSERT INTO extraction_spans_fts (text, span_id) VALUES ('Résumé du contrat', 1)", ""},
      {job + "('j1', 'extract', 'v1', 'pending')", ""},
      {job + "('j2', 'extract', 'v1', 'running')", "UNIQUE"},
      {"UPDATE document_jobs SET status = 'completed' WHERE id = 'j1'", ""},
      {job + "('j3', 'extract', 'v1', 'running')", ""},
      {"UPDATE document_jobs SET status = 'cancelled' WHERE id = 'j3'", ""},
      {job + "('j4', 'extract', 'v1', 'pending')", ""},
      {"UPDATE backup_schedule SET interval_hours = 1", ""},
      {"UPDATE backup_schedule SET interval_hours = 8760", ""},
      {"UPDATE backup_schedule SET interval_hours = 0", "CHECK"},
      {"UPDATE backup_schedule SET interval_hours = 8761", "CHECK"},
      {"INSERT INTO backup_schedule (id) VALUES (2)", "CHECK"},
      {"DELETE FROM document_jobs", ""},
      {"DELETE FROM document_versions WHERE id = 'v1'", "FOREIGN KEY"},
      {"DELETE FROM documents WHERE id = 'd1'", "FOREIGN KEY"},
      {"DELETE FROM matters WHERE id = 'm1'", "FOREIGN KEY"},
      {outbox + "('r2', 'm2', 't', 'c', 'p', '{}', '{}', '{}', '{}', 'paused')", ""},
      {outbox + "('r4', 'm2', 't', 'c', 'p', '{}', '{}', '{}', '{}', 'Paused')", "CHECK"},
      {outbox + "('r3', 'm2', 't', 'c', 'p', '{}', '{}', '{}', '{}', 'awaiting_approval')", ""},
      {"INSERT INTO run_outbox_events (desktop_request_id, sequence, event_id, outbox_revision, event_type, "
       "correlation_id, causation_id, idempotency_key, command_hash, classification, payload_json, event_hash) "
       "VALUES ('r1', 1, 'e1', 0, 'created', 'c', 'c', 'k', 'h', 'metadata', '{}', 'x')",
       ""},
      {"DELETE FROM run_outbox WHERE desktop_request_id = 'r1'", "FOREIGN KEY"},
      {"DELETE FROM matters WHERE id = 'm2'", "FOREIGN KEY"},
  };
  // Runs the cases in order, and later ones rely on earlier ones. The jobs are deleted before the
  // attempt to delete v1, so that attempt is stopped by something other than a job. The interval
  // cases try both ends of the range from 1 to 8760 hours, the upper being 365 days of 24 hours.
  for (const auto& [sql, refusal] : cases) {
    auto done = connection.execute_batch(sql);
    if (refusal.empty()) {
      // The text after << is evaluated when the check fails, so error() is read from a result that
      // holds one.
      EXPECT_TRUE(done.ok()) << sql << ": " << done.error();
    } else {
      // ASSERT and not EXPECT, because the next line reads the error of a failed result, and an
      // accepted statement would also change the data that later cases count on.
      ASSERT_FALSE(done.ok()) << sql;
      EXPECT_NE(done.error().find(refusal), std::string::npos) << sql << ": " << done.error();
    }
  }
  // Diacritics fold away in the span index.
  EXPECT_EQ(texts(connection, "SELECT span_id FROM extraction_spans_fts WHERE extraction_spans_fts MATCH 'resume'"),
            std::vector<std::string>{"1"});
}

// Imitates a database that is recorded as current but whose run_outbox was created before two of
// its columns existed. No version is left to run, so the columns have to come from a check made
// apart from the version records.
TEST_F(SchemaMigrations, ACurrentDatabaseGivesAnOlderRunOutboxItsLaterColumns) {
  TempFolder folder;
  auto connection = open_workspace(folder / "ombra_matter.db");
  ASSERT_TRUE(run_schema_migrations(connection, kUuid, take_archive()).ok());
  ASSERT_TRUE(connection
                  .execute_batch("ALTER TABLE run_outbox DROP COLUMN egress_decision_hash;"
                                 "ALTER TABLE run_outbox DROP COLUMN negotiation_receipt_json;")
                  .ok());

  ASSERT_TRUE(run_schema_migrations(connection, kUuid, take_archive()).ok());
  // The restored columns sit at the end, in the order of their addition.
  EXPECT_EQ(texts(connection, "SELECT group_concat(name, ' ') FROM (SELECT name FROM pragma_table_info('run_outbox') "
                              "ORDER BY cid DESC LIMIT 2)"),
            std::vector<std::string>{"negotiation_receipt_json egress_decision_hash"});
  // Dropping two columns from 33 left 31, so 33 shows that both are back and nothing else was
  // added. The query above reads from the end backwards, which means that egress_decision_hash was
  // added first.
  EXPECT_EQ(texts(connection, "SELECT count(*) FROM pragma_table_info('run_outbox')"),
            std::vector<std::string>{"33"});
  EXPECT_EQ(recorded_versions(connection), versions_up_to(26));
}

// Version 15 succeeds and version 16 fails in the same run, starting from 14. The database must
// return to version 14, without the changes of version 15.
TEST_F(SchemaMigrations, AFailureInVersion16LeavesVersion14) {
  TempFolder folder;
  enroll(folder);
  auto connection = open_workspace(folder / "ombra_matter.db");
  ASSERT_TRUE(db::migrations::detail::run_schema_migrations_with(connection, kUuid, take_archive(),
                                                                 steps_up_to(14))
                  .ok());
  // A view of the outbox's name makes its creation fail.
  ASSERT_TRUE(connection.execute_batch("CREATE VIEW run_outbox AS SELECT 1 AS x;").ok());

  auto migrated = run_schema_migrations(connection, kUuid, take_archive());
  ASSERT_FALSE(migrated.ok());
  // Searching backwards from position 0 can match at the very start and nowhere else, so this asks
  // whether the message begins with the prefix. The engine's own text after it is left open.
  EXPECT_EQ(migrated.error().message.rfind("Migration v16 desktop runtime boundary failed: ", 0), 0u)
      << migrated.error().message;
  EXPECT_EQ(recorded_versions(connection), versions_up_to(14));
  // Version 15 had already done its work when the failure came, so the absence of the span table
  // and of the lifecycle column shows that the rollback reached back over it.
  EXPECT_FALSE(table_exists(connection, "extraction_spans").value());
  EXPECT_FALSE(table_has_column(connection, "documents", "lifecycle_state").value());
}

}  // namespace
}  // namespace tessaron
