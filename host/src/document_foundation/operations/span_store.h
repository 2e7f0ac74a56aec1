// A document's text written in bounded batches. The extraction job hands its spans over as the child's
// answer is read; a batch of them (sized to take about 20 ms under the lock: a few thousand short paragraphs,
// or a megabyte of text) goes in as one transaction of its own, on the connection held for that batch alone,
// so that every other command of the window waits at most one batch. A batch is two statements: the spans
// by one INSERT ... SELECT from the batch where it stands in memory (operations/span_batch_rows.h: no copy of
// the rows into a table first, the text read in place), then their full-text rows by one INSERT ... SELECT of
// the span rows just written, so that the span table's trigger and constraints and the index's pending terms
// cost one statement journal and one flush per batch, not per row.
//
// Nothing of it is visible before the job's final step: the version's staging mark (extraction_span_stagings,
// set at the claim) keeps all its spans out of search and preview until that step takes it away, in the
// transaction that completes the job. Every batch first checks, in its own transaction, that the claim is
// still the job's (running, the same attempt, not cancelled, the version not tombstoned); a claim that is
// gone writes nothing more. A run that is killed leaves its batches hidden behind the mark; the job's next
// run clears them before it writes, and marks whose job ended otherwise are cleared by the next run of the
// queue.
//
// Every few batches, and after its last, the store has the span index's new segments merged
// (operations/span_index_merge.h) in steps on the connection given for them, never inside a batch: on the window's workspace connection that is
// its upkeep connection: the window's reads never wait for a step, its writes at most one.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/extraction_completion.h"
#include "common/result.h"
#include "db/sqlite.h"
#include "document_foundation/extraction.h"

namespace tessaron {

// The connection for one piece of work: the runner's way of holding it (the workspace connection's lock,
// taken for that piece alone, or a connection its caller holds already).
using ConnectionTurn =
    std::function<Status<std::string>(const std::function<Status<std::string>(db::Connection&)>&)>;

// A batch ends at whichever comes first: its rows or its text. The first batch has `rows` rows; each next
// one is sized from the time the last took under the lock, so that it takes about `hold` (a few thousand
// short paragraphs on an idle machine, fewer on a loaded one), never more than `most_rows` nor fewer than
// `rows`, and at most twice the last (a hold of zero keeps every batch at `rows`). Clearing a version's rows
// goes by `rows`.
struct SpanBatchLimits {
  std::size_t rows = 500;
  std::size_t most_rows = 4000;
  std::size_t text_bytes = 1024 * 1024;
  std::chrono::microseconds hold{20000};
  // The pages each step of the index's merge writes (a step takes about as long as a batch); zero leaves
  // the index's segments unmerged.
  int merge_pages = 200;
  // The batches between two merges of the index (and the store's last batch is followed by one): each batch
  // adds a segment, and the index merges a level's segments all at once when it is asked, so it merges that
  // many new segments in one go, below the 16 at which the engine would merge inside a batch. Merged every
  // fourth batch instead, a document of 16 batches had its whole index merged a second time at its 16th.
  int merge_batches = 8;
};

// Whose text is written: the version, its document, matter and source hash, and the claim that writes it
// (the job and the attempt that started it).
struct SpanStaging {
  std::string document_version_id;
  std::string document_id;
  std::string matter_id;
  std::string source_hash;
  std::string job_id;
  std::int64_t attempt = 0;
};

// Sets the version's mark to this claim (on the connection the caller holds, at the claim).
Status<std::string> mark_staged(db::Connection& connection, const SpanStaging& staging);
// Takes this claim's mark away; false when the version's mark is not (or no longer) this claim's.
Result<bool, std::string> unmark_staged(db::Connection& connection, const SpanStaging& staging);

class SpanStore {
 public:
  // after_batch is told after each batch has been committed, with the connection given back (and the index
  // merged when its turn came). The index's merge steps run on merge_turn, none without it.
  SpanStore(ConnectionTurn turn, SpanStaging staging, SpanBatchLimits limits = {},
            std::function<void()> after_batch = {}, ConnectionTurn merge_turn = {});

  // Removes every span of the version, and its full-text row, batch by batch while the mark is this
  // claim's: the rows of a run that was killed or overtaken before a run writes, or this run's own when its
  // text is not kept. Stops (stopped()) when the mark is another's.
  Status<std::string> clear();
  // The next span in reading order; a full batch is written.
  Status<std::string> add(ExtractedSpan&& span);
  // Writes the spans not written yet, and merges the index's segments that the store's batches left.
  Status<std::string> flush();

  // True once a batch found the claim gone: from then on nothing is written.
  bool stopped() const { return stopped_; }
  // Spans written so far.
  std::int64_t stored() const { return stored_; }
  // The completion digest of every span added, in order (once).
  Result<std::string, std::string> digest() { return digest_.finish(); }
  const SpanStaging& staging() const { return staging_; }

 private:
  Status<std::string> write_batch(db::Connection& connection);
  // The batch kept so far written, under the lock; then the index merged when its turn has come.
  Status<std::string> write_kept();
  // After a committed batch: one more batch whose segment is unmerged, and every merge_batches-th time the
  // merge itself.
  void after_committed();
  // The next batch's rows after one of `rows` rows took `took` under the lock.
  void size_next_batch(std::size_t rows, std::chrono::steady_clock::duration took);
  Result<bool, std::string> clear_batch(db::Connection& connection);
  // After a committed batch: the index's merge steps until none finds more to merge. A step that fails is
  // left for the next batch's (the index stays as the step found it).
  void merge_index();

  ConnectionTurn turn_;
  SpanStaging staging_;
  SpanBatchLimits limits_;
  std::function<void()> after_batch_;
  ConnectionTurn merge_turn_;
  std::string matter_tag_;
  ExtractionCompletionDigest digest_;
  std::vector<ExtractedSpan> batch_;
  std::size_t batch_rows_ = 0;  // the rows that end the present batch
  std::size_t batch_bytes_ = 0;
  std::int64_t next_ordinal_ = 0;  // of the next span added
  std::int64_t stored_ = 0;
  int unmerged_batches_ = 0;  // committed since the index's last merge
  bool stopped_ = false;
};

// Clears the spans behind every mark whose job has ended (cancelled, failed, or gone), batch by batch, and
// then the mark.
Status<std::string> clear_abandoned_stagings(const ConnectionTurn& turn, const SpanBatchLimits& limits = {});

}  // namespace tessaron
