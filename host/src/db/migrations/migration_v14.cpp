// The canonical repository model: revisions per scope, issues, claims, legal propositions, document versions
// with sources and snapshots, artefacts with versions, reviews and approvals, and the command columns of the
// audit log; then the older rows are carried into it.
#include <array>
#include <utility>

#include "db/migrations/migration_routines.h"
#include "db/migrations/schema_queries.h"

namespace tessaron::db::migrations {
namespace {

// SQLite adds a NOT NULL column only with a non-null default, so event_version and kind carry one,
// and existing rows then read 1 and 'source'. documents.created_at has no default, because ADD
// COLUMN refuses a computed one such as datetime('now'); kBackfill fills it. The REFERENCES
// clauses may name tables that kCreateTables makes only later, since SQLite looks up a parent
// table when rows are written, not when the column is declared. The CHECK on revision lets NULL
// through, so older audit events can go without a number.
constexpr std::array<AddedColumn, 10> kAddedColumns = {{
    {"audit_events", "event_version", "INTEGER NOT NULL DEFAULT 1 CHECK (event_version > 0)"},
    {"audit_events", "revision", "INTEGER CHECK (revision >= 0)"},
    {"audit_events", "command_id", "TEXT"},
    {"audit_events", "command_hash", "TEXT"},
    {"documents", "current_version_id", "TEXT REFERENCES document_versions(id) ON DELETE SET NULL"},
    {"documents", "kind",
     "TEXT NOT NULL DEFAULT 'source' CHECK (kind IN ('source', 'draft', 'filing', 'correspondence', 'other'))"},
    {"documents", "created_at", "TEXT"},
    {"evidence", "source_snapshot_id", "TEXT REFERENCES source_snapshots(id) ON DELETE SET NULL"},
    {"citations", "legal_proposition_id", "TEXT REFERENCES legal_propositions(id) ON DELETE SET NULL"},
    {"citations", "source_snapshot_id", "TEXT REFERENCES source_snapshots(id) ON DELETE SET NULL"},
}};

// artefacts and artefact_versions refer to each other, so the first one created names a table that
// does not exist yet; SQLite accepts that in a declaration. reviews repeats its primary key in
// UNIQUE (id, artefact_version_id) because the composite foreign key of approvals needs a unique
// parent key on those columns: an approval of a review made on version A cannot name version B.
// idx_reviews_one_decision admits at most one deciding row for a review, and the command_id index
// one audit event for a command; rows with NULL there stay outside both.
constexpr std::string_view kCreateTables =
    "CREATE TABLE IF NOT EXISTS domain_revisions ("
    "scope_type TEXT NOT NULL CHECK (scope_type IN ('matter', 'workspace')), "
    "scope_id TEXT NOT NULL, "
    "revision INTEGER NOT NULL DEFAULT 0 CHECK (revision >= 0), "
    "updated_at TEXT NOT NULL DEFAULT (datetime('now')), "
    "PRIMARY KEY (scope_type, scope_id));"

    "CREATE TABLE IF NOT EXISTS issues ("
    "id TEXT PRIMARY KEY, "
    "matter_id TEXT NOT NULL REFERENCES matters(id) ON DELETE CASCADE, "
    "title TEXT NOT NULL, "
    "description TEXT NOT NULL DEFAULT '', "
    "status TEXT NOT NULL DEFAULT 'candidate' CHECK (status IN ('candidate', 'open', 'resolved', 'deferred', "
    "'superseded')), "
    "parent_issue_id TEXT REFERENCES issues(id) ON DELETE SET NULL, "
    "created_at TEXT NOT NULL DEFAULT (datetime('now')), "
    "updated_at TEXT NOT NULL DEFAULT (datetime('now')));"

    "CREATE TABLE IF NOT EXISTS matter_claims ("
    "id TEXT PRIMARY KEY, "
    "matter_id TEXT NOT NULL REFERENCES matters(id) ON DELETE CASCADE, "
    "issue_id TEXT REFERENCES issues(id) ON DELETE SET NULL, "
    "text TEXT NOT NULL, "
    "asserting_party TEXT NOT NULL DEFAULT '', "
    "classification TEXT NOT NULL CHECK (classification IN ('document-backed', 'user-confirmed', "
    "'client-allegation', 'opponent-allegation', 'admitted', 'disputed', 'inferred', 'contradicted', 'missing')), "
    "status TEXT NOT NULL DEFAULT 'candidate' CHECK (status IN ('candidate', 'accepted', 'withdrawn', "
    "'superseded')), "
    "created_at TEXT NOT NULL DEFAULT (datetime('now')), "
    "updated_at TEXT NOT NULL DEFAULT (datetime('now')));"

    "CREATE TABLE IF NOT EXISTS legal_propositions ("
    "id TEXT PRIMARY KEY, "
    "matter_id TEXT NOT NULL REFERENCES matters(id) ON DELETE CASCADE, "
    "issue_id TEXT REFERENCES issues(id) ON DELETE SET NULL, "
    "revision INTEGER NOT NULL DEFAULT 0 CHECK (revision >= 0), "
    "text TEXT NOT NULL, "
    "jurisdiction TEXT NOT NULL DEFAULT '', "
    "effective_date TEXT, "
    "status TEXT NOT NULL DEFAULT 'candidate' CHECK (status IN ('candidate', 'researched', 'support-checked', "
    "'accepted', 'superseded')), "
    "created_at TEXT NOT NULL DEFAULT (datetime('now')), "
    "updated_at TEXT NOT NULL DEFAULT (datetime('now')));"

    "CREATE TABLE IF NOT EXISTS document_versions ("
    "id TEXT PRIMARY KEY, "
    "document_id TEXT NOT NULL REFERENCES documents(id) ON DELETE CASCADE, "
    "version_number INTEGER NOT NULL CHECK (version_number > 0), "
    "path TEXT NOT NULL, "
    "name TEXT NOT NULL, "
    "extension TEXT NOT NULL, "
    "size_bytes INTEGER NOT NULL CHECK (size_bytes >= 0), "
    "fingerprint TEXT NOT NULL, "
    "mime_type TEXT NOT NULL, "
    "needs_ocr INTEGER NOT NULL DEFAULT 0 CHECK (needs_ocr IN (0, 1)), "
    "created_at TEXT NOT NULL DEFAULT (datetime('now')), "
    "UNIQUE (document_id, version_number));"

    "CREATE TABLE IF NOT EXISTS sources ("
    "id TEXT PRIMARY KEY, "
    "matter_id TEXT REFERENCES matters(id) ON DELETE CASCADE, "
    "kind TEXT NOT NULL CHECK (kind IN ('matter-document', 'official-legal', 'licensed-legal', "
    "'approved-aggregator', 'legal-commentary', 'user-statement', 'firm-knowledge', 'manual')), "
    "document_id TEXT REFERENCES documents(id) ON DELETE CASCADE, "
    "title TEXT NOT NULL, "
    "canonical_locator TEXT NOT NULL DEFAULT '', "
    "publisher TEXT NOT NULL DEFAULT '', "
    "created_at TEXT NOT NULL DEFAULT (datetime('now')));"

    "CREATE TABLE IF NOT EXISTS source_snapshots ("
    "id TEXT PRIMARY KEY, "
    "source_id TEXT NOT NULL REFERENCES sources(id) ON DELETE CASCADE, "
    "document_version_id TEXT REFERENCES document_versions(id) ON DELETE RESTRICT, "
    "locator_json TEXT NOT NULL DEFAULT '{}', "
    "content_hash TEXT NOT NULL, "
    "canonical_url TEXT, "
    "captured_at TEXT NOT NULL DEFAULT (datetime('now')));"

    "CREATE TABLE IF NOT EXISTS artefacts ("
    "id TEXT PRIMARY KEY, "
    "matter_id TEXT NOT NULL REFERENCES matters(id) ON DELETE CASCADE, "
    "kind TEXT NOT NULL CHECK (kind IN ('legal-draft', 'research-memo', 'chronology-synopsis')), "
    "title TEXT NOT NULL, "
    "current_version_id TEXT REFERENCES artefact_versions(id) ON DELETE SET NULL, "
    "created_at TEXT NOT NULL DEFAULT (datetime('now')), "
    "updated_at TEXT NOT NULL DEFAULT (datetime('now')));"

    "CREATE TABLE IF NOT EXISTS artefact_versions ("
    "id TEXT PRIMARY KEY, "
    "artefact_id TEXT NOT NULL REFERENCES artefacts(id) ON DELETE CASCADE, "
    "version_number INTEGER NOT NULL CHECK (version_number > 0), "
    "title TEXT NOT NULL, "
    "content TEXT NOT NULL, "
    "content_format TEXT NOT NULL CHECK (content_format IN ('html', 'text')), "
    "word_count INTEGER NOT NULL CHECK (word_count >= 0), "
    "content_hash TEXT NOT NULL, "
    "metadata_json TEXT NOT NULL DEFAULT '{}', "
    "created_by TEXT, "
    "created_at TEXT NOT NULL DEFAULT (datetime('now')), "
    "UNIQUE (artefact_id, version_number));"

    "CREATE TABLE IF NOT EXISTS reviews ("
    "id TEXT PRIMARY KEY, "
    "artefact_version_id TEXT NOT NULL REFERENCES artefact_versions(id) ON DELETE CASCADE, "
    "reviewer_id TEXT, "
    "reviewer_email TEXT, "
    "status TEXT NOT NULL CHECK (status IN ('pending', 'changes-requested', 'approved', 'rejected')), "
    "findings_json TEXT NOT NULL DEFAULT '[]', "
    "note TEXT NOT NULL DEFAULT '', "
    "submitted_at TEXT NOT NULL DEFAULT (datetime('now')), "
    "decided_at TEXT, "
    "decision_of_review_id TEXT REFERENCES reviews(id) ON DELETE RESTRICT, "
    "UNIQUE (id, artefact_version_id));"

    "CREATE TABLE IF NOT EXISTS approvals ("
    "id TEXT PRIMARY KEY, "
    "review_id TEXT NOT NULL, "
    "artefact_version_id TEXT NOT NULL REFERENCES artefact_versions(id) ON DELETE CASCADE, "
    "approved_by TEXT NOT NULL, "
    "decision TEXT NOT NULL CHECK (decision IN ('approved', 'rejected')), "
    "decided_at TEXT NOT NULL DEFAULT (datetime('now')), "
    "FOREIGN KEY (review_id, artefact_version_id) REFERENCES reviews(id, artefact_version_id) ON DELETE CASCADE);"

    "CREATE UNIQUE INDEX IF NOT EXISTS idx_audit_events_command_id ON audit_events(command_id) "
    "WHERE command_id IS NOT NULL;"
    "CREATE INDEX IF NOT EXISTS idx_audit_events_matter_revision ON audit_events(matter_id, revision) "
    "WHERE matter_id IS NOT NULL AND revision IS NOT NULL;"
    "CREATE INDEX IF NOT EXISTS idx_issues_matter ON issues(matter_id);"
    "CREATE INDEX IF NOT EXISTS idx_matter_claims_matter ON matter_claims(matter_id);"
    "CREATE INDEX IF NOT EXISTS idx_legal_propositions_matter ON legal_propositions(matter_id);"
    "CREATE INDEX IF NOT EXISTS idx_sources_matter ON sources(matter_id);"
    "CREATE INDEX IF NOT EXISTS idx_source_snapshots_source ON source_snapshots(source_id);"
    "CREATE INDEX IF NOT EXISTS idx_artefacts_matter ON artefacts(matter_id);"
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_reviews_one_decision ON reviews(decision_of_review_id) "
    "WHERE decision_of_review_id IS NOT NULL;";

// The index is dropped first because a renamed table keeps its indexes and an index name is unique
// in the database; it is made again once the new table holds the rows. Both column lists are
// spelled out since ALTER TABLE appends added columns at the end, so legal_proposition_id and
// source_snapshot_id sit elsewhere in the old table than in the new one. status is copied
// unchanged: the copy in v13 wrote only six values, all admitted here, and the new CHECK adds
// 'rejected'. A value outside the list would fail the insert and with it the batch.
constexpr std::string_view kAlignCitations =
    "DROP INDEX IF EXISTS idx_citations_lookup;"
    "ALTER TABLE citations RENAME TO citations_v14_legacy;"
    "CREATE TABLE citations ("
    "id TEXT PRIMARY KEY, "
    "matter_id TEXT NOT NULL REFERENCES matters(id) ON DELETE CASCADE, "
    "legal_proposition_id TEXT REFERENCES legal_propositions(id) ON DELETE SET NULL, "
    "document_id TEXT REFERENCES documents(id) ON DELETE SET NULL, "
    "source_snapshot_id TEXT REFERENCES source_snapshots(id) ON DELETE SET NULL, "
    "section TEXT NOT NULL, "
    "act TEXT NOT NULL, "
    "status TEXT DEFAULT 'active' CHECK (status IN ('active', 'transitional', 'repealed', 'unverified', "
    "'mapping-suggested', 'verified', 'rejected')), "
    "equivalent TEXT, "
    "change_note TEXT, "
    "source_reference TEXT, "
    "created_at TEXT DEFAULT (datetime('now')));"
    "INSERT INTO citations (id, matter_id, legal_proposition_id, document_id, source_snapshot_id, section, act, "
    "status, equivalent, change_note, source_reference, created_at) "
    "SELECT id, matter_id, legal_proposition_id, document_id, source_snapshot_id, section, act, "
    "status, equivalent, change_note, source_reference, created_at FROM citations_v14_legacy;"
    "DROP TABLE citations_v14_legacy;"
    "CREATE INDEX IF NOT EXISTS idx_citations_lookup ON citations(matter_id, act, section);";

// Unlike the citations copy, this one maps the status itself, as v13 removes columns from evidence
// but leaves its values alone: 'proved' stays, while an unlisted value such as 'exhibited' becomes
// 'unmarked' instead of failing the new CHECK. NULL also falls to ELSE and becomes 'unmarked'.
// Only the seven columns named in the SELECT survive, so a further column to be kept has to be
// listed in the table, the INSERT and the SELECT alike. A row with a NULL description would stop
// the copy, since the new column is NOT NULL.
constexpr std::string_view kAlignEvidence =
    "ALTER TABLE evidence RENAME TO evidence_v14_legacy;"
    "CREATE TABLE evidence ("
    "id TEXT PRIMARY KEY, "
    "matter_id TEXT NOT NULL REFERENCES matters(id) ON DELETE CASCADE, "
    "document_id TEXT REFERENCES documents(id) ON DELETE SET NULL, "
    "source_snapshot_id TEXT REFERENCES source_snapshots(id) ON DELETE SET NULL, "
    "exhibit_number TEXT, "
    "description TEXT NOT NULL, "
    "admissibility_status TEXT DEFAULT 'unmarked' CHECK (admissibility_status IN ('unmarked', 'marked', "
    "'proved', 'objected')));"
    "INSERT INTO evidence (id, matter_id, document_id, source_snapshot_id, exhibit_number, description, "
    "admissibility_status) "
    "SELECT id, matter_id, document_id, source_snapshot_id, exhibit_number, description, "
    "CASE WHEN admissibility_status IN ('unmarked', 'marked', 'proved', 'objected') THEN admissibility_status "
    "ELSE 'unmarked' END FROM evidence_v14_legacy;"
    "DROP TABLE evidence_v14_legacy;";

// Stands apart from kBackfill because it takes the workspace UUID as a bound value. ?1 appears
// twice but is one parameter, so a single bind fills both the inserted scope_id and the lookup.
// SELECT without FROM yields one row, and WHERE NOT EXISTS removes it when the counter is there
// already: a workspace at revision 7 stays at 7 instead of hitting the primary key.
constexpr std::string_view kWorkspaceRevision =
    "INSERT INTO domain_revisions (scope_type, scope_id, revision) "
    "SELECT 'workspace', ?1, 0 WHERE NOT EXISTS "
    "(SELECT 1 FROM domain_revisions WHERE scope_type = 'workspace' AND scope_id = ?1)";

// Every insert skips a row whose key exists, so the backfill can run again without changing anything.
constexpr std::string_view kBackfill =
    "INSERT INTO domain_revisions (scope_type, scope_id, revision) "
    "SELECT 'matter', m.id, 0 FROM matters m WHERE NOT EXISTS "
    "(SELECT 1 FROM domain_revisions r WHERE r.scope_type = 'matter' AND r.scope_id = m.id);"

    "UPDATE documents SET created_at = coalesce(created_at, ingested_at, datetime('now'));"
    "UPDATE documents SET kind = 'source' "
    "WHERE kind IS NULL OR kind NOT IN ('source', 'draft', 'filing', 'correspondence', 'other');"

    "INSERT INTO document_versions (id, document_id, version_number, path, name, extension, size_bytes, "
    "fingerprint, mime_type, needs_ocr, created_at) "
    "SELECT 'legacy-document-version:' || d.id, d.id, 1, d.path, d.name, d.extension, d.size_bytes, "
    "d.fingerprint, "
    "CASE lower(d.extension) WHEN 'pdf' THEN 'application/pdf' WHEN 'txt' THEN 'text/plain' "
    "WHEN 'docx' THEN 'application/vnd.openxmlformats-officedocument.wordprocessingml.document' "
    "ELSE 'application/octet-stream' END, "
    "d.needs_ocr, coalesce(d.ingested_at, datetime('now')) FROM documents d WHERE NOT EXISTS "
    "(SELECT 1 FROM document_versions v WHERE v.id = 'legacy-document-version:' || d.id);"

    "INSERT INTO sources (id, matter_id, kind, document_id, title, canonical_locator, publisher, created_at) "
    "SELECT 'legacy-document-source:' || d.id, d.matter_id, 'matter-document', d.id, d.name, d.path, '', "
    "coalesce(d.ingested_at, datetime('now')) FROM documents d WHERE NOT EXISTS "
    "(SELECT 1 FROM sources s WHERE s.id = 'legacy-document-source:' || d.id);"

    "INSERT INTO source_snapshots (id, source_id, document_version_id, locator_json, content_hash, canonical_url, "
    "captured_at) "
    "SELECT 'legacy-document-snapshot:' || d.id, 'legacy-document-source:' || d.id, "
    "'legacy-document-version:' || d.id, '{}', d.fingerprint, NULL, coalesce(d.ingested_at, datetime('now')) "
    "FROM documents d WHERE NOT EXISTS "
    "(SELECT 1 FROM source_snapshots s WHERE s.id = 'legacy-document-snapshot:' || d.id);"

    "UPDATE documents SET current_version_id = 'legacy-document-version:' || id;"

    "INSERT INTO artefacts (id, matter_id, kind, title, current_version_id, created_at, updated_at) "
    "SELECT 'legacy-draft-artefact:' || g.matter_id, g.matter_id, 'legal-draft', "
    "coalesce((SELECT t.title FROM draft_versions t WHERE t.matter_id = g.matter_id "
    "ORDER BY t.version_number DESC, t.saved_at DESC, t.id DESC LIMIT 1), 'Legal draft'), NULL, "
    "g.first_saved, g.last_saved FROM "
    "(SELECT matter_id, min(coalesce(saved_at, datetime('now'))) AS first_saved, "
    "max(coalesce(saved_at, datetime('now'))) AS last_saved FROM draft_versions GROUP BY matter_id) g "
    "WHERE NOT EXISTS (SELECT 1 FROM artefacts a WHERE a.id = 'legacy-draft-artefact:' || g.matter_id);"

    "INSERT INTO artefact_versions (id, artefact_id, version_number, title, content, content_format, word_count, "
    "content_hash, metadata_json, created_by, created_at) "
    "SELECT 'legacy-draft-version:' || o.id, 'legacy-draft-artefact:' || o.matter_id, o.position, o.title, "
    "o.content, 'text', max(o.word_count, 0), 'legacy-draft:' || lower(hex(o.content)), '{}', NULL, "
    "coalesce(o.saved_at, datetime('now')) FROM "
    "(SELECT id, matter_id, title, content, word_count, saved_at, row_number() OVER "
    "(PARTITION BY matter_id ORDER BY version_number, saved_at, id) AS position FROM draft_versions) o "
    "WHERE NOT EXISTS (SELECT 1 FROM artefact_versions v WHERE v.id = 'legacy-draft-version:' || o.id);"

    "UPDATE artefacts SET current_version_id = (SELECT v.id FROM artefact_versions v "
    "WHERE v.artefact_id = artefacts.id ORDER BY v.version_number DESC LIMIT 1) WHERE kind = 'legal-draft';";

}  // namespace

// Adds columns, creates tables, rebuilds citations and evidence, then carries rows over, returning
// at the first failure. kBackfill derives each document key from the old id: 'd7' gets version
// 'legacy-document-version:d7' with number 1, source 'legacy-document-source:d7' and snapshot
// 'legacy-document-snapshot:d7'. Versions and sources go in before the snapshots that refer to
// them, and documents.current_version_id is set after its target exists. The MIME type follows the
// lower-cased extension, so 'PDF' gives application/pdf and an unlisted one
// application/octet-stream. The key prefixes must stay as they are, because the NOT EXISTS tests
// recognise carried rows by them.
Status<std::string> run_migration_v14(Connection& connection, std::string_view workspace_uuid) {
  // Columns come first because later SQL reads them: the indexes on audit_events use command_id
  // and revision, and the citations and evidence copies select source_snapshot_id.
  for (const AddedColumn& added : kAddedColumns) {
    if (auto done = add_column_if_missing(connection, added, 14); !done) return done;
  }
  // The order of the pairs matters. The rebuilt citations and evidence declare foreign keys to
  // tables such as source_snapshots, and with enforcement on SQLite refuses inserts into a table
  // whose parent table is absent, so kCreateTables has to run before the two copies. Each batch
  // has its own prefix, so the failure text tells which one stopped.
  for (const auto& [sql, failure_prefix] : {
           std::pair{kCreateTables, std::string_view("Migration v14 schema creation failed: ")},
           std::pair{kAlignCitations, std::string_view("Migration v14 citations alignment failed: ")},
           std::pair{kAlignEvidence, std::string_view("Migration v14 evidence alignment failed: ")}}) {
    if (auto done = run_migration_batch(connection, sql, failure_prefix); !done) return done;
  }

  auto revision = connection.prepare(kWorkspaceRevision);
  // Folds a failed prepare into the same status as a failed bind, so the one check below reports
  // prepare, bind and run under a single message.
  Status<std::string> inserted =
      revision ? revision.value().bind(1, workspace_uuid) : Status<std::string>(fail(revision.error()));
  // A good status implies that prepare succeeded, so value() may be used here; a failed bind skips
  // the run and keeps its error.
  if (inserted) inserted = revision.value().run();
  if (!inserted) return fail("Migration v14 workspace revision backfill failed: " + inserted.error());

  // Drafts become one artefact per matter, titled after the draft with the highest version_number.
  // row_number deals the versions afresh, which satisfies the unique (artefact_id, version_number)
  // whatever the old numbers were: drafts numbered 2, 2 and 5 become 1, 2 and 3, ties ordered by
  // saved_at and then id. A word count of -3 is stored as 0. content_hash is a prefix plus the hex
  // of the text itself, so 'ab' gives 'legacy-draft:6162'. An artefact starts with a NULL current
  // version, as its versions need it to exist first; the closing UPDATE points it to the highest
  // number.
  return run_migration_batch(connection, kBackfill, "Migration v14 canonical backfill failed: ");
}

}  // namespace tessaron::db::migrations
