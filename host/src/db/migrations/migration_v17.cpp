// Extraction generations of document versions (backfilled, with an audit event, for versions extracted
// before), the replay guard of matter-intelligence bundles, and artefacts rebuilt so that their kind may be
// "matter-intelligence".
#include <array>
#include <utility>
#include <vector>

#include "common/digest_text.h"
#include "common/extraction_completion.h"
#include "common/json.h"
#include "db/migrations/migration_routines.h"
#include "db/migrations/schema_queries.h"

namespace tessaron::db::migrations {
namespace {

// Gives versions that were extracted earlier a generation id, a completion digest and revision 1,
// then swaps the artefacts table for one with a wider kind check. run_migration_v17 adds these
// columns, collects the versions that lack a generation, and for each one digests its stored
// spans, updates its row and logs an audit event. The table swap follows, with the old table's
// indexes and triggers saved beforehand and restored afterwards. Foreign keys must be off
// throughout, so the end of the run checks the references and the database itself.
constexpr std::array<AddedColumn, 4> kGenerationColumns = {{
    {"document_versions", "extraction_generation_id", "TEXT"},
    {"document_versions", "extraction_version", "TEXT"},
    {"document_versions", "extraction_completion_digest", "TEXT"},
    {"document_versions", "extraction_revision", "INTEGER NOT NULL DEFAULT 0 CHECK (extraction_revision >= 0)"},
}};

// Stored in the version row and repeated in the audit payload, so both writers take it from here.
constexpr std::string_view kExtractionVersion = "native-v1";
// Followed by the digest without its sha256 prefix, so a generation id is derived from the digest
// and is not random: the same digest gives the same id again.
constexpr std::string_view kGenerationPrefix = "extraction-generation:";

// The artefacts table is rebuilt the way the engine documents for schema changes: with foreign-key
// enforcement off (the runner's part), a new table is filled by an explicit column list, the old one is
// dropped and the new one takes its name. Nothing is deleted, so the tables that reference artefacts (its
// versions, the bundles, tables of other subsystems with RESTRICT keys) keep every row, and their
// references, views and triggers, which name "artefacts", resolve to the new table. Indexes and triggers
// that live on the old table are made again on the new one.
constexpr std::string_view kBundlesAndNewArtefacts =
    "CREATE TABLE IF NOT EXISTS matter_intelligence_bundles ("
    "bundle_digest TEXT PRIMARY KEY, "
    "matter_id TEXT NOT NULL REFERENCES matters(id) ON DELETE RESTRICT, "
    "artefact_id TEXT NOT NULL REFERENCES artefacts(id) ON DELETE RESTRICT, "
    "artefact_version_id TEXT NOT NULL UNIQUE REFERENCES artefact_versions(id) ON DELETE RESTRICT, "
    "review_id TEXT NOT NULL UNIQUE REFERENCES reviews(id) ON DELETE RESTRICT, "
    "created_at TEXT NOT NULL DEFAULT (datetime('now')));"

    "CREATE TABLE artefacts_v17_new ("
    "id TEXT PRIMARY KEY, "
    "matter_id TEXT NOT NULL REFERENCES matters(id) ON DELETE CASCADE, "
    "kind TEXT NOT NULL CHECK (kind IN ('legal-draft', 'research-memo', 'chronology-synopsis', "
    "'matter-intelligence')), "
    "title TEXT NOT NULL, "
    "current_version_id TEXT REFERENCES artefact_versions(id) ON DELETE SET NULL, "
    "created_at TEXT NOT NULL DEFAULT (datetime('now')), "
    "updated_at TEXT NOT NULL DEFAULT (datetime('now')));"
    "INSERT INTO artefacts_v17_new (id, matter_id, kind, title, current_version_id, created_at, updated_at) "
    "SELECT id, matter_id, kind, title, current_version_id, created_at, updated_at FROM artefacts;";


// Run after the new table has its final name. The artefacts index went away with the old table; IF
// NOT EXISTS covers the case that restoring the companions has already made it. The generation
// index leaves out versions without a generation, so many of them may hold NULL.
constexpr std::string_view kFinalIndexes =
    "CREATE INDEX IF NOT EXISTS idx_artefacts_matter ON artefacts(matter_id);"
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_document_versions_extraction_generation "
    "ON document_versions(extraction_generation_id) WHERE extraction_generation_id IS NOT NULL;";

constexpr std::string_view kArtefactFailure = "Migration v17 artefact constraint failed: ";

// Copied out of the scan so that its statement is finished before the backfill updates the same
// table and the columns its WHERE clause tests.
struct PendingVersion {
  std::string id;
  std::string source_hash;
};

// A version counts as done only when it has an id, a digest and a revision above 0; one that lacks
// any of them is computed afresh. Pending, failed or cancelled extractions are left alone.
Result<std::vector<PendingVersion>, std::string> versions_to_backfill(Connection& connection) {
  auto query = connection.prepare(
      "SELECT id, source_hash FROM document_versions "
      "WHERE extraction_state IN ('complete', 'limited') "
      "AND (extraction_generation_id IS NULL OR extraction_completion_digest IS NULL OR extraction_revision = 0) "
      "ORDER BY rowid");
  if (!query) return fail(query.error());
  std::vector<PendingVersion> versions;
  auto read = for_each_row(query.value(), [&](Statement& row) -> Status<std::string> {
    if (row.column_is_null(0)) return fail(std::string("document version without an id"));
    // The hash is an input of the digest, so a finished version without one stops the whole
    // migration, with its id in the message, and is not skipped.
    if (row.column_is_null(1)) return fail("document version " + row.column_text(0) + " has no source_hash");
    versions.push_back({row.column_text(0), row.column_text(1)});
    return ok_unit();
  });
  if (!read) return fail(std::move(read).error());
  return versions;
}

// The stored spans of a version in ordinal order, and the texts their views point into.
struct StoredSpans {
  std::vector<std::string> texts;
  // The views stay good when the struct is moved, since a moved vector keeps its elements in
  // place. A copy would still point into the texts of the original.
  std::vector<CompletionSpan> spans;
};

// Ordinals are unique within a version, so the ORDER BY fixes one sequence and the digest does not
// depend on storage order. A version without spans gives an empty list, not an error.
Result<StoredSpans, std::string> completion_spans(Connection& connection, const std::string& version_id) {
  auto query = connection.prepare(
      "SELECT ordinal, page, paragraph, start_offset, end_offset, text FROM extraction_spans "
      "WHERE document_version_id = ?1 ORDER BY ordinal");
  if (!query) return fail(query.error());
  if (auto bound = query.value().bind(1, version_id); !bound) return fail(std::move(bound).error());
  StoredSpans stored;
  auto read = for_each_row(query.value(), [&](const Statement& span) {
    CompletionSpan entry;
    entry.ordinal = span.column_int64(0);
    entry.page = span.column_int64(1);
    // SQLite reads a NULL integer as 0, which the table does not allow as a paragraph number, so
    // the field is left unset instead.
    if (!span.column_is_null(2)) entry.paragraph = span.column_int64(2);
    entry.start_offset = span.column_int64(3);
    entry.end_offset = span.column_int64(4);
    stored.spans.push_back(entry);
    stored.texts.push_back(span.column_text(5));
    return ok_unit();
  });
  if (!read) return fail(std::move(read).error());
  // Set only once texts has stopped growing: push_back may reallocate it, and a short string keeps
  // its characters inside the string object, so views taken in the loop could dangle.
  for (std::size_t i = 0; i < stored.spans.size(); ++i) stored.spans[i].text = stored.texts[i];
  return stored;
}

// Setting all three tested columns in one update takes the row out of what versions_to_backfill
// selects.
Status<std::string> write_generation(Connection& connection, const std::string& version_id,
                                     const std::string& generation_id, const std::string& digest) {
  auto update = connection.prepare(
      "UPDATE document_versions SET extraction_generation_id = ?2, extraction_version = ?3, "
      "extraction_completion_digest = ?4, extraction_revision = 1 WHERE id = ?1");
  if (!update) return fail(update.error());
  if (auto bound = update.value().bind_all(version_id, generation_id, kExtractionVersion, digest); !bound) {
    return bound;
  }
  return update.value().run();
}

// The event id is built from the version id, and the insert selects no row if that id is already
// logged, so a repeat succeeds without a second event. The matter is looked up through the
// version's document.
Status<std::string> write_backfill_event(Connection& connection, const std::string& version_id,
                                         const std::string& generation_id, const std::string& digest) {
  // The members in this fixed order (not sorted), as the event's readers expect them.
  Json payload = Json::object();
  payload["extractionGenerationId"] = generation_id;
  payload["extractionVersion"] = kExtractionVersion;
  payload["extractionCompletionDigest"] = digest;
  // Must match the revision that write_generation stores.
  payload["extractionRevision"] = 1;
  auto insert = connection.prepare(
      "INSERT INTO audit_events (event_id, matter_id, actor_type, event_type, entity_type, entity_id, "
      "payload_json, event_version) "
      "SELECT ?1, (SELECT d.matter_id FROM document_versions dv JOIN documents d ON d.id = dv.document_id "
      "WHERE dv.id = ?2), 'system', 'document.extractionBackfilled', 'document-version', ?2, ?3, 1 "
      "WHERE NOT EXISTS (SELECT 1 FROM audit_events WHERE event_id = ?1)");
  if (!insert) return fail(insert.error());
  if (auto bound = insert.value().bind_all("audit:extraction-backfill:" + version_id, version_id, payload.dump());
      !bound) {
    return bound;
  }
  return insert.value().run();
}

// The spans stay in a local until the digest is made, because they view its texts. The row is
// written before the event that reports it.
Status<std::string> backfill_version(Connection& connection, const PendingVersion& version) {
  auto spans = completion_spans(connection, version.id);
  if (!spans) return fail("Migration v17 span scan failed: " + spans.error());

  auto digest_text = extraction_completion_digest(version.id, version.source_hash, spans.value().spans);
  if (!digest_text) return fail("Migration v17 digest encoding failed: " + digest_text.error());
  const std::string& digest = digest_text.value();
  const std::string generation_id = std::string(kGenerationPrefix) + std::string(strip_sha256_prefix(digest));

  if (auto written = write_generation(connection, version.id, generation_id, digest); !written) {
    return fail("Migration v17 extraction backfill failed: " + written.error());
  }
  if (auto logged = write_backfill_event(connection, version.id, generation_id, digest); !logged) {
    return fail("Migration v17 extraction audit backfill failed: " + logged.error());
  }
  return ok_unit();
}

Status<std::string> rebuild_artefacts(Connection& connection) {
  // Read before the drop, which removes the table's indexes and triggers along with their SQL.
  auto companions = companion_statements(connection, "artefacts");
  if (!companions) return fail(std::string(kArtefactFailure) + companions.error());
  if (auto done = run_migration_batch(connection, kBundlesAndNewArtefacts, kArtefactFailure); !done) return done;
  // With enforcement on, SQLite would first delete the rows implicitly and so set off the CASCADE,
  // SET NULL and RESTRICT actions of tables that refer to them.
  if (auto done = run_migration_batch(connection, "DROP TABLE artefacts;", kArtefactFailure); !done) return done;
  if (auto done = take_name_of_dropped_table(connection, "artefacts_v17_new", "artefacts", kArtefactFailure); !done) {
    return done;
  }
  if (auto done = restore_companions(connection, companions.value(), kArtefactFailure); !done) return done;
  return run_migration_batch(connection, kFinalIndexes, kArtefactFailure);
}

}  // namespace

Status<std::string> run_migration_v17(Connection& connection) {
  if (auto deferred = connection.execute_batch("PRAGMA defer_foreign_keys=ON;"); !deferred) {
    return fail("Migration v17 could not defer foreign keys: " + deferred.error());
  }
  if (auto off = require_foreign_keys_off(connection, 17); !off) return off;
  for (const AddedColumn& column : kGenerationColumns) {
    if (auto added = add_column_if_missing(connection, column, 17); !added) return added;
  }

  auto pending = versions_to_backfill(connection);
  if (!pending) return fail("Migration v17 backfill scan failed: " + pending.error());
  for (const PendingVersion& version : pending.value()) {
    if (auto done = backfill_version(connection, version); !done) return done;
  }

  if (auto rebuilt = rebuild_artefacts(connection); !rebuilt) return rebuilt;
  // Rows written while enforcement was off were not checked one by one, so broken references have
  // to be looked for now.
  if (auto checked = check_foreign_keys_after(connection, 17); !checked) return checked;

  auto quick = run_quick_check(connection);
  if (!quick) return fail("Migration v17 quick check failed: " + quick.error());
  // A quick check that finds damage still runs as a query and returns the finding as text, so
  // anything but "ok" becomes the error message.
  if (quick.value() != "ok") return fail("Migration v17 quick check failed: " + quick.value());
  return ok_unit();
}

}  // namespace tessaron::db::migrations
