#include "document_foundation/operations/extraction_jobs.h"

#include <fcntl.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "common/compact_json.h"
#include "common/extraction_completion.h"
#include "common/os_random.h"
#include "common/span_index_match.h"
#include "document_foundation/extraction.h"
#include "secure_storage/workspace_connection.h"
#include "workspace_access/beneath.h"
#include "workspace_access/stored_paths.h"

namespace tessaron {

namespace {

constexpr std::chrono::milliseconds kProgressInterval{100};

// ---- Statements (fixed text; values bound) ----

// The oldest pending job; the version's lifecycle decides whether its file may be read at all.
constexpr std::string_view kCandidate =
    "SELECT j.id, j.document_version_id, dv.custody_path, dv.extension, dv.lifecycle_state "
    "FROM document_jobs j JOIN document_versions dv ON dv.id = j.document_version_id "
    "WHERE j.status = 'pending' ORDER BY j.created_at, j.id LIMIT 1";
constexpr std::string_view kCancelRequested = "SELECT cancel_requested FROM document_jobs WHERE id = ?1";
constexpr std::string_view kJobStatus = "SELECT status FROM document_jobs WHERE id = ?1";
// Only a job that is still pending starts: another connection of the workspace may have taken it.
constexpr std::string_view kStartJob =
    "UPDATE document_jobs SET status = 'running', progress = 10, attempts = attempts + 1, "
    "updated_at = datetime('now') WHERE id = ?1 AND status = 'pending'";
constexpr std::string_view kStartVersion = "UPDATE document_versions SET extraction_state = 'running' WHERE id = ?1";
constexpr std::string_view kCancelJob =
    "UPDATE document_jobs SET status = 'cancelled', progress = 100, updated_at = datetime('now') WHERE id = ?1";
constexpr std::string_view kCancelVersion =
    "UPDATE document_versions SET extraction_state = 'cancelled', extraction_quality = 'unavailable' WHERE id = ?1";
constexpr std::string_view kLoadJob =
    "SELECT id, document_version_id, status, progress, cancel_requested, error FROM document_jobs WHERE id = ?1";
constexpr std::string_view kVersionIdentity =
    "SELECT dv.document_id, d.matter_id, dv.source_hash, dv.lifecycle_state "
    "FROM document_versions dv JOIN documents d ON d.id = dv.document_id WHERE dv.id = ?1";
// An index row has its span's id as rowid.
constexpr std::string_view kDeleteIndexRows =
    "DELETE FROM extraction_spans_fts WHERE rowid IN (SELECT id FROM extraction_spans WHERE document_version_id = ?1)";
constexpr std::string_view kDeleteSpans = "DELETE FROM extraction_spans WHERE document_version_id = ?1";
constexpr std::string_view kInsertSpan =
    "INSERT INTO extraction_spans (matter_id, document_id, document_version_id, ordinal, page, paragraph, "
    "source_hash, text, start_offset, end_offset) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";
constexpr std::string_view kInsertIndexRow =
    "INSERT INTO extraction_spans_fts (rowid, text, matter_tag, matter_id, document_id, document_version_id, page, "
    "paragraph, source_hash, span_id) VALUES (?8, ?1, ?9, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
constexpr std::string_view kWriteGeneration =
    "UPDATE document_versions SET extraction_state = ?2, extraction_quality = ?3, language = ?4, page_count = ?5, "
    "quality_report_json = ?6, needs_ocr = ?7, extraction_generation_id = ?8, extraction_version = ?9, "
    "extraction_completion_digest = ?10, extraction_revision = extraction_revision + 1 WHERE id = ?1";
constexpr std::string_view kReadRevision = "SELECT extraction_revision FROM document_versions WHERE id = ?1";
constexpr std::string_view kInsertAudit =
    "INSERT INTO audit_events (event_id, matter_id, actor_type, event_type, entity_type, entity_id, payload_json, "
    "event_version, revision) "
    "VALUES (?1, ?2, 'system', 'document.extractionCompleted', 'document-version', ?3, ?4, 1, ?5)";
constexpr std::string_view kWriteOutcome =
    "UPDATE document_versions SET extraction_state = ?2, extraction_quality = ?3, language = ?4, page_count = ?5, "
    "quality_report_json = ?6, needs_ocr = ?7 WHERE id = ?1";
constexpr std::string_view kDocumentOcrFlag = "UPDATE documents SET needs_ocr = ?2 WHERE current_version_id = ?1";
constexpr std::string_view kOpenReview =
    "INSERT INTO document_review_queue (document_version_id, reason, status) VALUES (?1, ?2, 'open') "
    "ON CONFLICT(document_version_id) DO UPDATE SET reason = excluded.reason, status = 'open', resolved_at = NULL";
constexpr std::string_view kRemoveReview = "DELETE FROM document_review_queue WHERE document_version_id = ?1";
constexpr std::string_view kFinishJob =
    "UPDATE document_jobs SET status = ?2, progress = 100, "
    "error = CASE WHEN ?2 = 'failed' THEN 'deterministic extraction failed' ELSE NULL END, "
    "updated_at = datetime('now') WHERE id = ?1";

struct Candidate {
  std::string job_id;
  std::string document_version_id;
  std::optional<std::string> custody_path;
  std::string extension;
  std::string lifecycle_state;
};

// A statement's single row read by the visitor; no row answers none.
template <class T, class Read, class... Values>
Result<std::optional<T>, std::string> one_row(db::Connection& connection, std::string_view sql, Read read,
                                              const Values&... values) {
  auto statement = connection.cached(sql);
  if (!statement) return fail(std::move(statement).error());
  if (auto bound = statement.value()->bind_all(values...); !bound) return fail(std::move(bound).error());
  auto row = statement.value()->step();
  if (!row) return fail(std::move(row).error());
  if (!row.value()) return std::optional<T>();
  return std::optional<T>(read(*statement.value()));
}

std::string text_or_empty(const db::Statement& row, int column) {
  return row.column_is_null(column) ? std::string() : row.column_text(column);
}

Result<std::optional<Candidate>, std::string> next_candidate(db::Connection& connection) {
  return one_row<Candidate>(connection, kCandidate, [](const db::Statement& row) {
    Candidate candidate{row.column_text(0), row.column_text(1), std::nullopt, text_or_empty(row, 3),
                        text_or_empty(row, 4)};
    if (!row.column_is_null(2)) candidate.custody_path = row.column_text(2);
    return candidate;
  });
}

Result<bool, std::string> cancel_requested(db::Connection& connection, const std::string& job_id) {
  auto flag = one_row<std::int64_t>(
      connection, kCancelRequested, [](const db::Statement& row) { return row.column_int64(0); }, job_id);
  if (!flag) return fail(std::move(flag).error());
  return flag.value().value_or(0) == 1;
}

// Ends the job as cancelled, its version 'cancelled'/'unavailable'; spans, generation and review entry stay.
Result<std::optional<DocumentJob>, std::string> cancel(db::Connection& connection, const Candidate& job) {
  if (auto done = db::changed_rows(connection, kCancelJob, job.job_id); !done) return fail(std::move(done).error());
  if (auto done = db::changed_rows(connection, kCancelVersion, job.document_version_id); !done) {
    return fail(std::move(done).error());
  }
  auto loaded = load_document_job(connection, job.job_id);
  if (!loaded) return fail(std::move(loaded).error());
  return std::optional<DocumentJob>(std::move(loaded).value());
}

void reach(const ExtractionJobOptions& options, ExtractionJobStep step) {
  if (options.after_step) options.after_step(step);
}

// Passes the extractor's page reports on at most every interval; the end is always reported.
class JobProgress {
 public:
  JobProgress(const ExtractionJobOptions& options, const Candidate& job) : options_(options), job_(job) {}

  void page(std::int64_t done, std::int64_t count) {
    last_count_ = count;
    if (!options_.progress) return;
    const auto now = std::chrono::steady_clock::now();
    if (reported_ && now - last_ < kProgressInterval) return;
    reported_ = true;
    last_ = now;
    options_.progress({job_.job_id, job_.document_version_id, done, count});
  }
  void finished(const std::optional<std::int64_t>& page_count) {
    if (!options_.progress) return;
    const std::int64_t count = page_count.value_or(last_count_);
    options_.progress({job_.job_id, job_.document_version_id, count, count});
  }

 private:
  const ExtractionJobOptions& options_;
  const Candidate& job_;
  std::int64_t last_count_ = 0;
  bool reported_ = false;
  std::chrono::steady_clock::time_point last_{};
};

struct ExtractedFile {
  ExtractionOutcome outcome;
  std::string source_sha256;  // of the bytes the child read; empty when it read none
};

// The version's custody file. Its stored path must name a place in the documents store reached beneath the
// workspace folder without a link on the way, or nothing is read at all; the file is opened there without
// following a link in its own name, and the child reads that descriptor (it opens nothing by name).
ExtractedFile extract_custody_file(const std::string& workspace_folder, const Candidate& job, JobProgress& progress,
                                   const ExtractionJobOptions& options) {
  const std::string stored = job.custody_path.value_or("");
  if (!extraction_reads_file(job.extension)) return {extract_document_text(stored, job.extension), {}};
  auto workspace = open_folder(workspace_folder);
  if (!workspace) return {failed_outcome(std::move(workspace).error()), {}};
  auto location = resolve_stored_path(workspace.value().get(), stored, CustodyStore::documents, MissingFolders::refuse);
  if (!location) return {failed_outcome(std::move(location).error()), {}};
  const UniqueFd file(::openat(location.value().folder.get(), location.value().name.c_str(),
                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) return {refused_open_outcome(job.extension, errno), {}};
  reach(options, ExtractionJobStep::opened);
  const ExtractionProgress pages = [&progress](std::int64_t done, std::int64_t count) { progress.page(done, count); };
  auto child = extract_in_child(file.get(), job.extension, pages, options.extractor);
  if (!child) return {extraction_failure(job.extension, std::move(child).error()), {}};
  return {std::move(child.value().answer.outcome), std::move(child.value().answer.source_sha256)};
}

// The hash as the version stores it, bare or with the "sha256:" prefix.
std::string_view bare_hash(std::string_view hash) {
  constexpr std::string_view prefix = "sha256:";
  if (hash.substr(0, prefix.size()) == prefix) hash.remove_prefix(prefix.size());
  return hash;
}

Result<std::string, std::string> quality_report_text(const ExtractionOutcome& outcome) {
  return compact_json_text(outcome.quality_report);
}

// Step 9: the outcome's spans and their full-text rows, one prepared statement each for all rows.
Status<std::string> store_spans(db::Connection& connection, const Candidate& job, const VersionIdentity& identity,
                                const ExtractionOutcome& outcome) {
  auto span = connection.cached(kInsertSpan);
  if (!span) return fail(std::move(span).error());
  auto index_row = connection.cached(kInsertIndexRow);
  if (!index_row) return fail(std::move(index_row).error());
  const std::string matter_tag = span_index_matter_tag(identity.matter_id);
  std::int64_t ordinal = 0;
  for (const ExtractedSpan& extracted : outcome.spans) {
    db::Statement& insert = *span.value();
    if (auto reset = insert.reset(); !reset) return reset;
    if (auto bound = insert.bind_all(identity.matter_id, identity.document_id, job.document_version_id, ordinal,
                                     extracted.page, extracted.paragraph, identity.source_hash, extracted.text,
                                     extracted.start_offset, extracted.end_offset);
        !bound) {
      return bound;
    }
    if (auto ran = insert.run(); !ran) return ran;
    const std::int64_t span_id = connection.last_insert_rowid();
    db::Statement& indexed = *index_row.value();
    if (auto reset = indexed.reset(); !reset) return reset;
    if (auto bound = indexed.bind_all(extracted.text, identity.matter_id, identity.document_id,
                                      job.document_version_id, extracted.page, extracted.paragraph,
                                      identity.source_hash, span_id, matter_tag);
        !bound) {
      return bound;
    }
    if (auto ran = indexed.run(); !ran) return ran;
    ++ordinal;
  }
  return ok_unit();
}

// Step 10 for a complete (or limited) outcome: the new generation, its revision and its audit event.
Status<std::string> write_generation(db::Connection& connection, const Candidate& job, const VersionIdentity& identity,
                                     const ExtractionOutcome& outcome, const std::string& report) {
  std::vector<CompletionSpan> spans;
  spans.reserve(outcome.spans.size());
  std::int64_t ordinal = 0;
  for (const ExtractedSpan& span : outcome.spans) {
    spans.push_back({ordinal++, span.page, span.paragraph, span.start_offset, span.end_offset, span.text});
  }
  auto digest = extraction_completion_digest(job.document_version_id, identity.source_hash, spans);
  if (!digest) return fail(std::move(digest).error());
  const std::string generation_id = random_hex_id("extraction-generation");
  if (auto written = db::changed_rows(connection, kWriteGeneration, job.document_version_id, outcome.state,
                                      outcome.quality, outcome.language, outcome.page_count, report,
                                      std::int64_t{outcome.needs_ocr ? 1 : 0}, generation_id, kExtractionVersion,
                                      digest.value());
      !written) {
    return fail(std::move(written).error());
  }
  auto revision = read_extraction_revision(connection, job.document_version_id);
  if (!revision) return fail(std::move(revision).error());
  Json payload = Json::object();
  payload["extractionCompletionDigest"] = digest.value();
  payload["extractionGenerationId"] = generation_id;
  payload["extractionRevision"] = revision.value();
  payload["extractionVersion"] = kExtractionVersion;
  auto payload_text = compact_json_text(payload);
  if (!payload_text) return fail(std::move(payload_text).error());
  if (auto inserted = db::changed_rows(connection, kInsertAudit, random_hex_id("audit"), identity.matter_id,
                                       job.document_version_id, payload_text.value(), revision.value());
      !inserted) {
    return fail(std::move(inserted).error());
  }
  return ok_unit();
}

// What the storing transaction found: the outcome stored, a version tombstoned since the claim, or a job
// that is no longer running (another runner's recovery reset it meanwhile).
enum class Stored { stored, tombstoned, superseded };

// Steps 7 to 13; the caller owns the transaction. Bytes read that are not the version's are stored as the
// kind's failure, never as its text.
Result<Stored, std::string> store_outcome(db::Connection& connection, const Candidate& job,
                                          const ExtractedFile& extracted) {
  auto job_status = one_row<std::string>(
      connection, kJobStatus, [](const db::Statement& row) { return row.column_text(0); }, job.job_id);
  if (!job_status) return fail(std::move(job_status).error());
  if (job_status.value().value_or("") != "running") return Stored::superseded;
  auto identity = load_version_identity(connection, job.document_version_id);
  if (!identity) return fail(std::move(identity).error());
  // Tombstoning removed the version's full-text rows; its text must not come back into the index.
  if (identity.value().lifecycle_state == "tombstoned") return Stored::tombstoned;
  const bool read_bytes = !extracted.source_sha256.empty() || !extracted.outcome.spans.empty() ||
                          extracted.outcome.state == "complete";
  const ExtractionOutcome mismatch =
      read_bytes && extracted.source_sha256 != bare_hash(identity.value().source_hash)
          ? extraction_failure(job.extension, kCustodyFileNotTheVersions)
          : ExtractionOutcome{};
  const ExtractionOutcome& outcome = mismatch.state.empty() ? extracted.outcome : mismatch;
  if (auto done = db::changed_rows(connection, kDeleteIndexRows, job.document_version_id); !done) {
    return fail(std::move(done).error());
  }
  if (auto done = db::changed_rows(connection, kDeleteSpans, job.document_version_id); !done) {
    return fail(std::move(done).error());
  }
  if (auto stored = store_spans(connection, job, identity.value(), outcome); !stored) {
    return fail(std::move(stored).error());
  }
  auto report = quality_report_text(outcome);
  if (!report) return fail(std::move(report).error());
  const std::int64_t needs_ocr = outcome.needs_ocr ? 1 : 0;
  if (outcome.state == "complete" || outcome.state == "limited") {
    if (auto written = write_generation(connection, job, identity.value(), outcome, report.value()); !written) {
      return fail(std::move(written).error());
    }
  } else if (auto written = db::changed_rows(connection, kWriteOutcome, job.document_version_id, outcome.state,
                                             outcome.quality, outcome.language, outcome.page_count, report.value(),
                                             needs_ocr);
             !written) {
    return fail(std::move(written).error());
  }
  if (auto done = db::changed_rows(connection, kDocumentOcrFlag, job.document_version_id, needs_ocr); !done) {
    return fail(std::move(done).error());
  }
  auto review = outcome.review_reason
                    ? db::changed_rows(connection, kOpenReview, job.document_version_id, *outcome.review_reason)
                    : db::changed_rows(connection, kRemoveReview, job.document_version_id);
  if (!review) return fail(std::move(review).error());
  const char* status = outcome.state == "failed" ? "failed" : "completed";
  if (auto done = db::changed_rows(connection, kFinishJob, job.job_id, status); !done) {
    return fail(std::move(done).error());
  }
  return Stored::stored;
}

}  // namespace

Json document_job_json(const DocumentJob& job) {
  Json json = Json::object();
  json["id"] = job.id;
  json["documentVersionId"] = job.document_version_id;
  json["status"] = job.status;
  json["progress"] = job.progress;
  json["cancelRequested"] = job.cancel_requested;
  json["error"] = job.error ? Json(*job.error) : Json(nullptr);
  return json;
}

Json document_job_progress_json(const DocumentJobProgress& progress) {
  Json json = Json::object();
  json["jobId"] = progress.job_id;
  json["documentVersionId"] = progress.document_version_id;
  json["pagesDone"] = progress.pages_done;
  json["pageCount"] = progress.page_count;
  return json;
}

Result<DocumentJob, std::string> load_document_job(db::Connection& connection, const std::string& job_id) {
  auto job = one_row<DocumentJob>(
      connection, kLoadJob,
      [](const db::Statement& row) {
        DocumentJob loaded{row.column_text(0), row.column_text(1), row.column_text(2), row.column_int64(3),
                           row.column_int64(4) != 0, std::nullopt};
        if (!row.column_is_null(5)) loaded.error = row.column_text(5);
        return loaded;
      },
      job_id);
  if (!job || !job.value()) return fail(std::string(kDocumentJobNotFound));
  return std::move(*job.value());
}

Result<VersionIdentity, std::string> load_version_identity(db::Connection& connection,
                                                           const std::string& document_version_id) {
  auto identity = one_row<VersionIdentity>(
      connection, kVersionIdentity,
      [](const db::Statement& row) {
        return VersionIdentity{row.column_text(0), row.column_text(1), text_or_empty(row, 2), row.column_text(3)};
      },
      document_version_id);
  if (!identity) return fail(std::move(identity).error());
  if (!identity.value()) return fail(std::string(db::kNoRowsText));
  return std::move(*identity.value());
}

Result<std::int64_t, std::string> read_extraction_revision(db::Connection& connection,
                                                           const std::string& document_version_id) {
  auto revision = one_row<std::int64_t>(
      connection, kReadRevision, [](const db::Statement& row) { return row.column_int64(0); }, document_version_id);
  if (!revision) return fail(std::move(revision).error());
  if (!revision.value()) return fail(std::string(db::kNoRowsText));
  return *revision.value();
}

namespace {

// What the claim found: a job to extract, or the run's answer already (none pending, or ended unread).
struct Claim {
  std::optional<Candidate> job;
  std::optional<DocumentJob> answer;
};

// Steps 1 to 3.
Result<Claim, std::string> claim_next_job(db::Connection& connection, const ExtractionJobOptions& options) {
  Candidate job;
  for (;;) {
    auto candidate = next_candidate(connection);
    if (!candidate) return fail(std::move(candidate).error());
    if (!candidate.value()) return Claim{};
    job = std::move(*candidate.value());
    // A removed version is never read: its job ends unread, as a cancelled one does.
    if (job.lifecycle_state == "tombstoned") {
      auto cancelled = cancel(connection, job);
      if (!cancelled) return fail(std::move(cancelled).error());
      return Claim{std::nullopt, std::move(cancelled).value()};
    }
    auto requested = cancel_requested(connection, job.job_id);
    if (!requested) return fail(std::move(requested).error());
    if (requested.value()) {
      auto cancelled = cancel(connection, job);
      if (!cancelled) return fail(std::move(cancelled).error());
      return Claim{std::nullopt, std::move(cancelled).value()};
    }
    auto started = db::changed_rows(connection, kStartJob, job.job_id);
    if (!started) return fail(std::move(started).error());
    if (started.value() == 1) break;
    // Another connection took the job between the two statements: the next candidate, if any.
  }
  if (auto done = db::changed_rows(connection, kStartVersion, job.document_version_id); !done) {
    return fail(std::move(done).error());
  }
  reach(options, ExtractionJobStep::started);
  return Claim{std::move(job), std::nullopt};
}

// The extraction of a claimed job, with no database work.
ExtractedFile extract_claimed(const std::string& workspace_folder, const Candidate& job,
                              const ExtractionJobOptions& options) {
  JobProgress progress(options, job);
  ExtractedFile extracted = extract_custody_file(workspace_folder, job, progress, options);
  progress.finished(extracted.outcome.page_count);
  reach(options, ExtractionJobStep::extracted);
  return extracted;
}

// Steps 5 to the end.
Result<std::optional<DocumentJob>, std::string> store_extracted(db::Connection& connection, const Candidate& job,
                                                                const ExtractedFile& extracted) {
  auto requested = cancel_requested(connection, job.job_id);
  if (!requested) return fail(std::move(requested).error());
  if (requested.value()) return cancel(connection, job);

  // IMMEDIATE: the write lock is taken before the first read, so a writer of another connection in between
  // makes this wait (busy time-out) instead of failing the lock upgrade of a read snapshot.
  auto transaction = db::Transaction::begin(connection, db::Transaction::Mode::Immediate);
  if (!transaction) return fail(std::move(transaction).error());
  auto stored = store_outcome(connection, job, extracted);
  if (!stored) {
    (void)transaction.value().rollback();
    return fail(std::move(stored).error());
  }
  if (stored.value() != Stored::stored) {
    (void)transaction.value().rollback();
    if (stored.value() == Stored::tombstoned) return cancel(connection, job);
  } else if (auto committed = transaction.value().commit(); !committed) {
    (void)transaction.value().rollback();
    return fail(std::move(committed).error());
  }
  auto loaded = load_document_job(connection, job.job_id);
  if (!loaded) return fail(std::move(loaded).error());
  return std::optional<DocumentJob>(std::move(loaded).value());
}

// One job at a time per workspace folder, whichever connection of it runs the job.
std::unique_lock<std::mutex> workspace_job_lock(const std::string& workspace_folder) {
  static std::mutex guard;
  static std::map<std::string, std::unique_ptr<std::mutex>> locks;
  std::mutex* lock = nullptr;
  {
    std::lock_guard<std::mutex> held(guard);
    auto& slot = locks[workspace_folder];
    if (!slot) slot = std::make_unique<std::mutex>();
    lock = slot.get();
  }
  return std::unique_lock<std::mutex>(*lock);
}

}  // namespace

Result<std::optional<DocumentJob>, std::string> run_extraction_job(const std::string& workspace_folder,
                                                                   db::Connection& connection,
                                                                   const ExtractionJobOptions& options) {
  const auto job_lock = workspace_job_lock(workspace_folder);
  auto claim = claim_next_job(connection, options);
  if (!claim) return fail(std::move(claim).error());
  if (!claim.value().job) return std::move(claim.value().answer);
  const Candidate& job = *claim.value().job;
  return store_extracted(connection, job, extract_claimed(workspace_folder, job, options));
}

Result<std::optional<DocumentJob>, std::string> run_extraction_job(const std::string& workspace_folder,
                                                                   WorkspaceConnection& connection,
                                                                   const ExtractionJobOptions& options) {
  const auto job_lock = workspace_job_lock(workspace_folder);
  Claim claim;
  {
    auto lock = connection.lock();
    if (!lock) return fail("Database lock error: " + lock.error());
    auto claimed = claim_next_job(lock.value().connection(), options);
    if (!claimed) return fail(std::move(claimed).error());
    claim = std::move(claimed).value();
  }
  if (!claim.job) return std::move(claim.answer);
  const Candidate& job = *claim.job;
  const ExtractedFile extracted = extract_claimed(workspace_folder, job, options);
  auto lock = connection.lock();
  if (!lock) return fail("Database lock error: " + lock.error());
  return store_extracted(lock.value().connection(), job, extracted);
}

}  // namespace tessaron
