// The document foundation: lifecycle and extraction columns of documents and their versions, exact
// extraction spans with their full-text index, the import journal, extraction jobs, the review queue and the
// backup schedule, with the triggers that keep finalized versions and spans true to their identity.
#include <array>

#include "db/migrations/migration_routines.h"
#include "db/migrations/schema_queries.h"

namespace tessaron::db::migrations {
namespace {

// Brings the document tables to schema version 15 in three steps: run_migration_v15 asks the SQL
// library for FTS5, walks this table to extend documents and document_versions, then runs
// kFoundation as one batch. The columns must come first, because the batch fills source_hash and
// custody_path, and its indexes and triggers name new columns too. A step that fails returns its
// message and the later ones do not run. SQLite adds a NOT NULL column to an existing table only
// with a non-null default, so each such column here has one, and rows already stored start from
// it, for example with extraction_state 'pending'.
constexpr std::array<AddedColumn, 12> kAddedColumns = {{
    {"documents", "lifecycle_state",
     "TEXT NOT NULL DEFAULT 'active' CHECK (lifecycle_state IN ('active', 'archived', 'tombstoned'))"},
    {"documents", "tombstoned_at", "TEXT"},
    {"document_versions", "source_hash", "TEXT"},
    {"document_versions", "custody_path", "TEXT"},
    {"document_versions", "predecessor_version_id", "TEXT REFERENCES document_versions(id) ON DELETE RESTRICT"},
    {"document_versions", "lifecycle_state",
     "TEXT NOT NULL DEFAULT 'active' CHECK (lifecycle_state IN ('active', 'superseded', 'archived', "
     "'tombstoned'))"},
    {"document_versions", "extraction_state",
     "TEXT NOT NULL DEFAULT 'pending' CHECK (extraction_state IN ('pending', 'running', 'complete', 'limited', "
     "'needs_ocr', 'unsupported', 'failed', 'cancelled'))"},
    {"document_versions", "extraction_quality",
     "TEXT NOT NULL DEFAULT 'pending' CHECK (extraction_quality IN ('pending', 'good', 'limited', 'unavailable', "
     "'failed'))"},
    {"document_versions", "language", "TEXT"},
    {"document_versions", "page_count", "INTEGER CHECK (page_count IS NULL OR page_count > 0)"},
    {"document_versions", "quality_report_json", "TEXT NOT NULL DEFAULT '{}'"},
    {"document_versions", "finalized_at", "TEXT"},
}};

// sqlite_compileoption_used takes the option name without its SQLITE_ prefix and answers 1 if the
// linked library was built with it, else 0. The batch creates extraction_spans_fts with fts5,
// which fails on a library without that module, so the question is put before any table is
// touched.
constexpr std::string_view kFts5Query = "SELECT sqlite_compileoption_used('ENABLE_FTS5')";

// Versions of one document with the same content would break the index of one version per content. The
// current version of the document, else the earliest, keeps the hash; the others keep every row and column
// but carry no content hash, so nothing is lost and the index can be made.
constexpr std::string_view kFoundation =
    "UPDATE document_versions SET source_hash = fingerprint WHERE source_hash IS NULL;"
    "UPDATE document_versions SET custody_path = path WHERE custody_path IS NULL;"
    "UPDATE document_versions SET source_hash = NULL WHERE id IN ("
    "SELECT id FROM (SELECT v.id, row_number() OVER (PARTITION BY v.document_id, v.source_hash "
    "ORDER BY coalesce(v.id = d.current_version_id, 0) DESC, v.version_number, v.id) AS position "
    "FROM document_versions v LEFT JOIN documents d ON d.id = v.document_id WHERE v.source_hash IS NOT NULL) "
    "WHERE position > 1);"

    "CREATE UNIQUE INDEX IF NOT EXISTS idx_document_versions_document_hash "
    "ON document_versions(document_id, source_hash) WHERE source_hash IS NOT NULL;"
    "CREATE INDEX IF NOT EXISTS idx_document_versions_source_hash ON document_versions(source_hash);"

    "CREATE TABLE IF NOT EXISTS extraction_spans ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "matter_id TEXT NOT NULL REFERENCES matters(id) ON DELETE RESTRICT, "
    "document_id TEXT NOT NULL REFERENCES documents(id) ON DELETE RESTRICT, "
    "document_version_id TEXT NOT NULL REFERENCES document_versions(id) ON DELETE RESTRICT, "
    "ordinal INTEGER NOT NULL CHECK (ordinal >= 0), "
    "page INTEGER NOT NULL CHECK (page > 0), "
    "paragraph INTEGER CHECK (paragraph IS NULL OR paragraph > 0), "
    "source_hash TEXT NOT NULL, "
    "text TEXT NOT NULL, "
    "start_offset INTEGER NOT NULL CHECK (start_offset >= 0), "
    "end_offset INTEGER NOT NULL CHECK (end_offset >= start_offset), "
    "UNIQUE (document_version_id, ordinal));"
    "CREATE INDEX IF NOT EXISTS idx_extraction_spans_version ON extraction_spans(document_version_id, ordinal);"
    "CREATE INDEX IF NOT EXISTS idx_extraction_spans_matter ON extraction_spans(matter_id);"

    "CREATE VIRTUAL TABLE IF NOT EXISTS extraction_spans_fts USING fts5("
    "text, matter_id UNINDEXED, document_id UNINDEXED, document_version_id UNINDEXED, page UNINDEXED, "
    "paragraph UNINDEXED, source_hash UNINDEXED, span_id UNINDEXED, "
    "tokenize = 'unicode61 remove_diacritics 2');"

    "CREATE TABLE IF NOT EXISTS document_import_journal ("
    "id TEXT PRIMARY KEY, "
    "operation TEXT NOT NULL CHECK (operation IN ('import', 'delete')), "
    "matter_id TEXT NOT NULL, "
    "document_id TEXT, "
    "document_version_id TEXT, "
    "source_path TEXT, "
    "staging_path TEXT, "
    "custody_path TEXT, "
    "source_hash TEXT, "
    "size_bytes INTEGER, "
    "stage TEXT NOT NULL CHECK (stage IN ('intent', 'staged', 'custody', 'finalized', 'rolled_back')), "
    "error TEXT, "
    "created_at TEXT NOT NULL DEFAULT (datetime('now')), "
    "updated_at TEXT NOT NULL DEFAULT (datetime('now')));"
    "CREATE INDEX IF NOT EXISTS idx_document_import_journal_stage ON document_import_journal(stage);"

    "CREATE TABLE IF NOT EXISTS document_jobs ("
    "id TEXT PRIMARY KEY, "
    "kind TEXT NOT NULL CHECK (kind IN ('extract')), "
    "document_version_id TEXT NOT NULL REFERENCES document_versions(id) ON DELETE RESTRICT, "
    "status TEXT NOT NULL CHECK (status IN ('pending', 'running', 'completed', 'failed', 'cancelled')), "
    "progress INTEGER NOT NULL DEFAULT 0 CHECK (progress BETWEEN 0 AND 100), "
    "cancel_requested INTEGER NOT NULL DEFAULT 0 CHECK (cancel_requested IN (0, 1)), "
    "attempts INTEGER NOT NULL DEFAULT 0, "
    "error TEXT, "
    "created_at TEXT NOT NULL DEFAULT (datetime('now')), "
    "updated_at TEXT NOT NULL DEFAULT (datetime('now')));"
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_document_jobs_active_extract ON document_jobs(document_version_id, kind) "
    "WHERE status IN ('pending', 'running');"

    "CREATE TABLE IF NOT EXISTS document_review_queue ("
    "document_version_id TEXT PRIMARY KEY REFERENCES document_versions(id) ON DELETE RESTRICT, "
    "reason TEXT NOT NULL, "
    "status TEXT NOT NULL DEFAULT 'open' CHECK (status IN ('open', 'resolved', 'dismissed')), "
    "created_at TEXT NOT NULL DEFAULT (datetime('now')), "
    "resolved_at TEXT);"

    "CREATE TABLE IF NOT EXISTS backup_schedule ("
    "id INTEGER PRIMARY KEY CHECK (id = 1), "
    "enabled INTEGER NOT NULL DEFAULT 0 CHECK (enabled IN (0, 1)), "
    "interval_hours INTEGER NOT NULL DEFAULT 24 CHECK (interval_hours BETWEEN 1 AND 8760), "
    "last_started_at TEXT, "
    "last_completed_at TEXT, "
    "last_status TEXT, "
    "last_error TEXT, "
    "next_due_at TEXT, "
    "updated_at TEXT NOT NULL DEFAULT (datetime('now')));"
    "INSERT INTO backup_schedule (id) SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM backup_schedule WHERE id = 1);"

    "DROP TRIGGER IF EXISTS document_versions_immutable_identity;"
    "CREATE TRIGGER document_versions_immutable_identity "
    "BEFORE UPDATE OF document_id, version_number, path, name, extension, size_bytes, fingerprint, mime_type, "
    "source_hash, custody_path, predecessor_version_id, created_at, finalized_at ON document_versions "
    "WHEN OLD.finalized_at IS NOT NULL "
    "BEGIN SELECT RAISE(ABORT, 'finalized document version identity is immutable'); END;"
    "DROP TRIGGER IF EXISTS extraction_spans_identity_guard;"
    "CREATE TRIGGER extraction_spans_identity_guard BEFORE INSERT ON extraction_spans "
    "WHEN NOT EXISTS (SELECT 1 FROM document_versions dv JOIN documents d ON d.id = dv.document_id "
    "WHERE dv.id = NEW.document_version_id AND dv.document_id = NEW.document_id "
    "AND d.matter_id = NEW.matter_id AND dv.source_hash = NEW.source_hash) "
    "BEGIN SELECT RAISE(ABORT, 'extraction span identity does not match document version'); END;";

}  // namespace

// The triggers this leaves behind bind later writers. The update that first sets finalized_at
// passes, because the trigger looks at the OLD row; after that, an update that names one of the
// listed columns aborts, even if it writes the same value. Columns outside the list, such as
// extraction_state, stay writable, and so do the generation columns that v17 adds and backfills. A
// span is accepted only if its document, matter and source_hash agree with its version.
Status<std::string> run_migration_v15(Connection& connection) {
  auto fts5 = query_int64(connection, kFts5Query);
  if (!fts5) return fail("Migration v15 could not test SQLCipher FTS5 support: " + fts5.error());
  // A query that ran and answered 0 is reported apart from one that could not run. Stopping here
  // leaves the schema as it was, since no column has been added yet.
  if (fts5.value() != 1) return fail("Migration v15 requires FTS5 in the bundled SQLCipher build");
  // Table order is the order of the changes. predecessor_version_id has no default for a reason:
  // with foreign keys enforced, SQLite refuses to add a REFERENCES column whose default is not
  // NULL.
  for (const AddedColumn& added : kAddedColumns) {
    if (auto done = add_column_if_missing(connection, added, 15); !done) return done;
  }
  // The batch text is order-bound: hashes are filled, then duplicates cleared, then the unique
  // index made. Say versions 1, 2 and 3 of a document have fingerprints A, B and A, and version 3
  // is current. Version 3 sorts first in group A and keeps the hash; version 1 gets position 2 and
  // its source_hash becomes NULL, which the partial index skips. With no current version, coalesce
  // gives 0 for all and version 1 keeps it. A version left with NULL can take no spans, because
  // the guard's comparison with NULL is never true.
  return run_migration_batch(connection, kFoundation, "Migration v15 document foundation failed: ");
}

}  // namespace tessaron::db::migrations
