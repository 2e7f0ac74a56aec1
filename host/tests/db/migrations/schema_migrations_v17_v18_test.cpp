/*
 * Checks schema migrations 17 and 18 by building workspace databases that stop at version 16 or
 * 17, filling them with rows, running the migrations and comparing what is then stored. Seeding
 * helpers put in extracted document versions, artefacts with the tables that refer to them, or a
 * run outbox in an older form. Reading helpers turn rows into text, so that a whole table can be
 * compared as a list of strings. Each test opens its own folder and database, and seeding has to
 * come before the migration call, since the migrations work on the rows they find. The last tests
 * cover the refusals: a failing statement, foreign keys left on, and a transaction already open.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/db/database_maintenance.h"
#include "common/sha256.h"
#include "db/migrations/migration_routines.h"
#include "db/migrations/run_outbox_tables.h"
#include "db/migrations/schema_queries.h"
#include "support/schema_fixture.h"

namespace tessaron {
namespace {

using namespace testing_support;
using namespace db::migrations;
namespace fs = std::filesystem;

const std::string kHashA = "sha256:" + std::string(64, 'a');
// The bare form has the 64 digits without the "sha256:" prefix, to show that the backfill adds the
// prefix to the text it hashes but not to the stored column. The parentheses matter: with braces
// the string would hold two characters, the one with code 64 and 'b'.
const std::string kBareHashB(64, 'b');
const std::string kHashC = "sha256:" + std::string(64, 'c');

// Every row of a table of the test, each as its column values joined by "|" (NULL written as NULL).
std::vector<std::string> rows(db::Connection& connection, const std::string& table) {
  // The argument can be a table name or a subquery in parentheses. It must yield at least two
  // columns, because SQLite rejects ORDER BY 2 on a single one. A failure comes back as the only
  // row, so its message shows up in the failed comparison.
  auto query = connection.prepare("SELECT * FROM " + table + " ORDER BY 1, 2");
  if (!query) return {"prepare failed: " + query.error()};
  std::vector<std::string> all;
  for (;;) {
    auto row = query.value().step();
    if (!row) return {"step failed: " + row.error()};
    if (!row.value()) return all;
    std::string text;
    for (int column = 0; column < query.value().column_count(); ++column) {
      if (column > 0) text += "|";
      // NULL needs its own test, so that it stays distinct from an empty text, which leaves
      // nothing between two bars: NULL, '' and 5 give "NULL||5".
      text += query.value().column_is_null(column) ? "NULL" : query.value().column_text(column);
    }
    all.push_back(text);
  }
}

// Supplies workspaces stopped at a chosen version, so that a test can seed rows in the earlier
// schema and then let the remaining steps run over them.
class SchemaMigrations17And18 : public SchemaFixture {
 protected:
  // A workspace recorded up to the given version, foreign keys on as every workspace connection has them.
  db::Connection workspace_at(const TempFolder& folder, std::int64_t version) {
    // Only the steps up to the given version run here, and they are recorded, so a later
    // run_schema_migrations call on the same connection starts with the next one. With 16, that is
    // version 17.
    enroll(folder);
    auto connection = open_workspace(fs::path(folder.path()) / "ombra_matter.db");
    auto migrated = db::migrations::detail::run_schema_migrations_with(connection, kUuid, take_archive(),
                                                                       steps_up_to(version));
    // EXPECT is used because GoogleTest's ASSERT macros return without a value and so cannot stand
    // in a function that returns a connection. A failure here is recorded, and the test goes on.
    EXPECT_TRUE(migrated.ok()) << migrated.error().message;
    return connection;
  }

  // Runs SQL that has to succeed. A failed ASSERT leaves only this helper: the test is marked as
  // failed, but the calling test continues with its next line.
  static void run(db::Connection& connection, const std::string& sql) {
    auto done = connection.execute_batch(sql);
    ASSERT_TRUE(done.ok()) << done.error() << "\n" << sql;
  }
};

// Document versions in every extraction state that matters to the backfill, with their spans.
void add_extracted_versions(db::Connection& connection) {
  // The column list is left open at its end. The statement below closes it with the parenthesis
  // before VALUES.
  const std::string columns =
      "INSERT INTO document_versions (id, document_id, version_number, path, name, extension, size_bytes, "
      "fingerprint, mime_type, source_hash, extraction_state";
  const std::string span =
      "INSERT INTO extraction_spans (matter_id, document_id, document_version_id, ordinal, page, paragraph, "
      "source_hash, text, start_offset, end_offset) VALUES ";
  // v-complete and v-twin share source hash and spans and differ in id and document. The spans of
  // v-complete go in with ordinal 1 before ordinal 0, so the expected digest is met only if they
  // are read by ordinal. v-bare brings a hash without prefix, the state 'limited' and a NULL
  // paragraph. v-empty is complete but has no spans, and the last three versions are in states
  // that the backfill has to pass over.
  auto done = connection.execute_batch(
      "INSERT INTO matters (id, name) VALUES ('m1', 'One');"
      "INSERT INTO documents (id, matter_id, path, name, extension, size_bytes, fingerprint) VALUES "
      "('d1', 'm1', 'a.pdf', 'a.pdf', 'pdf', 1, 'f1'), ('d2', 'm1', 'b.pdf', 'b.pdf', 'pdf', 1, 'f2');" +
      columns + ") VALUES "
      "('v-complete', 'd1', 1, 'a1', 'a.pdf', 'pdf', 1, 'f1', 'application/pdf', '" + kHashA + "', 'complete'), "
      "('v-bare', 'd1', 2, 'a2', 'a.pdf', 'pdf', 1, 'f1', 'application/pdf', '" + kBareHashB + "', 'limited'), "
      "('v-twin', 'd2', 1, 'b1', 'b.pdf', 'pdf', 1, 'f2', 'application/pdf', '" + kHashA + "', 'complete'), "
      "('v-empty', 'd2', 2, 'b2', 'b.pdf', 'pdf', 1, 'f2', 'application/pdf', '" + kHashC + "', 'complete'), "
      "('v-pending', 'd2', 3, 'b3', 'b.pdf', 'pdf', 1, 'f2', 'application/pdf', 'p3', 'pending'), "
      "('v-failed', 'd2', 4, 'b4', 'b.pdf', 'pdf', 1, 'f2', 'application/pdf', 'p4', 'failed'), "
      "('v-ocr', 'd2', 5, 'b5', 'b.pdf', 'pdf', 1, 'f2', 'application/pdf', 'p5', 'needs_ocr');" +
      span +
      "('m1', 'd1', 'v-complete', 1, 2, 3, '" + kHashA + "', 'Café', 5, 10), "
      "('m1', 'd1', 'v-complete', 0, 1, 1, '" + kHashA + "', 'Hi', 0, 2), "
      "('m1', 'd2', 'v-twin', 0, 1, 1, '" + kHashA + "', 'Hi', 0, 2), "
      "('m1', 'd2', 'v-twin', 1, 2, 3, '" + kHashA + "', 'Café', 5, 10), "
      "('m1', 'd1', 'v-bare', 0, 1, NULL, '" + kBareHashB + "', 'Hello', 0, 5);");
  ASSERT_TRUE(done.ok()) << done.error();
}

// Joins the four extraction columns into one text, so that one comparison covers them all. ifnull
// is needed because joining NULL to a text in SQL gives NULL, which would hide the other columns.
// An id without exactly one row gives "no single row", which equals no expected value.
std::string generation_of(db::Connection& connection, const std::string& id) {
  auto values = texts(connection,
                      "SELECT ifnull(extraction_generation_id, 'NULL') || ' ' || ifnull(extraction_version, 'NULL') "
                      "|| ' ' || ifnull(extraction_completion_digest, 'NULL') || ' ' || extraction_revision "
                      "FROM document_versions WHERE id = '" + id + "'");
  return values.size() == 1 ? values[0] : "no single row";
}

// The expected result for a backfilled version: the same digest serves both as the end of the
// generation id and as the completion digest. For the digest "ab" it is "extraction-generation:ab
// native-v1 sha256:ab 1".
std::string backfilled(const std::string& digest_hex) {
  return "extraction-generation:" + digest_hex + " native-v1 sha256:" + digest_hex + " 1";
}

TEST_F(SchemaMigrations17And18, ExtractedVersionsGetTheDigestOfTheirCanonicalCompletionValue) {
  TempFolder folder;
  auto connection = workspace_at(folder, 16);
  add_extracted_versions(connection);

  auto migrated = run_schema_migrations(connection, kUuid, take_archive());
  ASSERT_TRUE(migrated.ok()) << migrated.error().message;
  // The run does not stop at 18, so the values checked below have also come through versions 19 to
  // 26. The number has to grow when a later migration is added.
  EXPECT_EQ(recorded_versions(connection), versions_up_to(26));

  // The canonical texts written out by hand: members sorted, no white space, the bare hash prefixed.
  const std::string bare_text =
      "{\"documentVersionId\":\"v-bare\",\"sourceHash\":\"sha256:" + kBareHashB +
      "\",\"spans\":[{\"endOffset\":5,\"ordinal\":0,\"page\":1,\"paragraph\":null,\"startOffset\":0,"
      "\"textHash\":\"sha256:185f8db32271fe25f561a6fc938b2e264306ec304eda518007d1764826381969\"}]}";
  // A version without spans still gets a digest, taken over a text whose span list is present but
  // empty.
  const std::string empty_text = "{\"documentVersionId\":\"v-empty\",\"sourceHash\":\"" + kHashC + "\",\"spans\":[]}";
  // Ordinal 0 comes first although it was inserted second. The é is spelled as its two UTF-8
  // bytes, since the hash is taken over bytes; "Café" has five of them, which fits its offsets 5
  // to 10.
  const std::string complete_text =
      "{\"documentVersionId\":\"v-complete\",\"sourceHash\":\"" + kHashA +
      "\",\"spans\":[{\"endOffset\":2,\"ordinal\":0,\"page\":1,\"paragraph\":1,\"startOffset\":0,\"textHash\":\"sha256:" +
      sha256_hex("Hi") + "\"},{\"endOffset\":10,\"ordinal\":1,\"page\":2,\"paragraph\":3,\"startOffset\":5,"
      "\"textHash\":\"sha256:" + sha256_hex("Caf\xC3\xA9") + "\"}]}";
  EXPECT_EQ(generation_of(connection, "v-bare"), backfilled(sha256_hex(bare_text)));
  EXPECT_EQ(generation_of(connection, "v-empty"), backfilled(sha256_hex(empty_text)));
  EXPECT_EQ(generation_of(connection, "v-complete"), backfilled(sha256_hex(complete_text)));
  // The same spans and source under another id give another digest.
  EXPECT_NE(generation_of(connection, "v-twin"), generation_of(connection, "v-complete"));
  // The inequality above would also hold if v-twin had been skipped and read "NULL NULL NULL 0".
  // This prefix check makes sure that it did get a generation; rfind with position 0 looks only at
  // the start of the text.
  EXPECT_EQ(generation_of(connection, "v-twin").rfind("extraction-generation:", 0), 0u);
  // The stored hash stays bare; versions not extracted are left without a generation.
  EXPECT_EQ(texts(connection, "SELECT source_hash FROM document_versions WHERE id = 'v-bare'"),
            std::vector<std::string>{kBareHashB});
  // Revision 0 marks a version that was never backfilled, while the backfill itself writes 1.
  for (const char* id : {"v-pending", "v-failed", "v-ocr"}) {
    EXPECT_EQ(generation_of(connection, id), "NULL NULL NULL 0") << id;
  }

  const std::string digest = "sha256:" + sha256_hex(bare_text);
  const std::string generation = "extraction-generation:" + sha256_hex(bare_text);
  // created_at is left out because it depends on when the test runs; its form is checked further
  // down. The event id is made from the version id, so a second backfill of the same version would
  // arrive at the same id. The payload's members have a fixed order that is not alphabetical,
  // unlike the hashed text, and the comparison depends on it.
  EXPECT_EQ(rows(connection, "(SELECT event_id, matter_id, actor_type, actor_id, event_type, entity_type, entity_id, "
                             "payload_json, event_version, revision, command_id, command_hash FROM audit_events "
                             "WHERE entity_id = 'v-bare')"),
            std::vector<std::string>{"audit:extraction-backfill:v-bare|m1|system|NULL|document.extractionBackfilled|"
                                     "document-version|v-bare|{\"extractionGenerationId\":\"" + generation +
                                     "\",\"extractionVersion\":\"native-v1\",\"extractionCompletionDigest\":\"" +
                                     digest + "\",\"extractionRevision\":1}|1|NULL|NULL|NULL"});
  EXPECT_EQ(texts(connection, "SELECT entity_id FROM audit_events WHERE event_type = "
                              "'document.extractionBackfilled' ORDER BY entity_id"),
            (std::vector<std::string>{"v-bare", "v-complete", "v-empty", "v-twin"}));
  // The count runs over the whole audit table, not only the backfill's events. Four matches are
  // the four events listed above, each with a time in the form "2024-01-31 09:05:00"; another
  // event with such a time would raise the count.
  EXPECT_EQ(texts(connection, "SELECT count(*) FROM audit_events WHERE created_at GLOB "
                              "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'"),
            std::vector<std::string>{"4"});

  // The generation index admits each generation once.
  auto duplicate = connection.execute_batch(
      "UPDATE document_versions SET extraction_generation_id = (SELECT extraction_generation_id FROM "
      "document_versions WHERE id = 'v-bare') WHERE id = 'v-empty'");
  // v-empty already has a generation of its own, so giving it the id held by v-bare is refused
  // because of the repeated value alone.
  EXPECT_FALSE(duplicate.ok());
}

TEST_F(SchemaMigrations17And18, ACompleteGenerationIsNotListedAgainAndNoEventIsWrittenTwice) {
  TempFolder folder;
  auto connection = workspace_at(folder, 16);
  add_extracted_versions(connection);
  // What an earlier, interrupted backfill could have left: one version done, one half done with its event.
  run(connection,
      "ALTER TABLE document_versions ADD COLUMN extraction_generation_id TEXT;"
      "ALTER TABLE document_versions ADD COLUMN extraction_version TEXT;"
      "ALTER TABLE document_versions ADD COLUMN extraction_completion_digest TEXT;"
      "ALTER TABLE document_versions ADD COLUMN extraction_revision INTEGER NOT NULL DEFAULT 0 "
      "CHECK (extraction_revision >= 0);"
      "UPDATE document_versions SET extraction_generation_id = 'extraction-generation:done', "
      "extraction_version = 'other-v2', extraction_completion_digest = 'sha256:done', extraction_revision = 3 "
      "WHERE id = 'v-complete';"
      "UPDATE document_versions SET extraction_generation_id = 'extraction-generation:half' WHERE id = 'v-empty';"
      "INSERT INTO audit_events (event_id, matter_id, actor_type, event_type, entity_type, entity_id, payload_json) "
      "VALUES ('audit:extraction-backfill:v-empty', 'm1', 'system', 'document.extractionBackfilled', "
      "'document-version', 'v-empty', '{\"earlier\":true}');");

  auto migrated = run_schema_migrations(connection, kUuid, take_archive());
  ASSERT_TRUE(migrated.ok()) << migrated.error().message;

  // 'other-v2' and revision 3 differ from the 'native-v1' and 1 that the backfill writes, so an
  // overwrite of the finished version would be visible.
  EXPECT_EQ(generation_of(connection, "v-complete"), "extraction-generation:done other-v2 sha256:done 3");
  const std::string empty_text = "{\"documentVersionId\":\"v-empty\",\"sourceHash\":\"" + kHashC + "\",\"spans\":[]}";
  // The half-done version is computed afresh: the id ending in "half" gives way to the one made
  // from the digest, and the three other columns are filled.
  EXPECT_EQ(generation_of(connection, "v-empty"), backfilled(sha256_hex(empty_text)));
  // v-complete has no event because it was not processed again. v-empty keeps its one earlier
  // event, and the old payload shows that it was neither replaced nor joined by a second.
  EXPECT_EQ(texts(connection, "SELECT entity_id || ' ' || payload_json FROM audit_events WHERE event_type = "
                              "'document.extractionBackfilled' AND entity_id IN ('v-complete', 'v-empty')"),
            std::vector<std::string>{"v-empty {\"earlier\":true}"});
}

// Artefacts with versions, reviews, approvals and a bundle, and two tables of another subsystem that
// reference them (RESTRICT and CASCADE), with an index and a trigger of their own on artefacts.
void add_artefacts(db::Connection& connection) {
  // Artefacts and versions name each other, so the artefacts go in first and get their
  // current_version_id once the versions exist. r3 follows r1 for the same reason, as it points to
  // it. The fixed dates in the past, with updated_at later than created_at for a1 and a2, would
  // expose a copy that filled in the current time. The view and the last trigger belong to other
  // tables but name artefacts in their SQL, so they have to outlive its replacement.
  auto done = connection.execute_batch(
      "INSERT INTO matters (id, name) VALUES ('m1', 'One');"
      "INSERT INTO artefacts (id, matter_id, kind, title, created_at, updated_at) VALUES "
      "('a1', 'm1', 'legal-draft', 'Draft', '2024-01-01 10:00:00', '2024-01-02 10:00:00'), "
      "('a2', 'm1', 'research-memo', 'Memo', '2024-02-01 10:00:00', '2024-02-02 10:00:00'), "
      "('a3', 'm1', 'chronology-synopsis', 'Synopsis', '2024-03-01 10:00:00', '2024-03-01 10:00:00');"
      "INSERT INTO artefact_versions (id, artefact_id, version_number, title, content, content_format, word_count, "
      "content_hash) VALUES ('av1', 'a1', 1, 'Draft', '<p>x</p>', 'html', 1, 'h1'), "
      "('av2', 'a1', 2, 'Draft', '<p>y</p>', 'html', 1, 'h2'), ('av3', 'a2', 1, 'Memo', 'z', 'text', 1, 'h3');"
      "UPDATE artefacts SET current_version_id = 'av2' WHERE id = 'a1';"
      "UPDATE artefacts SET current_version_id = 'av3' WHERE id = 'a2';"
      "INSERT INTO reviews (id, artefact_version_id, status) VALUES ('r1', 'av2', 'approved'), "
      "('r2', 'av3', 'pending');"
      "INSERT INTO reviews (id, artefact_version_id, status, decision_of_review_id) VALUES "
      "('r3', 'av2', 'approved', 'r1');"
      "INSERT INTO approvals (id, review_id, artefact_version_id, approved_by, decision) VALUES "
      "('p1', 'r1', 'av2', 'ana', 'approved');"
      "CREATE TABLE matter_intelligence_bundles ("
      "bundle_digest TEXT PRIMARY KEY, "
      "matter_id TEXT NOT NULL REFERENCES matters(id) ON DELETE RESTRICT, "
      "artefact_id TEXT NOT NULL REFERENCES artefacts(id) ON DELETE RESTRICT, "
      "artefact_version_id TEXT NOT NULL UNIQUE REFERENCES artefact_versions(id) ON DELETE RESTRICT, "
      "review_id TEXT NOT NULL UNIQUE REFERENCES reviews(id) ON DELETE RESTRICT, "
      "created_at TEXT NOT NULL DEFAULT (datetime('now')));"
      "INSERT INTO matter_intelligence_bundles (bundle_digest, matter_id, artefact_id, artefact_version_id, "
      "review_id) VALUES ('sha256:b1', 'm1', 'a2', 'av3', 'r2');"
      "CREATE TABLE drafting_proposals (id TEXT PRIMARY KEY, "
      "artefact_id TEXT NOT NULL REFERENCES artefacts(id) ON DELETE RESTRICT, "
      "artefact_version_id TEXT NOT NULL REFERENCES artefact_versions(id) ON DELETE RESTRICT, body TEXT);"
      "INSERT INTO drafting_proposals VALUES ('dp1', 'a1', 'av1', 'first'), ('dp2', 'a1', 'av2', 'second');"
      "CREATE TABLE drafting_exports (id TEXT PRIMARY KEY, "
      "artefact_id TEXT NOT NULL REFERENCES artefacts(id) ON DELETE CASCADE);"
      "INSERT INTO drafting_exports VALUES ('e1', 'a2');"
      "CREATE INDEX idx_artefacts_title ON artefacts(title);"
      "CREATE TRIGGER artefacts_touch AFTER UPDATE OF title ON artefacts BEGIN "
      "UPDATE artefacts SET updated_at = '2030-01-01 00:00:00' WHERE id = NEW.id; END;"
      "CREATE VIEW drafting_titles AS SELECT p.id, a.title FROM drafting_proposals p JOIN artefacts a "
      "ON a.id = p.artefact_id;"
      "CREATE TRIGGER drafting_proposals_touch AFTER UPDATE OF body ON drafting_proposals BEGIN "
      "UPDATE artefacts SET title = title || '*' WHERE id = NEW.artefact_id; END;");
  ASSERT_TRUE(done.ok()) << done.error();
}

// The tables whose rows have to come through unchanged. They are read with SELECT *, so a
// migration that adds or moves a column in one of them also changes the comparison.
const std::vector<std::string> kArtefactTables = {"artefacts",         "artefact_versions",
                                                  "reviews",           "approvals",
                                                  "matter_intelligence_bundles", "drafting_proposals",
                                                  "drafting_exports"};

TEST_F(SchemaMigrations17And18, TheArtefactRebuildKeepsEveryRowAndEveryReference) {
  TempFolder folder;
  auto connection = workspace_at(folder, 16);
  add_artefacts(connection);
  // One entry per table, in the order of kArtefactTables, so that the same index finds a table's
  // name and its earlier rows after the migration.
  std::vector<std::vector<std::string>> before;
  for (const auto& table : kArtefactTables) before.push_back(rows(connection, table));

  auto migrated = run_schema_migrations(connection, kUuid, take_archive());
  ASSERT_TRUE(migrated.ok()) << migrated.error().message;

  for (std::size_t i = 0; i < kArtefactTables.size(); ++i) {
    EXPECT_EQ(rows(connection, kArtefactTables[i]), before[i]) << kArtefactTables[i];
  }
  // When a table is renamed, SQLite can also rewrite the references to it in other tables. This
  // checks that the proposals still point to artefacts and not to a temporary name, with RESTRICT
  // kept.
  EXPECT_EQ(rows(connection, "(SELECT \"table\", \"from\", on_delete FROM pragma_foreign_key_list('drafting_proposals'))"),
            (std::vector<std::string>{"artefact_versions|artefact_version_id|RESTRICT", "artefacts|artefact_id|RESTRICT"}));
  // SQLite removes a table's indexes and triggers when the table is dropped, so the title index
  // and the touch trigger are found here only if the rebuild made them again. Indexes that SQLite
  // creates by itself for keys have no SQL text and are left out.
  EXPECT_EQ(texts(connection, "SELECT name FROM sqlite_master WHERE tbl_name = 'artefacts' AND sql IS NOT NULL "
                              "AND type IN ('index', 'trigger') ORDER BY name"),
            (std::vector<std::string>{"artefacts_touch", "idx_artefacts_matter", "idx_artefacts_title"}));

  // The keys hold against the new table: a proposal still blocks its artefact's deletion.
  EXPECT_EQ(texts(connection, "PRAGMA foreign_keys"), std::vector<std::string>{"1"});
  EXPECT_FALSE(connection.execute_batch("DELETE FROM artefacts WHERE id = 'a1'").ok());
  // a3 has no versions and nothing refers to it, so its deletion goes through where that of a1 was
  // refused.
  run(connection, "DELETE FROM drafting_exports; DELETE FROM artefacts WHERE id = 'a3';");
  run(connection, "INSERT INTO artefacts (id, matter_id, kind, title) VALUES ('a4', 'm1', 'matter-intelligence', 'MI');");
  // The insert named neither time, so both come from the column defaults. A missing default would
  // make the comparison NULL instead of 1.
  EXPECT_EQ(texts(connection, "SELECT created_at = updated_at FROM artefacts WHERE id = 'a4'"),
            std::vector<std::string>{"1"});
  // The list of kinds is still closed: 'matter-intelligence' was accepted just above, 'memo' is
  // not in it.
  EXPECT_FALSE(
      connection.execute_batch("INSERT INTO artefacts (id, matter_id, kind, title) VALUES ('a5', 'm1', 'memo', 'X');")
          .ok());
  // The update sets only the title, so the year 2030 can come only from the recreated trigger.
  run(connection, "UPDATE artefacts SET title = 'Renamed' WHERE id = 'a2';");
  EXPECT_EQ(texts(connection, "SELECT updated_at FROM artefacts WHERE id = 'a2'"),
            std::vector<std::string>{"2030-01-01 00:00:00"});
  // Views and triggers of other tables that name artefacts work on the new table.
  run(connection, "UPDATE drafting_proposals SET body = 'edited' WHERE id = 'dp1';");
  // Editing dp1 makes its trigger append "*" to the title of a1. dp1 and dp2 both belong to a1, so
  // the view shows "Draft*" twice although only one proposal was edited.
  EXPECT_EQ(texts(connection, "SELECT title FROM drafting_titles ORDER BY id"),
            (std::vector<std::string>{"Draft*", "Draft*"}));
  // A bundle refers to one artefact version and one review only once.
  EXPECT_FALSE(connection
                   .execute_batch("INSERT INTO matter_intelligence_bundles (bundle_digest, matter_id, artefact_id, "
                                  "artefact_version_id, review_id) VALUES ('sha256:b2', 'm1', 'a2', 'av3', 'r1');")
                   .ok());
}

// The run outbox as an older build made it: a state list without "awaiting_approval", two of the later
// columns appended at its end and the others missing, rows in both tables, and a table of another
// subsystem that references it.
void make_older_run_outbox(db::Connection& connection) {
  // Enforcement is off while the tables are replaced and on again before the inserts, so the
  // seeded rows are checked against their keys. The events table takes the shared current
  // definition; only run_outbox is in the older form. req-1 has a value in every column that may
  // be NULL, and req-2 has NULL in them. The two flags are 1 and 0 in req-1 and 0 and 1 in req-2,
  // so a copy that mixed up columns would show.
  auto done = connection.execute_batch(
      "PRAGMA foreign_keys = OFF;"
      "DROP TABLE run_outbox_events; DROP TABLE run_outbox;"
      "CREATE TABLE run_outbox (desktop_request_id TEXT PRIMARY KEY, "
      "matter_id TEXT NOT NULL REFERENCES matters(id) ON DELETE RESTRICT, task_hash TEXT NOT NULL, "
      "context_hash TEXT NOT NULL, payload_hash TEXT NOT NULL, input_revisions_json TEXT NOT NULL, "
      "task_json TEXT NOT NULL, context_json TEXT NOT NULL, payload_json TEXT NOT NULL, "
      "state TEXT NOT NULL CHECK (state IN ('local_created', 'admission_pending', 'admitted', 'staging', "
      "'submitted', 'cloud_running', 'result_ready', 'downloaded', 'acknowledged', 'reconciliation_required', "
      "'failed', 'cancelled', 'expired')), revision INTEGER NOT NULL DEFAULT 0 CHECK (revision >= 0), "
      "cloud_run_id TEXT, cloud_state TEXT, cloud_revision INTEGER, progress_cursor TEXT, staging_reference TEXT, "
      "staging_hash TEXT, result_reference TEXT, result_hash TEXT, "
      "retry_count INTEGER NOT NULL DEFAULT 0 CHECK (retry_count >= 0), next_attempt_at TEXT, "
      "cancellation_requested INTEGER NOT NULL DEFAULT 0 CHECK (cancellation_requested IN (0, 1)), "
      "stale INTEGER NOT NULL DEFAULT 0 CHECK (stale IN (0, 1)), error_reference TEXT, "
      "created_at TEXT NOT NULL DEFAULT (datetime('now')), updated_at TEXT NOT NULL DEFAULT (datetime('now')));"
      "ALTER TABLE run_outbox ADD COLUMN result_run_id TEXT;"
      "ALTER TABLE run_outbox ADD COLUMN egress_decision_reference TEXT;"
      "CREATE TABLE run_outbox_events " + std::string(kRunOutboxEventsDefinition) + ";"
      "CREATE TABLE run_artifacts (id TEXT PRIMARY KEY, "
      "desktop_request_id TEXT NOT NULL REFERENCES run_outbox(desktop_request_id) ON DELETE RESTRICT);"
      "PRAGMA foreign_keys = ON;"
      "INSERT INTO matters (id, name) VALUES ('m1', 'One');"
      "INSERT INTO run_outbox (desktop_request_id, matter_id, task_hash, context_hash, payload_hash, "
      "input_revisions_json, task_json, context_json, payload_json, state, revision, cloud_run_id, cloud_state, "
      "cloud_revision, progress_cursor, staging_reference, staging_hash, result_reference, result_hash, retry_count, "
      "next_attempt_at, cancellation_requested, stale, error_reference, created_at, updated_at, result_run_id, "
      "egress_decision_reference) VALUES "
      "('req-1', 'm1', 'th', 'ch', 'ph', '{}', '{\"t\":1}', '{\"c\":1}', '{\"p\":1}', 'cloud_running', 4, 'cr-1', "
      "'running', 7, 'cur', 'sref', 'shash', 'rref', 'rhash', 2, '2024-05-01 00:00:00', 1, 0, 'err', "
      "'2024-04-01 00:00:00', '2024-04-02 00:00:00', 'run-9', 'egress-1'), "
      "('req-2', 'm1', 'th2', 'ch2', 'ph2', '{}', '{}', '{}', '{}', 'local_created', 0, NULL, NULL, NULL, NULL, NULL, "
      "NULL, NULL, NULL, 0, NULL, 0, 1, NULL, '2024-04-03 00:00:00', '2024-04-03 00:00:00', NULL, NULL);"
      "INSERT INTO run_outbox_events (desktop_request_id, sequence, event_id, outbox_revision, event_type, "
      "correlation_id, causation_id, idempotency_key, command_hash, classification, payload_json, previous_hash, "
      "event_hash, created_at) VALUES "
      "('req-1', 1, 'ev-1', 0, 'created', 'co', 'ca', 'ik-1', 'cmd', 'metadata', '{}', NULL, 'eh1', "
      "'2024-04-01 00:00:01'), "
      "('req-1', 2, 'ev-2', 1, 'submitted', 'co', 'ev-1', 'ik-2', 'cmd', 'confidential-reference', '{\"r\":1}', "
      "'eh1', 'eh2', '2024-04-01 00:00:02');"
      "INSERT INTO run_artifacts VALUES ('art-1', 'req-1');"
      "CREATE VIEW run_states AS SELECT o.desktop_request_id, o.state, count(e.sequence) AS events "
      "FROM run_outbox o LEFT JOIN run_outbox_events e USING (desktop_request_id) GROUP BY 1, 2;"
      "CREATE TABLE run_state_log (desktop_request_id TEXT, state TEXT);"
      "CREATE TRIGGER run_outbox_state_log AFTER UPDATE OF state ON run_outbox BEGIN "
      "INSERT INTO run_state_log VALUES (NEW.desktop_request_id, NEW.state); END;");
  ASSERT_TRUE(done.ok()) << done.error();
}

// The outbox rows by column name, so that a change of column order does not matter.
std::vector<std::string> outbox_values(db::Connection& connection) {
  // Names only columns that the older table has as well, because the same query runs before and
  // after the migration. negotiation_receipt_json does not exist beforehand and is checked
  // separately.
  return rows(connection, "(SELECT desktop_request_id, matter_id, task_hash, context_hash, payload_hash, "
                          "input_revisions_json, task_json, context_json, payload_json, state, revision, cloud_run_id, "
                          "cloud_state, cloud_revision, progress_cursor, staging_reference, staging_hash, "
                          "result_reference, result_hash, retry_count, next_attempt_at, cancellation_requested, stale, "
                          "error_reference, created_at, updated_at, result_run_id, egress_decision_reference "
                          "FROM run_outbox)");
}

TEST_F(SchemaMigrations17And18, AnOlderRunOutboxReachesTheCurrentFormWithItsRows) {
  TempFolder folder;
  auto connection = workspace_at(folder, 16);
  make_older_run_outbox(connection);
  const auto outbox_before = outbox_values(connection);
  // This table was created from the current definition, so its columns keep their order and SELECT
  // * can be compared directly.
  const auto events_before = rows(connection, "run_outbox_events");

  // Up to version 18, whose state list a later version widens.
  auto migrated =
      db::migrations::detail::run_schema_migrations_with(connection, kUuid, take_archive(), steps_up_to(18));
  ASSERT_TRUE(migrated.ok()) << migrated.error().message;

  EXPECT_EQ(outbox_values(connection), outbox_before);
  EXPECT_EQ(rows(connection, "run_outbox_events"), events_before);
  // The names are joined in table order. The two columns that the older table had at its end must
  // now stand where kRunOutboxColumnList puts them.
  EXPECT_EQ(texts(connection, "SELECT group_concat(name, ', ') FROM pragma_table_info('run_outbox')"),
            std::vector<std::string>{std::string(kRunOutboxColumnList)});
  EXPECT_EQ(texts(connection, "SELECT group_concat(name, ', ') FROM pragma_table_info('run_outbox_events')"),
            std::vector<std::string>{std::string(kRunOutboxEventsColumnList)});
  // The older table had no such column, so both rows have to hold NULL in it after the copy.
  EXPECT_EQ(texts(connection, "SELECT count(*) FROM run_outbox WHERE negotiation_receipt_json IS NULL"),
            std::vector<std::string>{"2"});
  // The older table was made without indexes of its own, so both of these come from the migration.
  EXPECT_EQ(texts(connection, "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'run_outbox' "
                              "AND sql IS NOT NULL ORDER BY name"),
            (std::vector<std::string>{"idx_run_outbox_cloud_run", "idx_run_outbox_retry"}));
  // The other subsystem's table still names run_outbox, and every key holds against the new tables.
  EXPECT_EQ(texts(connection, "SELECT \"table\" FROM pragma_foreign_key_list('run_artifacts')"),
            std::vector<std::string>{"run_outbox"});
  EXPECT_EQ(texts(connection, "SELECT \"table\" FROM pragma_foreign_key_list('run_outbox_events')"),
            std::vector<std::string>{"run_outbox"});
  run(connection, "UPDATE run_outbox SET state = 'awaiting_approval' WHERE desktop_request_id = 'req-1';");
  // The single row proves two things: the trigger came back with the new table, and the
  // migration's copying of rows did not set it off.
  EXPECT_EQ(rows(connection, "run_state_log"), std::vector<std::string>{"req-1|awaiting_approval"});
  // req-1 keeps its two events. req-2 has none and still appears, because the view uses a left
  // join and counts only sequences that are not NULL.
  EXPECT_EQ(rows(connection, "run_states"),
            (std::vector<std::string>{"req-1|awaiting_approval|2", "req-2|local_created|0"}));
  EXPECT_FALSE(
      connection.execute_batch("UPDATE run_outbox SET state = 'paused' WHERE desktop_request_id = 'req-2';").ok());
  // art-1 refers to req-1 with RESTRICT, so the deletion is refused by the new table as it was by
  // the old.
  EXPECT_FALSE(connection.execute_batch("DELETE FROM run_outbox WHERE desktop_request_id = 'req-1';").ok());
  EXPECT_FALSE(connection
                   .execute_batch("INSERT INTO run_outbox_events (desktop_request_id, sequence, event_id, "
                                  "outbox_revision, event_type, correlation_id, causation_id, idempotency_key, "
                                  "command_hash, classification, payload_json, event_hash) VALUES ('nobody', 1, "
                                  "'ev-x', 0, 't', 'c', 'c', 'k', 'h', 'metadata', '{}', 'e');")
                   .ok());
}

TEST_F(SchemaMigrations17And18, AFailingStatementLeavesTheEarlierVersionWithTheRunnersMessage) {
  // In each case a table that takes the rebuild's working name makes the first version after start
  // fail: 17 after 16, and 18 after 17.
  struct Case {
    std::int64_t start;
    const char* obstacle;  // a table of the name that the rebuild creates
    const char* message;
  } cases[] = {
      {16, "CREATE TABLE artefacts_v17_new (x);",
       "Migration v17 artefact constraint failed: table artefacts_v17_new already exists"},
      {17, "CREATE TABLE run_outbox_v18 (x);",
       "Migration v18 approval outbox state failed: table run_outbox_v18 already exists"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TempFolder folder;
    auto connection = workspace_at(folder, c.start);
    run(connection, c.obstacle);
    run(connection, "INSERT INTO matters (id, name) VALUES ('m1', 'One');"
                    "INSERT INTO artefacts (id, matter_id, kind, title) VALUES ('a1', 'm1', 'legal-draft', 'D');");

    auto migrated = run_schema_migrations(connection, kUuid, take_archive());
    ASSERT_FALSE(migrated.ok());
    // The whole text is compared, so the version, the step's label and SQLite's own reason all
    // have to reach the caller.
    EXPECT_EQ(storage_error_text(migrated.error()), c.message);
    EXPECT_EQ(recorded_versions(connection), versions_up_to(static_cast<int>(c.start)));
    // The rebuilds need enforcement off, so this shows that it is switched on again after a
    // failure too.
    EXPECT_EQ(texts(connection, "PRAGMA foreign_keys"), std::vector<std::string>{"1"});
    // Starting at 16, the column that version 17 adds must be absent after the failure. Starting
    // at 17, it was there before the run, and the failure of 18 must leave it alone.
    EXPECT_EQ(table_has_column(connection, "document_versions", "extraction_generation_id").value(), c.start == 17);
    EXPECT_EQ(texts(connection, "SELECT id FROM artefacts"), std::vector<std::string>{"a1"});
  }
}

TEST_F(SchemaMigrations17And18, TheRebuildsRefuseAConnectionThatEnforcesForeignKeys) {
  TempFolder folder;
  auto connection = workspace_at(folder, 16);
  add_artefacts(connection);
  // Dropping artefacts with enforcement on would cascade into versions, reviews and approvals.
  EXPECT_EQ(run_migration_v17(connection).error(),
            "Migration v17 needs foreign-key enforcement off for its table rebuild");
  // Version 17 was refused, so the workspace is still at 16. The step has to report the
  // enforcement before it runs into anything else that this older schema lacks.
  EXPECT_EQ(run_migration_v18(connection).error(),
            "Migration v18 needs foreign-key enforcement off for its table rebuild");
  // av1, av2 and av3 are all still there, so neither refused call had dropped anything.
  EXPECT_EQ(rows(connection, "artefact_versions").size(), 3u);

  // Enforcement cannot be switched inside a transaction, so the runner refuses one that is open.
  TempFolder fresh_folder;
  auto fresh = open_workspace(fs::path(fresh_folder.path()) / "ombra_matter.db");
  run(fresh, "BEGIN;");
  auto migrated = run_schema_migrations(fresh, kUuid, take_archive());
  // The rollback comes before the assertions, because a failed ASSERT would leave the test with
  // the transaction still open. It also succeeds only if the runner left the caller's transaction
  // alone, as SQLite reports an error for ROLLBACK when none is active.
  run(fresh, "ROLLBACK;");
  ASSERT_FALSE(migrated.ok());
  EXPECT_EQ(storage_error_text(migrated.error()),
            "Unable to suspend foreign-key enforcement for migrations: a transaction is already open");
  EXPECT_EQ(recorded_versions(fresh), std::vector<std::string>{});
}

}  // namespace
}  // namespace tessaron
