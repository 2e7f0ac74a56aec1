/*
 * Brings a workspace database to the newest version of a list of steps. A run first compares the
 * versions recorded in schema_migrations with that list: a current database gets only small
 * convergence work, while another is archived if it shows signs of an old schema and then taken
 * through its missing steps in one transaction. When the list has a step that rebuilds tables,
 * foreign-key enforcement is suspended around that transaction, because SQLite cannot switch it
 * inside one. Both paths end by bringing the workspace's UUID setting and revision row into line.
 */
#include "db/migrations/runner.h"

#include "db/migrations/migration_routines.h"
#include "db/migrations/run_outbox_columns.h"
#include "db/migrations/schema_queries.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace tessaron::db::migrations {
namespace {

// The highest recorded version, or nothing when the table is missing or empty.
std::optional<std::int64_t> recorded_version(Connection& connection) {
  auto query = connection.prepare("SELECT MAX(version) FROM schema_migrations");
  if (!query) return std::nullopt;
  auto row = query.value().step();
  // MAX over an empty table still gives one row, holding NULL. Read as an integer it would pass
  // for version 0, so NULL is told apart here.
  if (!row || !row.value() || query.value().column_is_null(0)) return std::nullopt;
  return query.value().column_int64(0);
}

// How many of the versions 1 to highest are recorded; a failure counts as none.
std::int64_t recorded_count(Connection& connection, std::int64_t highest) {
  // Versions above highest are left out, so rows recorded beyond the caller's list cannot make up
  // for a gap inside it. The 0 of a failure sends the caller on to the full run, which checks each
  // version again and reports errors.
  auto query = connection.prepare("SELECT COUNT(*) FROM schema_migrations WHERE version BETWEEN 1 AND ?1");
  if (!query || !query.value().bind(1, highest)) return 0;
  auto row = query.value().step();
  if (!row || !row.value()) return 0;
  return query.value().column_int64(0);
}

// COUNT(*) gives a row whether or not the version is recorded, so a step without a row is a
// failure and must not be read as "not applied".
Result<bool, std::string> is_applied(Statement& check, std::int64_t version) {
  auto bound = check.bind(1, version);
  if (!bound) return fail("Unable to check migration version " + std::to_string(version) + ": " + bound.error());
  auto row = check.step();
  if (!row || !row.value()) {
    const std::string description = row ? std::string(kNoRowsText) : row.error();
    (void)check.reset();
    return fail("Unable to check migration version " + std::to_string(version) + ": " + description);
  }
  const bool applied = check.column_int64(0) != 0;
  // The caller's statement lives on while the migration step runs. Left unreset, its open read
  // could make SQLite refuse a DROP TABLE in that step.
  auto reset = check.reset();
  if (!reset) return fail("Unable to check migration version " + std::to_string(version) + ": " + reset.error());
  return applied;
}

// Stops at the first statement that fails. What the earlier ones changed is undone by the rollback
// in run_migration_transaction, not here.
Status<std::string> run_statements(Connection& connection, const MigrationStep& step) {
  for (const std::string_view sql : step.statements) {
    auto statement = connection.prepare(sql);
    auto ran = statement ? statement.value().run() : Status<std::string>(fail(statement.error()));
    if (!ran) {
      return fail("Migration failed at v" + std::to_string(step.version) + " execution: " + ran.error() +
                  "\nSQL: " + std::string(sql));
    }
  }
  return ok_unit();
}

// Runs an insert or update of the UUID setting with the key as ?1 and the UUID as ?2.
Status<std::string> write_uuid_setting(Connection& connection, std::string_view sql, std::string_view workspace_uuid,
                                       std::string_view failure_prefix) {
  auto statement = connection.prepare(sql);
  Status<std::string> done = statement ? statement.value().bind_all(kWorkspaceUuidSetting, workspace_uuid)
                                       : Status<std::string>(fail(statement.error()));
  // The statement is touched only if preparing and binding both worked; otherwise done still holds
  // the first error.
  if (done) done = statement.value().run();
  if (!done) return fail(std::string(failure_prefix) + done.error());
  return ok_unit();
}

// A plain INSERT on the primary key: recording a version twice fails instead of passing unnoticed.
Status<std::string> record_version(Connection& connection, std::int64_t version) {
  auto insert = connection.prepare("INSERT INTO schema_migrations (version) VALUES (?1)");
  Status<std::string> done = insert ? insert.value().bind(1, version) : Status<std::string>(fail(insert.error()));
  if (done) done = insert.value().run();
  if (!done) return fail("Failed to record migration version " + std::to_string(version) + ": " + done.error());
  return ok_unit();
}

// Steps 6 to 7 of a run, inside the open transaction.
Status<std::string> apply_missing_steps(Connection& connection, std::string_view workspace_uuid,
                                        const std::vector<MigrationStep>& steps) {
  // Created inside the transaction, so a first run that fails leaves no empty version table
  // behind.
  auto created = connection.execute_batch(
      "CREATE TABLE IF NOT EXISTS schema_migrations ("
      "version INTEGER PRIMARY KEY, "
      "applied_at TEXT DEFAULT (datetime('now')))");
  if (!created) return fail("Failed to create migrations table: " + created.error());

  // Steps run in list order and each is checked by itself, so a gap is filled: with 1 to 20 and 22
  // recorded, 21 runs, 22 is skipped and the run goes on from 23.
  for (const MigrationStep& step : steps) {
    auto check = connection.prepare("SELECT count(*) FROM schema_migrations WHERE version = ?1");
    if (!check) return fail("Migration prep error: " + check.error());
    // A check that cannot answer is an error: running a version a second time could destroy data.
    auto applied = is_applied(check.value(), step.version);
    if (!applied) return fail(std::move(applied).error());
    if (applied.value()) continue;

    // A step with a procedure runs that alone; its statements are not looked at.
    auto ran = step.procedure ? step.procedure(connection, workspace_uuid) : run_statements(connection, step);
    if (!ran) return ran;
    // The record shares the transaction with the step's changes, so a version is never recorded
    // without them, nor they kept without it.
    auto recorded = record_version(connection, step.version);
    if (!recorded) return recorded;
  }
  return ok_unit();
}


// A routine followed by the foreign-key check of its version.
MigrationProcedure checked(std::int64_t version, MigrationProcedure routine) {
  // The check sees the tables as the routine left them, before the commit, so a violation fails
  // the step and the whole run is rolled back.
  return [version, routine = std::move(routine)](Connection& connection,
                                                 std::string_view workspace_uuid) -> Status<std::string> {
    if (auto done = routine(connection, workspace_uuid); !done) return done;
    return check_foreign_keys_after(connection, version);
  };
}

// A routine that needs only the connection.
MigrationProcedure on_connection(Status<std::string> (*routine)(Connection&)) {
  return [routine](Connection& connection, std::string_view) { return routine(connection); };
}

// Versions must rise without gaps from 1. The last entry's version is taken as the current one,
// and a database counts as current only if as many versions up to it are recorded as the list has
// entries.
std::vector<MigrationStep> all_steps() {
  std::vector<MigrationStep> steps = migrations_v01_v12();
  steps.push_back({13, {}, checked(13, run_migration_v13)});
  steps.push_back({14, {}, checked(14, run_migration_v14)});
  steps.push_back({15, {}, on_connection(run_migration_v15)});
  steps.push_back({16, {}, checked(16, on_connection(run_migration_v16))});
  // These rebuild tables with enforcement off, so nothing checks their keys at the commit: each is followed
  // by the whole check.
  steps.push_back({17, {}, checked(17, on_connection(run_migration_v17)), true});
  steps.push_back({18, {}, checked(18, on_connection(run_migration_v18)), true});
  steps.push_back({19, {}, on_connection(run_migration_v19)});
  steps.push_back({20, {}, checked(20, on_connection(run_migration_v20)), true});
  steps.push_back({21, {}, on_connection(run_migration_v21)});
  steps.push_back({22, {}, on_connection(run_migration_v22)});
  steps.push_back({23, {}, on_connection(run_migration_v23)});
  steps.push_back({24, {}, on_connection(run_migration_v24)});
  steps.push_back({25, {}, on_connection(run_migration_v25)});
  steps.push_back({26, {}, on_connection(run_migration_v26)});
  return steps;
}

// On a current schema from version 16 on: an older run_outbox gains the columns added since.
Status<std::string> converge_run_outbox(Connection& connection) {
  auto exists = table_exists(connection, "run_outbox");
  if (!exists) return fail(std::move(exists).error());
  if (!exists.value()) return ok_unit();
  return ensure_run_outbox_columns(connection);
}

// Turns foreign-key enforcement off for a transaction that rebuilds tables; the answer is whether it was
// on. The setting cannot change inside a transaction, so an open one is an error.
Result<bool, std::string> suspend_foreign_keys(Connection& connection) {
  auto failure = [](const std::string& description) {
    return fail("Unable to suspend foreign-key enforcement for migrations: " + description);
  };
  auto was_on = foreign_keys_enforced(connection);
  if (!was_on) return failure(was_on.error());
  // False tells the caller to leave enforcement off afterwards, as it was found.
  if (!was_on.value()) return false;
  if (auto off = connection.execute_batch("PRAGMA foreign_keys = OFF;"); !off) return failure(off.error());
  auto still_on = foreign_keys_enforced(connection);
  if (!still_on) return failure(still_on.error());
  if (still_on.value()) return failure("a transaction is already open");
  return true;
}

// Steps 5 to 8 and 10 of a run: every missing version in one deferred transaction.
Status<std::string> run_migration_transaction(Connection& connection, std::string_view workspace_uuid,
                                              const std::vector<MigrationStep>& steps) {
  // Deferred takes no write lock until the first write.
  auto transaction = Transaction::begin(connection, Transaction::Mode::Deferred);
  if (!transaction) return fail("Failed to start transaction: " + transaction.error());
  auto applied = apply_missing_steps(connection, workspace_uuid, steps);
  // The rollback's own result is dropped so that the caller gets the error that stopped the
  // migration.
  if (!applied) {
    (void)transaction.value().rollback();
    return applied;
  }
  auto committed = transaction.value().commit();
  if (!committed) return fail("Failed to commit database migrations transaction: " + committed.error());
  return ok_unit();
}

}  // namespace

const std::vector<MigrationStep>& schema_migration_steps() {
  // Built once, on first use; the reference stays valid for the rest of the program.
  static const std::vector<MigrationStep> steps = all_steps();
  return steps;
}

std::int64_t current_schema_version() { return schema_migration_steps().back().version; }

// Views count as tables here. EXISTS gives a row holding 0 or 1 in either case, so an answer
// without a row is an error. The name is compared case-sensitively.
Result<bool, std::string> table_exists(Connection& connection, std::string_view name) {
  auto failure = [&](const std::string& description) {
    return fail("Unable to inspect schema for " + std::string(name) + ": " + description);
  };
  auto query = connection.prepare(
      "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type IN ('table', 'view') AND name = ?1)");
  if (!query) return failure(query.error());
  auto bound = query.value().bind(1, name);
  if (!bound) return failure(bound.error());
  auto row = query.value().step();
  if (!row) return failure(row.error());
  if (!row.value()) return failure(std::string(kNoRowsText));
  return query.value().column_int64(0) != 0;
}

// Inserts the setting if it is missing, updates it if it differs and writes nothing if it already
// matches, then does the same service for the revision row. Needs app_settings to exist.
Status<std::string> converge_workspace_uuid_setting(Connection& connection, std::string_view workspace_uuid) {
  auto query = connection.prepare("SELECT value FROM app_settings WHERE key = ?1");
  if (!query) return fail("Unable to read workspace UUID: " + query.error());
  auto bound = query.value().bind(1, kWorkspaceUuidSetting);
  if (!bound) return fail("Unable to read workspace UUID: " + bound.error());
  auto row = query.value().step();
  if (!row) return fail("Unable to read workspace UUID: " + row.error());

  Status<std::string> converged = ok_unit();
  if (!row.value()) {
    converged = write_uuid_setting(connection, "INSERT INTO app_settings(key, value) VALUES (?1, ?2)",
                                   workspace_uuid, "Unable to establish workspace UUID: ");
  } else if (query.value().column_text(0) != workspace_uuid) {
    converged = write_uuid_setting(connection, "UPDATE app_settings SET value = ?2 WHERE key = ?1", workspace_uuid,
                                   "Unable to converge workspace UUID: ");
  }
  if (!converged) return converged;
  return converge_workspace_revision_row(connection, workspace_uuid);
}

Status<std::string> converge_workspace_revision_row(Connection& connection, std::string_view workspace_uuid) {
  auto revisions = table_exists(connection, "domain_revisions");
  if (!revisions) return fail(std::move(revisions).error());
  // A schema without the table has no row to establish, which counts as success.
  if (!revisions.value()) return ok_unit();
  // A file restored from another workspace's backup holds that workspace's row only. The new row goes on
  // from the highest workspace revision of the file, so no revision that a command was answered with
  // before is handed out again. A file that has the row is only read: no write transaction at all.
  const auto failure = [](const std::string& description) {
    return fail("Unable to establish workspace revision: " + description);
  };
  auto present = connection.prepare(
      "SELECT EXISTS(SELECT 1 FROM domain_revisions WHERE scope_type = 'workspace' AND scope_id = ?1)");
  if (!present) return failure(present.error());
  if (auto bound = present.value().bind(1, workspace_uuid); !bound) return failure(bound.error());
  auto row = present.value().step();
  if (!row) return failure(row.error());
  if (row.value() && present.value().column_int64(0) != 0) return ok_unit();
  // With workspace rows at revisions 7 and 12 but none for this UUID, the new row starts at 12;
  // with no workspace row it starts at 0. The NOT EXISTS repeats the test above within the insert
  // itself, so a row added in between is left as it is.
  auto insert = connection.prepare(
      "INSERT INTO domain_revisions (scope_type, scope_id, revision) "
      "SELECT 'workspace', ?1, "
      "COALESCE((SELECT MAX(revision) FROM domain_revisions WHERE scope_type = 'workspace'), 0) "
      "WHERE NOT EXISTS (SELECT 1 FROM domain_revisions WHERE scope_type = 'workspace' AND scope_id = ?1)");
  Status<std::string> done =
      insert ? insert.value().bind(1, workspace_uuid) : Status<std::string>(fail(insert.error()));
  if (done) done = insert.value().run();
  if (!done) return failure(done.error());
  return ok_unit();
}

Status<StorageError> run_schema_migrations(Connection& connection, std::string_view workspace_uuid,
                                           const TakeMigrationArchive& take_archive) {
  return detail::run_schema_migrations_with(connection, workspace_uuid, take_archive, schema_migration_steps());
}

namespace detail {

// Takes the step list as a parameter; run_schema_migrations passes the full one. Must be called
// outside a transaction, since it begins its own and may have to switch foreign-key enforcement
// first.
Status<StorageError> run_schema_migrations_with(Connection& connection, std::string_view workspace_uuid,
                                                const TakeMigrationArchive& take_archive,
                                                const std::vector<MigrationStep>& steps) {
  const std::int64_t current = steps.empty() ? 0 : steps.back().version;
  bool needs_archive = false;

  if (const auto version = recorded_version(connection)) {
    // The highest version alone would hide a gap. With steps 1 to 26, a file that records 26 but
    // lacks 21 counts 25 and goes on to the full run, while one that also records 27 still counts
    // 26 and is current.
    if (*version >= current && recorded_count(connection, current) == static_cast<std::int64_t>(steps.size())) {
      if (*version >= 16) {
        if (auto converged = converge_run_outbox(connection); !converged) return storage_result(std::move(converged));
      }
      return storage_result(converge_workspace_uuid_setting(connection, workspace_uuid));
    }
    // A database left at the last version of the original schema is reshaped by the next one.
    needs_archive = *version == 12;
  }
  // Looked at only if the version has not already called for an archive; the first legacy table
  // found settles it. A new, empty database has none and is not archived.
  for (std::size_t i = 0; !needs_archive && i < kLegacyArchiveTables.size(); ++i) {
    auto exists = table_exists(connection, kLegacyArchiveTables[i]);
    if (!exists) return fail(std::move(exists).error());
    needs_archive = exists.value();
  }
  if (needs_archive) {
    // The setting is converged first, so the database already carries this workspace's UUID when
    // the archive is taken.
    if (auto converged = converge_workspace_uuid_setting(connection, workspace_uuid); !converged) {
      return storage_result(std::move(converged));
    }
    // A failed archive ends the run before any step has changed the schema.
    if (auto archived = take_archive(connection, workspace_uuid); !archived) return archived;
  }

  // Looks at the whole list, not just the missing steps: which are missing is settled inside the
  // transaction, when it is too late to switch enforcement.
  const bool rebuilds = std::any_of(steps.begin(), steps.end(), [](const MigrationStep& step) {
    return step.rebuilds_tables;
  });
  bool restore_foreign_keys = false;
  if (rebuilds) {
    auto suspended = suspend_foreign_keys(connection);
    if (!suspended) return fail(std::move(suspended).error());
    restore_foreign_keys = suspended.value();
  }
  auto migrated = run_migration_transaction(connection, workspace_uuid, steps);
  // Done after a failed migration too, so the connection does not stay without enforcement. If
  // both fail, the migration's error is the one returned.
  if (restore_foreign_keys) {
    auto restored = connection.execute_batch("PRAGMA foreign_keys = ON;");
    if (!restored && migrated) {
      return fail("Unable to restore foreign-key enforcement after migrations: " + restored.error());
    }
  }
  if (!migrated) return storage_result(std::move(migrated));

  // Runs after the commit, when the tables made by the steps are there. If it fails, the versions
  // stay recorded and the next run tries it again on the short path for a current database.
  return storage_result(converge_workspace_uuid_setting(connection, workspace_uuid));
}

}  // namespace detail

}  // namespace tessaron::db::migrations
