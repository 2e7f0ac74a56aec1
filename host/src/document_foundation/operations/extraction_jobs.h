// The extraction job queue and its runner. Every version that enters custody has one queued extract job;
// run_extraction_job takes the oldest pending one, has its custody file turned into spans by the
// deterministic extractor in a child process (document_foundation/extraction_child.h), and stores the spans
// and their full-text rows batch by batch as the child's answer is read (operations/span_store.h), each
// batch in a transaction of its own, hidden behind the version's staging mark; after each batch the span
// index's segments are merged in short steps (on a workspace connection: on its upkeep connection, so that
// the window's reads never wait for a step and its writes wait at most one). The final step, one
// transaction, writes the version's extraction columns and generation, the document's OCR flag, the review
// entry, an audit event and the job's final status and takes the mark away, so that the text becomes
// visible whole or not at all; unless the bytes the child read are not the version's (their SHA-256 differs
// from its source hash), whose spans are cleared instead. On a workspace connection its lock is taken for
// the claim, for each batch and for the final step, never while the child reads and parses, so that every
// other command of the window waits at most one batch. One job at a time runs per workspace (a job lock of
// its own).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/json.h"
#include "common/result.h"
#include "db/sqlite.h"
#include "document_foundation/extraction_child.h"
#include "document_foundation/operations/span_store.h"

namespace tessaron {

struct WorkspaceConnection;

// A document_jobs row as the commands answer it.
struct DocumentJob {
  std::string id;
  std::string document_version_id;
  std::string status;  // pending, running, completed, failed or cancelled
  std::int64_t progress = 0;
  bool cancel_requested = false;
  std::optional<std::string> error;
};

inline constexpr const char* kDocumentJobNotFound = "Document job was not found";
inline constexpr const char* kExtractionVersion = "native-v1";
inline constexpr const char* kDocumentJobProgressEvent = "document-job-progress";
inline constexpr const char* kCustodyFileNotTheVersions = "The custody file does not match the version's source hash";

// {id, documentVersionId, status, progress, cancelRequested, error}, in this order.
Json document_job_json(const DocumentJob& job);

// The job with that id; any failure of the read, a missing row included, is kDocumentJobNotFound.
Result<DocumentJob, std::string> load_document_job(db::Connection& connection, const std::string& job_id);

struct VersionIdentity {
  std::string document_id;
  std::string matter_id;
  std::string source_hash;
  std::string lifecycle_state;
};

// The version's document, its document's matter, its source hash and its lifecycle state; a missing row
// or any other failure is the database's text.
Result<VersionIdentity, std::string> load_version_identity(db::Connection& connection,
                                                           const std::string& document_version_id);

Result<std::int64_t, std::string> read_extraction_revision(db::Connection& connection,
                                                           const std::string& document_version_id);

// What a job's listener hears: after each PDF page (at most every 100 ms) and once when the extraction
// has ended (pagesDone equal to pageCount).
struct DocumentJobProgress {
  std::string job_id;
  std::string document_version_id;
  std::int64_t pages_done = 0;
  std::int64_t page_count = 0;
};
// {jobId, documentVersionId, pagesDone, pageCount}, the payload of the progress event.
Json document_job_progress_json(const DocumentJobProgress& progress);

// The points after which a test may act (another connection cancelling, a version removed meanwhile).
enum class ExtractionJobStep {
  started,        // the job reads 'running'; nothing read yet
  opened,         // the custody file is open; the child comes next (on a workspace connection: unlocked)
  stored_batch,   // a batch of spans (or of an earlier run's rows cleared) is committed; the connection is free
  extracted,      // the outcome is in hand, every span stored; the second cancellation check comes next
};

struct ExtractionJobOptions {
  std::function<void(const DocumentJobProgress&)> progress;
  std::function<void(ExtractionJobStep)> after_step;  // tests only
  ExtractorLaunch extractor;  // the child, its deadline and its output cap
  SpanBatchLimits batches;    // the size of a batch of spans
};

// The blocking body of run_next_document_job on the locked connection of the canonical workspace folder:
// the job it finished, failed or cancelled, none when no job is pending, or a failure text (the job and its
// version then stay as the failure left them: 'running' once started, until the recovery resets them; the
// spans it stored stay hidden until its next run clears them). Before the claim, the rows of staging marks
// whose job has ended are cleared.
Result<std::optional<DocumentJob>, std::string> run_extraction_job(const std::string& workspace_folder,
                                                                   db::Connection& connection,
                                                                   const ExtractionJobOptions& options = {});

// The same on the workspace connection, whose lock is taken for the claim, for each batch of spans and
// for the final step (the second cancellation check, the version still there and not tombstoned, the job
// still running in the same attempt), never while the child reads and parses nor while the index merges; a broken lock fails with
// "Database lock error: " and its cause. A job that another runner reset meanwhile is answered as it stands,
// its outcome dropped.
Result<std::optional<DocumentJob>, std::string> run_extraction_job(const std::string& workspace_folder,
                                                                   WorkspaceConnection& connection,
                                                                   const ExtractionJobOptions& options = {});

}  // namespace tessaron
