#include "document_foundation/operations/extraction_jobs.h"

#include <fcntl.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "common/compact_json.h"
#include "common/os_random.h"
#include "document_foundation/extraction.h"
#include "document_foundation/operations/span_store.h"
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
constexpr std::string_view kJobClaim = "SELECT status, attempts FROM document_jobs WHERE id = ?1";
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

constexpr const char* kStoreStopped = "The job's claim ended while its text was stored";

struct Candidate {
  std::string job_id;
  std::string document_version_id;
  std::optional<std::string> custody_path;
  std::string extension;
  std::string lifecycle_state;
};

struct JobClaim {
  std::string status;
  std::int64_t attempt = 0;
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
  ExtractionOutcome outcome;       // its spans are in the store, not here
  std::string source_sha256;       // of the bytes the child read; empty when it read none
  std::optional<std::string> store_failure;  // the database's, when a batch could not be written
};

// The version's custody file. Its stored path must name a place in the documents store reached beneath the
// workspace folder without a link on the way, or nothing is read at all; the file is opened there without
// following a link in its own name, and the child reads that descriptor (it opens nothing by name).
ExtractedFile extract_custody_file(const std::string& workspace_folder, const Candidate& job, JobProgress& progress,
                                   const ExtractionJobOptions& options, SpanStore& store) {
  const std::string stored = job.custody_path.value_or("");
  if (!extraction_reads_file(job.extension)) return {unread_outcome(job.extension), {}, {}};
  auto workspace = open_folder(workspace_folder);
  if (!workspace) return {failed_outcome(std::move(workspace).error()), {}, {}};
  auto location = resolve_stored_path(workspace.value().get(), stored, CustodyStore::documents, MissingFolders::refuse);
  if (!location) return {failed_outcome(std::move(location).error()), {}, {}};
  const UniqueFd file(::openat(location.value().folder.get(), location.value().name.c_str(),
                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) return {refused_open_outcome(job.extension, errno), {}, {}};
  reach(options, ExtractionJobStep::opened);
  const ExtractionProgress pages = [&progress](std::int64_t done, std::int64_t count) { progress.page(done, count); };
  std::optional<std::string> store_failure;
  const ExtractionSpanSink spans = [&store, &store_failure](ExtractedSpan&& span) -> Status<std::string> {
    if (auto added = store.add(std::move(span)); !added) {
      store_failure = added.error();
      return added;
    }
    if (store.stopped()) return fail(std::string(kStoreStopped));
    return ok_unit();
  };
  auto child = extract_in_child(file.get(), job.extension, pages, options.extractor, spans);
  if (!child) return {extraction_failure(job.extension, std::move(child).error()), {}, std::move(store_failure)};
  return {std::move(child.value().answer.outcome), std::move(child.value().answer.source_sha256), {}};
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

// Step 10 for a complete (or limited) outcome: the new generation, its revision and its audit event.
Status<std::string> write_generation(db::Connection& connection, const Candidate& job, const VersionIdentity& identity,
                                     const ExtractionOutcome& outcome, const std::string& report,
                                     const std::string& digest) {
  const std::string generation_id = random_hex_id("extraction-generation");
  if (auto written = db::changed_rows(connection, kWriteGeneration, job.document_version_id, outcome.state,
                                      outcome.quality, outcome.language, outcome.page_count, report,
                                      std::int64_t{outcome.needs_ocr ? 1 : 0}, generation_id, kExtractionVersion,
                                      digest);
      !written) {
    return fail(std::move(written).error());
  }
  auto revision = read_extraction_revision(connection, job.document_version_id);
  if (!revision) return fail(std::move(revision).error());
  Json payload = Json::object();
  payload["extractionCompletionDigest"] = digest;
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

// What the final transaction found: the outcome stored, a version tombstoned since the claim, or a claim
// that is no longer the job's (another runner's recovery reset it meanwhile, and perhaps claimed it again).
enum class Stored { stored, tombstoned, superseded };

// The outcome the job ends with: the extractor's, unless the bytes the child read are not the version's,
// which end as the kind's failure, never as its text. (Spans come only with a complete outcome; those of an
// answer cut short are not its text.)
ExtractionOutcome final_outcome(const Candidate& job, const SpanStaging& staging, const ExtractedFile& extracted) {
  const bool read_bytes = !extracted.source_sha256.empty() || extracted.outcome.state == "complete";
  if (read_bytes && extracted.source_sha256 != bare_hash(staging.source_hash)) {
    return extraction_failure(job.extension, kCustodyFileNotTheVersions);
  }
  return extracted.outcome;
}

bool keeps_text(const ExtractionOutcome& outcome) { return outcome.state == "complete" || outcome.state == "limited"; }

// Steps 7 to 13, the stored spans made the version's text by taking its staging mark away; the caller owns
// the transaction.
Result<Stored, std::string> store_outcome(db::Connection& connection, const Candidate& job,
                                          const SpanStaging& staging, const ExtractionOutcome& outcome,
                                          const std::string& digest) {
  auto claim = one_row<JobClaim>(
      connection, kJobClaim,
      [](const db::Statement& row) { return JobClaim{row.column_text(0), row.column_int64(1)}; }, job.job_id);
  if (!claim) return fail(std::move(claim).error());
  if (!claim.value() || claim.value()->status != "running" || claim.value()->attempt != staging.attempt) {
    return Stored::superseded;
  }
  auto identity = load_version_identity(connection, job.document_version_id);
  if (!identity) return fail(std::move(identity).error());
  // Tombstoning removed the version's full-text rows; its text must not come back into the index.
  if (identity.value().lifecycle_state == "tombstoned") return Stored::tombstoned;
  auto unmarked = unmark_staged(connection, staging);
  if (!unmarked) return fail(std::move(unmarked).error());
  if (!unmarked.value()) return Stored::superseded;
  auto report = quality_report_text(outcome);
  if (!report) return fail(std::move(report).error());
  const std::int64_t needs_ocr = outcome.needs_ocr ? 1 : 0;
  if (keeps_text(outcome)) {
    if (auto written = write_generation(connection, job, identity.value(), outcome, report.value(), digest);
        !written) {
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

// What the claim found: a job to extract and its staging, or the run's answer already (none pending, or
// ended unread).
struct Claim {
  std::optional<Candidate> job;
  SpanStaging staging;
  std::optional<DocumentJob> answer;
};

// Steps 1 to 3, and the version's staging mark set to this claim.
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
      return Claim{std::nullopt, {}, std::move(cancelled).value()};
    }
    auto requested = cancel_requested(connection, job.job_id);
    if (!requested) return fail(std::move(requested).error());
    if (requested.value()) {
      auto cancelled = cancel(connection, job);
      if (!cancelled) return fail(std::move(cancelled).error());
      return Claim{std::nullopt, {}, std::move(cancelled).value()};
    }
    auto started = db::changed_rows(connection, kStartJob, job.job_id);
    if (!started) return fail(std::move(started).error());
    if (started.value() == 1) break;
    // Another connection took the job between the two statements: the next candidate, if any.
  }
  if (auto done = db::changed_rows(connection, kStartVersion, job.document_version_id); !done) {
    return fail(std::move(done).error());
  }
  auto identity = load_version_identity(connection, job.document_version_id);
  if (!identity) return fail(std::move(identity).error());
  auto claim = one_row<JobClaim>(
      connection, kJobClaim,
      [](const db::Statement& row) { return JobClaim{row.column_text(0), row.column_int64(1)}; }, job.job_id);
  if (!claim) return fail(std::move(claim).error());
  if (!claim.value()) return fail(std::string(kDocumentJobNotFound));
  SpanStaging staging{job.document_version_id, identity.value().document_id, identity.value().matter_id,
                      identity.value().source_hash, job.job_id, claim.value()->attempt};
  if (auto marked = mark_staged(connection, staging); !marked) return fail(std::move(marked).error());
  reach(options, ExtractionJobStep::started);
  return Claim{std::move(job), std::move(staging), std::nullopt};
}

// The extraction of a claimed job, its spans handed to the store as they are read; no other database work.
ExtractedFile extract_claimed(const std::string& workspace_folder, const Candidate& job,
                              const ExtractionJobOptions& options, SpanStore& store) {
  JobProgress progress(options, job);
  ExtractedFile extracted = extract_custody_file(workspace_folder, job, progress, options, store);
  // A kind read in this process answers its spans in the outcome.
  for (ExtractedSpan& span : extracted.outcome.spans) {
    if (extracted.store_failure || store.stopped()) break;
    if (auto added = store.add(std::move(span)); !added) extracted.store_failure = added.error();
  }
  extracted.outcome.spans.clear();
  if (!extracted.store_failure) {
    if (auto flushed = store.flush(); !flushed) extracted.store_failure = flushed.error();
  }
  progress.finished(extracted.outcome.page_count);
  reach(options, ExtractionJobStep::extracted);
  return extracted;
}

// Steps 5 to the end, in one turn of the connection.
Result<std::optional<DocumentJob>, std::string> finish_job(db::Connection& connection, const Candidate& job,
                                                           const SpanStaging& staging,
                                                           const ExtractionOutcome& outcome,
                                                           const std::string& digest, bool& ended_unstored) {
  auto requested = cancel_requested(connection, job.job_id);
  if (!requested) return fail(std::move(requested).error());
  if (requested.value()) {
    ended_unstored = true;
    return cancel(connection, job);
  }

  // IMMEDIATE: the write lock is taken before the first read, so a writer of another connection in between
  // makes this wait (busy time-out) instead of failing the lock upgrade of a read snapshot.
  auto transaction = db::Transaction::begin(connection, db::Transaction::Mode::Immediate);
  if (!transaction) return fail(std::move(transaction).error());
  auto stored = store_outcome(connection, job, staging, outcome, digest);
  if (!stored) {
    (void)transaction.value().rollback();
    return fail(std::move(stored).error());
  }
  if (stored.value() != Stored::stored) {
    (void)transaction.value().rollback();
    if (stored.value() == Stored::tombstoned) {
      ended_unstored = true;
      return cancel(connection, job);
    }
  } else if (auto committed = transaction.value().commit(); !committed) {
    (void)transaction.value().rollback();
    return fail(std::move(committed).error());
  }
  auto loaded = load_document_job(connection, job.job_id);
  if (!loaded) return fail(std::move(loaded).error());
  return std::optional<DocumentJob>(std::move(loaded).value());
}

// Takes the claim's own rows and mark away when its text is not kept (best effort: rows left behind stay
// hidden behind the mark, and the job's next run or the queue's next clearing removes them). A mark that is
// another claim's is neither cleared nor taken away.
void discard_staged(SpanStore& store, const ConnectionTurn& turn) {
  if (!store.clear()) return;
  (void)turn([&](db::Connection& connection) -> Status<std::string> {
    auto removed = unmark_staged(connection, store.staging());
    if (!removed) return fail(std::move(removed).error());
    return ok_unit();
  });
}

// Everything after the claim: the rows of an earlier run cleared, the extraction with its spans stored batch
// by batch (the span index merged on merge_turn after each), the final step.
Result<std::optional<DocumentJob>, std::string> run_claimed(const std::string& workspace_folder,
                                                            const ConnectionTurn& turn,
                                                            const ConnectionTurn& merge_turn, const Candidate& job,
                                                            const SpanStaging& staging,
                                                            const ExtractionJobOptions& options) {
  SpanStore store(turn, staging, options.batches, [&options] { reach(options, ExtractionJobStep::stored_batch); },
                  merge_turn);
  if (auto cleared = store.clear(); !cleared) return fail(std::move(cleared).error());
  ExtractedFile extracted = extract_claimed(workspace_folder, job, options, store);
  if (extracted.store_failure) {
    discard_staged(store, turn);
    return fail(std::move(*extracted.store_failure));
  }
  const ExtractionOutcome outcome = final_outcome(job, staging, extracted);
  std::string digest;
  if (keeps_text(outcome) && !store.stopped()) {
    auto taken = store.digest();
    if (!taken) return fail(std::move(taken).error());
    digest = std::move(taken).value();
  } else if (auto cleared = store.clear(); !cleared) {
    return fail(std::move(cleared).error());
  }
  Result<std::optional<DocumentJob>, std::string> answer = std::optional<DocumentJob>();
  bool ended_unstored = false;
  auto turned = turn([&](db::Connection& connection) -> Status<std::string> {
    answer = finish_job(connection, job, staging, outcome, digest, ended_unstored);
    return ok_unit();
  });
  if (!turned) return fail(std::move(turned).error());
  if (!answer || ended_unstored) discard_staged(store, turn);
  return answer;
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
  const ConnectionTurn turn = [&connection](const std::function<Status<std::string>(db::Connection&)>& work) {
    return work(connection);
  };
  if (auto cleared = clear_abandoned_stagings(turn, options.batches); !cleared) return fail(std::move(cleared).error());
  auto claim = claim_next_job(connection, options);
  if (!claim) return fail(std::move(claim).error());
  if (!claim.value().job) return std::move(claim.value().answer);
  return run_claimed(workspace_folder, turn, turn, *claim.value().job, claim.value().staging, options);
}

Result<std::optional<DocumentJob>, std::string> run_extraction_job(const std::string& workspace_folder,
                                                                   WorkspaceConnection& connection,
                                                                   const ExtractionJobOptions& options) {
  const auto job_lock = workspace_job_lock(workspace_folder);
  const ConnectionTurn turn = [&connection](const std::function<Status<std::string>(db::Connection&)>& work)
      -> Status<std::string> {
    auto lock = connection.lock();
    if (!lock) return fail("Database lock error: " + lock.error());
    return work(lock.value().connection());
  };
  if (auto cleared = clear_abandoned_stagings(turn, options.batches); !cleared) return fail(std::move(cleared).error());
  Claim claim;
  auto claimed = turn([&](db::Connection& locked) -> Status<std::string> {
    auto taken = claim_next_job(locked, options);
    if (!taken) return fail(std::move(taken).error());
    claim = std::move(taken).value();
    return ok_unit();
  });
  if (!claimed) return fail(std::move(claimed).error());
  if (!claim.job) return std::move(claim.answer);
  // The index's merges on the upkeep connection, which the window's commands do not wait for.
  const ConnectionTurn upkeep = [&connection](const std::function<Status<std::string>(db::Connection&)>& work) {
    return connection.upkeep(work);
  };
  return run_claimed(workspace_folder, turn, upkeep, *claim.job, claim.staging, options);
}

}  // namespace tessaron
