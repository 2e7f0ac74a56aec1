// Brings a workspace database to the current schema: decides whether it is current, applies every missing
// version in one deferred transaction, records each in schema_migrations and keeps the workspace UUID
// setting equal to the manifest's.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/storage_error.h"
#include "db/migrations/migration_step.h"
#include "db/sqlite.h"

namespace tessaron::db::migrations {

inline constexpr std::string_view kWorkspaceUuidSetting = "__tessaron_workspace_uuid";

// Tables whose presence marks a legacy schema that a later migration reshapes; checked in this order.
inline constexpr std::array<std::string_view, 23> kLegacyArchiveTables = {
    "document_chunks_fts",     "claim_sources",         "source_anchors",
    "claim_provenance",        "analysis_proposals",    "analysis_runs",
    "workspace_file_snapshots", "workspace_sync_runs",  "writing_memory_feedback",
    "writing_memory_generation_runs", "writing_memory_profiles", "writing_memory_sources",
    "matter_sync_queue",       "matter_sync_state",     "chamber_sync_cursors",
    "sync_outbox",             "matter_consent_receipts", "ingestion_jobs",
    "document_versions",       "document_chunks",       "matter_chats",
    "style_guides",            "prompt_bookmarks"};

// Every step of the schema in ascending version order; the last version is the current schema version.
const std::vector<MigrationStep>& schema_migration_steps();
std::int64_t current_schema_version();

// Takes the encrypted archive copy of the database before a legacy schema is reshaped. The archive needs the
// workspace key, which only the caller holds: the workspace open passes take_migration_archive
// (secure_storage/migration_archive.h) with its key.
using TakeMigrationArchive =
    std::function<Status<StorageError>(Connection& connection, std::string_view workspace_uuid)>;

// The connection is unlocked, configured and held by the caller alone; the caller closes it after a failure.
// Every failure of the runner itself is plain; the archive's own failure is passed on as it is.
Status<StorageError> run_schema_migrations(Connection& connection, std::string_view workspace_uuid,
                                           const TakeMigrationArchive& take_archive);

// Inserts or updates the app setting "__tessaron_workspace_uuid" so that it equals the UUID, then
// converge_workspace_revision_row.
Status<std::string> converge_workspace_uuid_setting(Connection& connection, std::string_view workspace_uuid);

// Once the table domain_revisions exists: inserts the row ('workspace', UUID) when it is missing, at the
// highest workspace revision the file holds (0 when it holds none). Without it every workspace-scoped
// command of a database restored from another workspace would find no scope.
Status<std::string> converge_workspace_revision_row(Connection& connection, std::string_view workspace_uuid);

// Whether a table or view of that name exists.
Result<bool, std::string> table_exists(Connection& connection, std::string_view name);

namespace detail {
// run_schema_migrations over a list of steps of the caller (tests use it to put a failing step in place).
Status<StorageError> run_schema_migrations_with(Connection& connection, std::string_view workspace_uuid,
                                                const TakeMigrationArchive& take_archive,
                                                const std::vector<MigrationStep>& steps);
}  // namespace detail

}  // namespace tessaron::db::migrations
