/*
 * Runs extraction jobs in a temporary workspace and reads what they leave in the database. A test
 * imports a file, which gives a document version with a pending job, may alter rows or stored
 * bytes, then lets the runner take a job and compares the rows as joined strings. The runner
 * commits twice: the start marks job and version as running, and the end writes spans, index rows,
 * generation, audit entry and job status together. Tests reach the time between the two through
 * the after_step hook, so the hook has to be set before the run.
 */
#include "document_foundation/operations/extraction_jobs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "common/extraction_completion.h"
#include "common/sha256.h"
#include "db/migrations/migration_routines.h"
#include "document_foundation/extraction_workspace.h"
#include "support/document_samples.h"
#include "support/encrypted_pdf.h"
#include "support/pdf_writer.h"

namespace tessaron {
namespace {

using testing_support::ExtractionWorkspace;
using testing_support::kJobMatter;

// Joins the job's columns into one string, as in "completed|100|0|1|null": status, progress,
// cancel flag, attempts, error. In SQLite a NULL operand makes a whole || expression NULL, so the
// nullable error goes through ifnull. An id that matches no row gives a text that no expected
// value equals.
std::string job_row(ExtractionWorkspace& w, const std::string& id) {
  const auto rows = w.rows("SELECT status || '|' || progress || '|' || cancel_requested || '|' || attempts || '|' || "
                           "ifnull(error, 'null') FROM document_jobs WHERE id = '" + id + "'");
  return rows.size() == 1 ? rows[0] : "no single row";
}

std::string version_state(ExtractionWorkspace& w, const std::string& id) {
  return w.text("SELECT extraction_state || '/' || extraction_quality FROM document_versions WHERE id = '" + id + "'");
}

// Shows generation id, extractor version, completion digest and revision. A version that never had
// a complete outcome reads "null|null|null|0", which is how the tests below tell that a failed,
// cancelled or rolled-back run left these columns alone.
std::string generation(ExtractionWorkspace& w, const std::string& id) {
  return w.text("SELECT ifnull(extraction_generation_id, 'null') || '|' || ifnull(extraction_version, 'null') || '|' || "
                "ifnull(extraction_completion_digest, 'null') || '|' || extraction_revision "
                "FROM document_versions WHERE id = '" + id + "'");
}

// The table name goes into the SQL as it is. It works for both extraction_spans and its full-text
// table because each carries the version's id, so one helper shows that the two agree.
std::int64_t count(ExtractionWorkspace& w, const std::string& table, const std::string& version) {
  return w.integer("SELECT count(*) FROM " + table + " WHERE document_version_id = '" + version + "'");
}

TEST(ExtractionJobsTest, TheOldestPendingJobRunsFirstAndOfEqualTimesTheSmallerId) {
  ExtractionWorkspace w;
  const ImportResult a = w.import("a.txt", "alpha");
  const ImportResult b = w.import("b.txt", "bravo");
  const ImportResult c = w.import("c.txt", "charlie");
  // The creation times are turned against the import order: a, imported first, becomes the newest,
  // while b and c share one earlier time. A runner that went by insertion order would take a first
  // and fail the test.
  w.sql("UPDATE document_jobs SET created_at = '2026-01-02 00:00:00' WHERE id = '" + a.job_id + "';"
        "UPDATE document_jobs SET created_at = '2026-01-01 00:00:00' WHERE id IN ('" + b.job_id + "', '" + c.job_id +
        "');");
  // The ids are made at import, so which of b and c is the smaller is known only here. The test
  // computes the expected order instead of assuming that b comes before c.
  const std::string first_of_equal = std::min(b.job_id, c.job_id);
  const std::string second_of_equal = std::max(b.job_id, c.job_id);
  EXPECT_EQ(w.ran().id, first_of_equal);
  EXPECT_EQ(w.ran().id, second_of_equal);
  EXPECT_EQ(w.ran().id, a.job_id);
  // With the three jobs done, a further run is a success that holds no job. An empty queue must
  // stay distinct from an error, which would make ok() false.
  auto none = w.run();
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none.value().has_value());
}

TEST(ExtractionJobsTest, ACompleteOutcomeStoresSpansIndexRowsGenerationAuditAndJob) {
  ExtractionWorkspace w;
  // The text splits at two line feeds, so the second piece is "\n  Second one.  " and is trimmed
  // to "Second one.". The white space around the pieces is there to show that neither texts nor
  // offsets keep it.
  const ImportResult r = w.import("brief.txt", "First paragraph.\n\n\n  Second one.  \n\nThird");
  // Read before the run, to be compared near the end: storing an extraction must not raise the
  // matter's own revision, although it writes an audit event under that matter.
  const std::int64_t matter_revision = w.revision_of(kJobMatter);
  const DocumentJob job = w.ran();
  // The whole JSON text is compared, so names, order of members, number and boolean types and the
  // explicit null for a missing error are all held fixed.
  EXPECT_EQ(document_job_json(job).dump(), "{\"id\":\"" + r.job_id + "\",\"documentVersionId\":\"" +
                                               r.document_version_id +
                                               "\",\"status\":\"completed\",\"progress\":100,"
                                               "\"cancelRequested\":false,\"error\":null}");
  EXPECT_EQ(job_row(w, r.job_id), "completed|100|0|1|null");

  // Ordinals count from 0 while paragraphs count from 1. The ORDER BY is needed because the rows
  // are compared as an ordered list.
  const std::string spans_query =
      "SELECT ordinal || '|' || page || '|' || ifnull(paragraph, 'null') || '|' || text || '|' || start_offset || "
      "'-' || end_offset || '|' || matter_id || '|' || document_id || '|' || source_hash FROM extraction_spans "
      "WHERE document_version_id = '" + r.document_version_id + "' ORDER BY ordinal";
  const std::string owners = std::string(kJobMatter) + "|" + r.document_id + "|" + r.source_hash;
  // Offsets run over the kept texts laid end to end, not over the file: 16 bytes give 0-16, the
  // next 11 give 16-27, the last 5 give 27-32. The removed line feeds and blanks take no room.
  EXPECT_EQ(w.rows(spans_query), (std::vector<std::string>{"0|1|1|First paragraph.|0-16|" + owners,
                                                           "1|1|2|Second one.|16-27|" + owners,
                                                           "2|1|3|Third|27-32|" + owners}));
  // Exactly one full-text row per span, naming it and copying its columns.
  EXPECT_EQ(w.integer("SELECT count(*) FROM extraction_spans_fts"), 3);
  // The join counts a span only if each copied column equals its source. A NULL on either side
  // never compares equal in SQL, so a column left out of the index row would lower the count below
  // 3. Together with the total of 3 above, this excludes stray index rows.
  EXPECT_EQ(w.integer("SELECT count(*) FROM extraction_spans e JOIN extraction_spans_fts f ON f.span_id = e.id "
                      "AND f.text = e.text AND f.matter_id = e.matter_id AND f.document_id = e.document_id AND "
                      "f.document_version_id = e.document_version_id AND f.page = e.page AND "
                      "f.paragraph = e.paragraph AND f.source_hash = e.source_hash"),
            3);

  EXPECT_EQ(w.text("SELECT extraction_state || '|' || extraction_quality || '|' || language || '|' || page_count || "
                   "'|' || quality_report_json || '|' || needs_ocr FROM document_versions"),
            "complete|good|und|1|{\"extractor\":\"native_utf8\",\"pageAnchors\":true,\"paragraphAnchors\":true}|0");
  // Digest and generation id are read back first, because the id is new for each generation and
  // cannot be written into the expected strings. The id is checked by its form, and both values
  // are then looked for in the version row and the audit payload.
  const std::string digest = w.text("SELECT extraction_completion_digest FROM document_versions");
  const std::string generation_id = w.text("SELECT extraction_generation_id FROM document_versions");
  EXPECT_TRUE(std::regex_match(generation_id, std::regex("extraction-generation:[0-9a-f]{32}"))) << generation_id;
  EXPECT_EQ(generation(w, r.document_version_id), generation_id + "|native-v1|" + digest + "|1");
  const std::vector<CompletionSpan> spans = {{0, 1, 1, 0, 16, "First paragraph."},
                                             {1, 1, 2, 16, 27, "Second one."},
                                             {2, 1, 3, 27, 32, "Third"}};
  // The digest is computed here from spans written out by hand, not from the stored rows, so a
  // runner that stored wrong spans and hashed those same spans would still be found out.
  EXPECT_EQ(digest, extraction_completion_digest(r.document_version_id, r.source_hash, spans).value());

  // One row is expected, which also shows that the event is written once. The payload repeats
  // digest, generation id and revision of the version row, so the two records can be matched. The
  // closing "nullnull" is command_id and command_hash, both NULL, as no command stands behind a
  // job.
  EXPECT_EQ(w.rows("SELECT matter_id || '|' || actor_type || '|' || ifnull(actor_id, 'null') || '|' || event_type || "
                   "'|' || entity_type || '|' || entity_id || '|' || payload_json || '|' || event_version || '|' || "
                   "revision || '|' || ifnull(command_id, 'null') || ifnull(command_hash, 'null') FROM audit_events "
                   "WHERE event_type = 'document.extractionCompleted'"),
            std::vector<std::string>{std::string(kJobMatter) + "|system|null|document.extractionCompleted|"
                                     "document-version|" + r.document_version_id +
                                     "|{\"extractionCompletionDigest\":\"" + digest +
                                     "\",\"extractionGenerationId\":\"" + generation_id +
                                     "\",\"extractionRevision\":1,\"extractionVersion\":\"native-v1\"}|1|1|nullnull"});
  EXPECT_TRUE(std::regex_match(
      w.text("SELECT event_id FROM audit_events WHERE event_type = 'document.extractionCompleted'"),
      std::regex("audit:[0-9a-f]{32}")));
  EXPECT_EQ(w.revision_of(kJobMatter), matter_revision);

  // A second run of the same version replaces its spans and raises the revision.
  w.sql("INSERT INTO document_jobs (id, kind, document_version_id, status) VALUES ('document-job:again', 'extract', '" +
        r.document_version_id + "', 'pending')");
  EXPECT_EQ(w.ran().status, "completed");
  // Still 3 and not 6: the rerun has to remove the earlier spans, and their index rows with them,
  // before it adds its own.
  EXPECT_EQ(count(w, "extraction_spans", r.document_version_id), 3);
  EXPECT_EQ(count(w, "extraction_spans_fts", r.document_version_id), 3);
  EXPECT_EQ(w.integer("SELECT extraction_revision FROM document_versions"), 2);
  // The || joins the smallest and the largest ordinal to the text "02", which reads as the integer
  // 2. If the rerun had numbered on from the old spans, 3 to 5, the result would be 35.
  EXPECT_EQ(w.integer("SELECT min(ordinal) || max(ordinal) FROM extraction_spans"), 2);
}

// The schema upgrade's backfill takes the digest of the stored spans again: the runner's equals it.
TEST(ExtractionJobsTest, TheDigestEqualsTheOneTheSchemaUpgradeTakesOfTheStoredSpans) {
  ExtractionWorkspace w;
  // The two-byte letter and the quotation marks are here because they would show a difference in
  // how the two computations measure or escape a text.
  const ImportResult r = w.import("d.txt", "Caf\xC3\xA9 au lait\n\nsecond \"quoted\" paragraph");
  // White space alone gives a complete version without spans. It still gets a digest, so the case
  // of an empty list has to agree between runner and upgrade as well.
  const ImportResult empty = w.import("e.txt", " \n ");
  w.run_all();
  const std::string stored = w.text("SELECT extraction_completion_digest FROM document_versions WHERE id = '" +
                                    r.document_version_id + "'");
  const std::string stored_empty = w.text("SELECT extraction_completion_digest FROM document_versions WHERE id = '" +
                                          empty.document_version_id + "'");
  EXPECT_EQ(w.integer("SELECT count(*) FROM extraction_spans WHERE document_version_id = '" +
                      empty.document_version_id + "'"),
            0);
  w.sql("PRAGMA foreign_keys = OFF; BEGIN;"
        "UPDATE document_versions SET extraction_generation_id = NULL, extraction_completion_digest = NULL, "
        "extraction_revision = 0;");
  // The migration runs inside the transaction opened above, on the same connection, and is
  // committed afterwards.
  w.on_connection([&](db::Connection& c) {
    auto migrated = db::migrations::run_migration_v17(c);
    ASSERT_TRUE(migrated.ok()) << migrated.error();
  });
  // The order matters here too: foreign keys can be switched on again only once the transaction is
  // closed.
  w.sql("COMMIT; PRAGMA foreign_keys = ON;");
  EXPECT_EQ(w.text("SELECT extraction_completion_digest FROM document_versions WHERE id = '" + r.document_version_id +
                   "'"),
            stored);
  EXPECT_EQ(w.text("SELECT extraction_completion_digest FROM document_versions WHERE id = '" +
                   empty.document_version_id + "'"),
            stored_empty);
}

// The runner does not compare the custody file with its hash, so the tests put other bytes there.
// The version's bytes become these: the custody file and, since the runner stores only the text of the bytes
// that the version's source hash names, that hash too (past the trigger that keeps a finalized identity).
void replace_custody_bytes(ExtractionWorkspace& w, const ImportResult& r, const std::string& bytes) {
  const std::string path = w.folder + "/" + r.custody_path;
  // Adds the owner's write permission before the file is opened for writing, as a stored file
  // without it could not be truncated and the old bytes would stay.
  std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  // The trigger's own SQL is kept before the drop, since sqlite_master loses it with the trigger.
  // Running it again at the end of the batch restores the guard word for word, and the rest of the
  // test works under the normal schema.
  const std::string guard = w.text("SELECT sql FROM sqlite_master WHERE name = 'document_versions_immutable_identity'");
  w.sql("DROP TRIGGER document_versions_immutable_identity; UPDATE document_versions SET source_hash = '" +
        sha256_hex(bytes) + "' WHERE id = '" + r.document_version_id + "'; " + guard + ";");
}

// Adds a further pending job for a version whose first job is already finished. The preset error
// lets a test see whether a successful run clears it. The caller picks the job id, which must be
// new.
void queue_again(ExtractionWorkspace& w, const ImportResult& r, const std::string& job_id) {
  w.sql("INSERT INTO document_jobs (id, kind, document_version_id, status, error) VALUES ('" + job_id +
        "', 'extract', '" + r.document_version_id + "', 'pending', 'recovered after interruption')");
}

TEST(ExtractionJobsTest, OutcomesDecideJobStatusVersionColumnsAndTheReviewEntry) {
  ExtractionWorkspace w;
  // The import takes valid text, and the bytes are broken afterwards, so the failure arises in the
  // job and not at the import.
  const ImportResult bad = w.import("bad.txt", "valid for now");
  replace_custody_bytes(w, bad, "broken \xFF utf-8");
  EXPECT_EQ(w.ran().status, "failed");
  // A failed job still ends at progress 100 and counts its attempt. The job row holds a general
  // message, while the particular reason goes to the review queue.
  EXPECT_EQ(job_row(w, bad.job_id), "failed|100|0|1|deterministic extraction failed");
  EXPECT_EQ(w.text("SELECT extraction_state || '|' || extraction_quality || '|' || ifnull(language, 'null') || '|' || "
                   "ifnull(page_count, 'null') || '|' || needs_ocr FROM document_versions"),
            "failed|failed|null|null|0");
  // A failed extraction starts no generation: the revision stays 0, and no digest claims that the
  // text is complete.
  EXPECT_EQ(generation(w, bad.document_version_id), "null|null|null|0");
  EXPECT_EQ(w.rows("SELECT reason || '|' || status || '|' || ifnull(resolved_at, 'null') FROM document_review_queue"),
            std::vector<std::string>{"extraction_failed|open|null"});
  // Good bytes again: complete, the entry removed, the recovery's error cleared.
  replace_custody_bytes(w, bad, "good text");
  queue_again(w, bad, "document-job:again");
  EXPECT_EQ(w.ran().status, "completed");
  EXPECT_EQ(job_row(w, "document-job:again"), "completed|100|0|1|null");
  EXPECT_EQ(w.integer("SELECT count(*) FROM document_review_queue"), 0);

  // A scan needs OCR; resolved, then extracted again with another reason: reopened, its first created_at kept.
  const ImportResult scan = w.import("scan.pdf", testing_support::sample_pdf());
  // The job is completed although the version needs OCR: the extraction ran to its end and gave a
  // usable answer. An outcome of state "failed" is what makes the job fail.
  EXPECT_EQ(w.ran().status, "completed");
  EXPECT_EQ(w.text("SELECT needs_ocr || extraction_state || extraction_quality || quality_report_json "
                   "FROM document_versions WHERE id = '" + scan.document_version_id + "'"),
            "1needs_ocrunavailable{\"ocrCapability\":\"unavailable\",\"ocrRequired\":true,"
            "\"reason\":\"scanned_or_image_pdf\"}");
  EXPECT_EQ(w.integer("SELECT needs_ocr FROM documents WHERE id = '" + scan.document_id + "'"), 1);
  // Resolves the entry and gives it an old creation time, so that the check below can tell a
  // reopened row from a new one, whose time would be the present.
  w.sql("UPDATE document_review_queue SET status = 'resolved', resolved_at = datetime('now'), "
        "created_at = '2026-01-01 00:00:00'");
  // These bytes keep the PDF header but are no readable document, so the reason changes from
  // scanned_or_image_pdf to pdf_extraction_failed while the version still needs OCR.
  replace_custody_bytes(w, scan, "%PDF-1.4 nothing else");
  queue_again(w, scan, "document-job:scan");
  EXPECT_EQ(w.ran().status, "completed");
  EXPECT_EQ(w.rows("SELECT reason || '|' || status || '|' || ifnull(resolved_at, 'null') || '|' || created_at "
                   "FROM document_review_queue"),
            std::vector<std::string>{"pdf_extraction_failed|open|null|2026-01-01 00:00:00"});

  // A newer version of the scan's document: the older one's outcome no longer touches the document's flag.
  const ImportResult newer = w.import("scan-2.txt", "newer text", scan.document_id);
  EXPECT_EQ(w.ran().id, newer.job_id);
  // The newer version's text needs no OCR, so its run clears the flag that the scan had set on the
  // document.
  EXPECT_EQ(w.integer("SELECT needs_ocr FROM documents WHERE id = '" + scan.document_id + "'"), 0);
  // The older version still holds the unreadable PDF, and its outcome asks for OCR again. The flag
  // staying 0 shows that an outcome reaches the document only from its newest version.
  queue_again(w, scan, "document-job:older");
  EXPECT_EQ(w.ran().id, "document-job:older");
  EXPECT_EQ(w.integer("SELECT needs_ocr FROM documents WHERE id = '" + scan.document_id + "'"), 0);
}

// A PDF that opens only with its password fails with the password's reason: neither the version nor the
// document is flagged for OCR, and the review entry says what is needed.
TEST(ExtractionJobsTest, APasswordProtectedPdfFailsWithThePasswordReasonNotAsAScan) {
  ExtractionWorkspace w;
  const std::string plain =
      w.temp.make_file("plain.pdf", testing_support::pdf_document({testing_support::PdfPage{{"Privileged settlement terms"}}}));
  const std::string locked = w.temp / "locked.pdf";
  // The first password is the one needed to open the file, the second the owner's. With the first
  // one set, the text cannot be read without it.
  testing_support::encrypt_pdf(plain, locked, "open-sesame", "owner-secret");
  const ImportResult r = w.import("locked.pdf", testing_support::read_file(locked));
  EXPECT_EQ(w.ran().status, "failed");
  EXPECT_EQ(job_row(w, r.job_id), "failed|100|0|1|deterministic extraction failed");
  // The explicit 0 for needs_ocr is the point of this row: OCR could not help with a locked file,
  // so the state is failed and not needs_ocr.
  EXPECT_EQ(w.text("SELECT extraction_state || '|' || extraction_quality || '|' || needs_ocr || '|' || quality_report_json "
                   "FROM document_versions WHERE id = '" + r.document_version_id + "'"),
            "failed|failed|0|{\"error\":\"The PDF is protected by a password and can be read only with it\","
            "\"extractor\":\"pdf_extract\"}");
  EXPECT_EQ(w.integer("SELECT needs_ocr FROM documents WHERE id = '" + r.document_id + "'"), 0);
  EXPECT_EQ(w.rows("SELECT reason || '|' || status FROM document_review_queue"),
            std::vector<std::string>{"pdf_password_required|open"});
  EXPECT_EQ(count(w, "extraction_spans", r.document_version_id), 0);
}

TEST(ExtractionJobsTest, ACancellationRequestedBeforeTheStartEndsTheJobUnread) {
  ExtractionWorkspace w;
  const ImportResult r = w.import("a.txt", "text");
  // The request is already in the row when the runner claims the job. The preset error is there to
  // show that this path leaves it as it was.
  w.sql("UPDATE document_jobs SET cancel_requested = 1, error = 'recovered after interruption'");
  bool started = false;
  ExtractionJobOptions options;
  options.after_step = [&](ExtractionJobStep) { started = true; };
  const DocumentJob job = w.ran(options);
  EXPECT_FALSE(started);
  // Attempts stay at 0 because the job never started, while progress goes to 100 since it is over.
  // Compare the cancellation during the run below, which ends with 1 attempt.
  EXPECT_EQ(job_row(w, r.job_id), "cancelled|100|1|0|recovered after interruption");
  EXPECT_EQ(document_job_json(job)["cancelRequested"], true);
  EXPECT_EQ(version_state(w, r.document_version_id), "cancelled/unavailable");
  EXPECT_EQ(count(w, "extraction_spans", r.document_version_id), 0);
}

// Another window's connection cancels while the file is extracted: the second check drops the outcome.
TEST(ExtractionJobsTest, ACancellationCommittedThroughAnotherConnectionDuringTheExtractionDropsTheOutcome) {
  ExtractionWorkspace w;
  const ImportResult r = w.import("a.txt", "text of the document");
  std::vector<std::string> seen;
  ExtractionJobOptions options;
  options.after_step = [&](ExtractionJobStep step) {
    // The second connection sees committed data only. That it reads "running" here proves that the
    // start is committed before the extraction begins, and that the runner holds no lock which
    // would keep the cancellation out.
    w.on_second([&](db::Connection& c) {
      // The start wrote the job and, by the version's own id, the version.
      if (step == ExtractionJobStep::started) {
        seen = testing_support::texts(c, "SELECT extraction_state FROM document_versions UNION ALL "
                                         "SELECT status || progress || attempts FROM document_jobs");
      } else {
        ASSERT_TRUE(c.execute_batch("UPDATE document_jobs SET cancel_requested = 1").ok());
      }
    });
  };
  w.ran(options);
  // "running101" is the status running, progress 10 and attempts 1 joined without separators. The
  // version comes first because it is the first half of the UNION ALL.
  EXPECT_EQ(seen, (std::vector<std::string>{"running", "running101"}));
  EXPECT_EQ(job_row(w, r.job_id), "cancelled|100|1|1|null");
  EXPECT_EQ(version_state(w, r.document_version_id), "cancelled/unavailable");
  // The text had been extracted by then, yet nothing of it may reach the spans or the index: the
  // cancel flag is looked at again before the outcome is stored.
  EXPECT_EQ(count(w, "extraction_spans", r.document_version_id), 0);
  EXPECT_EQ(count(w, "extraction_spans_fts", r.document_version_id), 0);
  EXPECT_EQ(generation(w, r.document_version_id), "null|null|null|0");
}

TEST(ExtractionJobsTest, AFailureInsideTheTransactionLeavesNothingAndTheJobRunning) {
  ExtractionWorkspace w;
  const ImportResult r = w.import("a.txt", "one\n\ntwo");
  // The trigger refuses the change of the job's status to completed. The spans, index rows and
  // audit event belong to the same transaction, so the refusal has to undo them as well.
  w.sql("CREATE TRIGGER refuse_finish BEFORE UPDATE OF status ON document_jobs WHEN NEW.status = 'completed' "
        "BEGIN SELECT RAISE(ABORT, 'injected failure'); END;");
  auto job = w.run();
  ASSERT_FALSE(job.ok());
  EXPECT_EQ(job.error(), "injected failure");
  // The start was committed on its own and therefore survives the rollback: status running,
  // progress 10, one attempt. The version likewise stays at running.
  EXPECT_EQ(job_row(w, r.job_id), "running|10|0|1|null");
  EXPECT_EQ(version_state(w, r.document_version_id), "running/pending");
  EXPECT_EQ(w.integer("SELECT count(*) FROM extraction_spans"), 0);
  EXPECT_EQ(w.integer("SELECT count(*) FROM extraction_spans_fts"), 0);
  EXPECT_EQ(generation(w, r.document_version_id), "null|null|null|0");
  EXPECT_EQ(w.integer("SELECT count(*) FROM audit_events WHERE event_type = 'document.extractionCompleted'"), 0);
  EXPECT_EQ(w.integer("SELECT count(*) FROM document_review_queue"), 0);
  // The running job is not taken again.
  w.sql("DROP TRIGGER refuse_finish");
  auto none = w.run();
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none.value().has_value());
}

// A removed version's text never returns to the index: at the claim, and when it is removed meanwhile.
TEST(ExtractionJobsTest, TheJobOfATombstonedVersionIsCancelledUnread) {
  ExtractionWorkspace w;
  const ImportResult before = w.import("before.txt", "removed before the run");
  const ImportResult during = w.import("during.txt", "removed during the run");
  // The old creation time puts this job in front, so the first run meets the version that is
  // already tombstoned and the second run meets the other one.
  w.sql("UPDATE document_jobs SET created_at = '2000-01-01 00:00:00' WHERE id = '" + before.job_id + "';"
        "UPDATE document_versions SET lifecycle_state = 'tombstoned' WHERE id = '" + before.document_version_id + "'");
  bool started = false;
  ExtractionJobOptions options;
  options.after_step = [&](ExtractionJobStep) { started = true; };
  EXPECT_EQ(w.ran(options).status, "cancelled");
  EXPECT_FALSE(started);
  // The cancel flag is 0 because nobody asked for a cancellation: the removal of the version alone
  // ends the job. Attempts are 0, as it was never started.
  EXPECT_EQ(job_row(w, before.job_id), "cancelled|100|0|0|null");

  options.after_step = [&](ExtractionJobStep step) {
    // Waits for the extracted step, when the text exists but is not stored. A removal at that
    // moment must be noticed by the second check, not by the one at the claim.
    if (step != ExtractionJobStep::extracted) return;
    w.on_second([&](db::Connection& c) {
      ASSERT_TRUE(c.execute_batch(("UPDATE document_versions SET lifecycle_state = 'tombstoned' WHERE id = '" +
                                   during.document_version_id + "'").c_str())
                      .ok());
    });
  };
  EXPECT_EQ(w.ran(options).status, "cancelled");
  // One attempt here against none above: this job did start, and its text was dropped at the end.
  EXPECT_EQ(job_row(w, during.job_id), "cancelled|100|0|1|null");
  EXPECT_EQ(w.integer("SELECT count(*) FROM extraction_spans"), 0);
  EXPECT_EQ(w.integer("SELECT count(*) FROM extraction_spans_fts"), 0);
}

TEST(ExtractionJobsTest, APdfReportsItsPagesAndTheEnd) {
  ExtractionWorkspace w;
  const ImportResult r = w.import("scan.pdf", testing_support::sample_pdf());
  std::vector<std::string> heard;
  ExtractionJobOptions options;
  options.progress = [&](const DocumentJobProgress& p) { heard.push_back(document_job_progress_json(p).dump()); };
  EXPECT_EQ(w.ran(options).status, "completed");
  const std::string end = "{\"jobId\":\"" + r.job_id + "\",\"documentVersionId\":\"" + r.document_version_id +
                          "\",\"pagesDone\":1,\"pageCount\":1}";
  // The same message comes twice for a document of one page: once after the page and once for the
  // end. A listener must therefore bear a repeated final count.
  EXPECT_EQ(heard, (std::vector<std::string>{end, end}));
  EXPECT_EQ(version_state(w, r.document_version_id), "needs_ocr/unavailable");
}

}  // namespace
}  // namespace tessaron
