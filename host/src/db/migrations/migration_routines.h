// The migrations that are routines rather than fixed statement lists. Each runs inside the migration
// transaction and returns its own failure text.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "db/sqlite.h"

namespace tessaron::db::migrations {

// Removes the tables, columns and settings of the earlier design, rebuilds citations and deadlines with
// their values normalised and writes the workspace UUID setting.
Status<std::string> run_migration_v13(Connection& connection, std::string_view workspace_uuid);

// Adds the canonical repository tables and the command columns of the audit log, aligns citations and
// evidence with their present form and carries documents and drafts into the new tables.
Status<std::string> run_migration_v14(Connection& connection, std::string_view workspace_uuid);

// Adds the lifecycle and extraction columns of documents and their versions, the extraction spans with their
// full-text index, the import journal, extraction jobs, the review queue, the backup schedule and the two
// identity triggers. Needs an engine built with FTS5.
Status<std::string> run_migration_v15(Connection& connection);

// Adds the run outbox and its event chain.
Status<std::string> run_migration_v16(Connection& connection);

// Gives extracted document versions their extraction generation (backfilled with an audit event), adds the
// replay guard of matter-intelligence bundles and rebuilds artefacts to admit kind "matter-intelligence".
// Rebuilds a table: needs foreign-key enforcement off.
Status<std::string> run_migration_v17(Connection& connection);

// Recreates run_outbox and run_outbox_events in their current form, keeping every row. Rebuilds tables:
// needs foreign-key enforcement off.
Status<std::string> run_migration_v18(Connection& connection);

// Rebuilds the full-text index of extraction spans with an indexed matter tag, the span id as rowid and
// the combining marks of the Indic scripts kept inside tokens, copying every row.
Status<std::string> run_migration_v19(Connection& connection);

// Recreates run_outbox with "paused" among its states, keeping every row and event. Rebuilds tables:
// needs foreign-key enforcement off.
Status<std::string> run_migration_v20(Connection& connection);

// Indexes extraction spans by version, page and ordinal.
Status<std::string> run_migration_v21(Connection& connection);

// Indexes sources by document and source snapshots by version.
Status<std::string> run_migration_v22(Connection& connection);

// Indexes matters by client.
Status<std::string> run_migration_v23(Connection& connection);

// Adds the staging marks of versions whose text a job is writing in batches.
Status<std::string> run_migration_v24(Connection& connection);

// Drops the spans' index that repeats their unique (version, ordinal) index.
Status<std::string> run_migration_v25(Connection& connection);

// Turns the span index's automatic merge off; the span store merges it on a connection of its own.
Status<std::string> run_migration_v26(Connection& connection);

}  // namespace tessaron::db::migrations
