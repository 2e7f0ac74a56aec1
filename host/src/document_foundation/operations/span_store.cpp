/*
 * Stores the spans of a document version in batches, each with its full-text rows in one
 * transaction and one turn on the connection. The version's staging row names the job and attempt
 * that may write; each batch checks it inside its own transaction, and a store that has lost it
 * stops without an error. Spans pass from add into a kept batch, which write_kept stores once it
 * is full and flush stores at the end. Committed batches are counted so that the index is merged
 * now and then. Clearing removes a version's rows by the same steps, also for stagings whose job
 * has ended.
 */
#include "document_foundation/operations/span_store.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "common/span_index_match.h"
#include "document_foundation/operations/span_batch_rows.h"
#include "document_foundation/operations/span_index_merge.h"

namespace tessaron {

namespace {

// ---- Statements (fixed text; values bound) ----

constexpr std::string_view kMark =
    "INSERT INTO extraction_span_stagings (document_version_id, job_id, attempt) VALUES (?1, ?2, ?3) "
    "ON CONFLICT(document_version_id) DO UPDATE SET job_id = excluded.job_id, attempt = excluded.attempt, "
    "created_at = datetime('now')";
// Job and attempt must match too: a staging of attempt 1 cannot remove the mark that attempt 2 of
// the same job has taken over.
constexpr std::string_view kUnmark =
    "DELETE FROM extraction_span_stagings WHERE document_version_id = ?1 AND job_id = ?2 AND attempt = ?3";
// Asks for less than kClaimHeld because clearing must also work for a job that no longer runs.
constexpr std::string_view kMarkHeld =
    "SELECT count(*) FROM extraction_span_stagings WHERE document_version_id = ?1 AND job_id = ?2 AND attempt = ?3";
// The claim is still the job's: its mark, the job running in the same attempt, no cancellation asked for,
// the version not removed.
constexpr std::string_view kClaimHeld =
    "SELECT count(*) FROM extraction_span_stagings st "
    "JOIN document_jobs j ON j.id = st.job_id AND j.document_version_id = st.document_version_id "
    "JOIN document_versions dv ON dv.id = st.document_version_id "
    "WHERE st.document_version_id = ?1 AND st.job_id = ?2 AND st.attempt = ?3 AND j.status = 'running' "
    "AND j.attempts = ?3 AND j.cancel_requested = 0 AND dv.lifecycle_state <> 'tombstoned'";

// The batch's spans, read where they stand (operations/span_batch_rows.h), in ordinal order.
constexpr std::string_view kBatchSpans =
    "INSERT INTO extraction_spans (matter_id, document_id, document_version_id, ordinal, page, paragraph, "
    "source_hash, text, start_offset, end_offset) "
    "SELECT ?1, ?2, ?3, ordinal, page, paragraph, ?4, text, start_offset, end_offset "
    "FROM extraction_span_rows(?5, ?6) ORDER BY ordinal";
// A span's id is larger than every id the table had before it (the table's ids are AUTOINCREMENT), so the
// batch's rows are the ones after the largest id before the batch, in the order they were written: read by
// the ids' range (the version's column is only checked, "+", never searched by its indexes, which would read
// every earlier batch's rows of the version again).
constexpr std::string_view kLastSpanId = "SELECT coalesce(max(id), 0) FROM extraction_spans";
// An index row has its span's id as rowid and as span_id.
constexpr std::string_view kBatchIndexRows =
    "INSERT INTO extraction_spans_fts (rowid, text, matter_tag, matter_id, document_id, document_version_id, page, "
    "paragraph, source_hash, span_id) "
    "SELECT id, text, ?2, matter_id, document_id, document_version_id, page, paragraph, source_hash, id "
    "FROM extraction_spans WHERE id > ?3 AND +document_version_id = ?1 ORDER BY id";

// The first spans of the version, by the (version, ordinal) index: the same rows for both statements of one
// transaction.
constexpr std::string_view kClearIndexRows =
    "DELETE FROM extraction_spans_fts WHERE rowid IN "
    "(SELECT id FROM extraction_spans WHERE document_version_id = ?1 ORDER BY ordinal LIMIT ?2)";
// Must run after kClearIndexRows, which finds its rowids through the span rows deleted here.
constexpr std::string_view kClearSpans =
    "DELETE FROM extraction_spans WHERE id IN "
    "(SELECT id FROM extraction_spans WHERE document_version_id = ?1 ORDER BY ordinal LIMIT ?2)";

// The left join keeps marks whose job row is gone. One is read at a time, the oldest first, so the
// caller must remove it before asking again.
constexpr std::string_view kAbandoned =
    "SELECT st.document_version_id, st.job_id, st.attempt FROM extraction_span_stagings st "
    "LEFT JOIN document_jobs j ON j.id = st.job_id "
    "WHERE j.id IS NULL OR j.status NOT IN ('pending', 'running') ORDER BY st.created_at, st.document_version_id "
    "LIMIT 1";

// For statements that take version, job and attempt as ?1 to ?3. Callers read the count as a yes
// or no.
Result<std::int64_t, std::string> count_of(db::Connection& connection, std::string_view sql,
                                           const SpanStaging& staging) {
  auto statement = connection.cached(sql);
  if (!statement) return fail(std::move(statement).error());
  if (auto bound = statement.value()->bind_all(staging.document_version_id, staging.job_id, staging.attempt);
      !bound) {
    return fail(std::move(bound).error());
  }
  auto row = statement.value()->step();
  if (!row) return fail(std::move(row).error());
  return row.value() ? statement.value()->column_int64(0) : 0;
}

// The work in one IMMEDIATE transaction, committed when it answers true and rolled back otherwise.
Result<bool, std::string> in_transaction(db::Connection& connection,
                                         const std::function<Result<bool, std::string>()>& work) {
  // Immediate takes the write lock at the start, so no other connection can change the mark or the
  // job between the check made in the work and its writes.
  auto transaction = db::Transaction::begin(connection, db::Transaction::Mode::Immediate);
  if (!transaction) return fail(std::move(transaction).error());
  auto done = work();
  // A false is passed on as an answer, not an error. The rollback's own result is dropped so that
  // the work's error is the one reported.
  if (!done || !done.value()) {
    (void)transaction.value().rollback();
    return done;
  }
  if (auto committed = transaction.value().commit(); !committed) {
    (void)transaction.value().rollback();
    return fail(std::move(committed).error());
  }
  return true;
}

}  // namespace

// Takes the mark over from whichever job or attempt holds it. The former holder's next check then
// counts 0 and its store stops.
Status<std::string> mark_staged(db::Connection& connection, const SpanStaging& staging) {
  auto marked = db::changed_rows(connection, kMark, staging.document_version_id, staging.job_id, staging.attempt);
  if (!marked) return fail(std::move(marked).error());
  return ok_unit();
}

// True only when the mark was still this job's and attempt's; false is no failure.
Result<bool, std::string> unmark_staged(db::Connection& connection, const SpanStaging& staging) {
  auto removed = db::changed_rows(connection, kUnmark, staging.document_version_id, staging.job_id, staging.attempt);
  if (!removed) return fail(std::move(removed).error());
  return removed.value() == 1;
}

// The tag and the digest are built from the member staging_, since the parameter has been moved
// from by then; the class must therefore declare staging_ before them.
SpanStore::SpanStore(ConnectionTurn turn, SpanStaging staging, SpanBatchLimits limits,
                     std::function<void()> after_batch, ConnectionTurn merge_turn)
    : turn_(std::move(turn)),
      staging_(std::move(staging)),
      limits_(limits),
      after_batch_(std::move(after_batch)),
      merge_turn_(std::move(merge_turn)),
      matter_tag_(span_index_matter_tag(staging_.matter_id)),
      digest_(staging_.document_version_id, staging_.source_hash) {
  // At least one row, because a clearing step with LIMIT 0 would remove nothing and pass for
  // finished. The upper bound is raised to the lower one, as std::clamp requires.
  if (limits_.rows == 0) limits_.rows = 1;
  limits_.most_rows = std::max(limits_.most_rows, limits_.rows);
  batch_rows_ = limits_.rows;
  batch_.reserve(batch_rows_);
}

// Sizes the next batch so that its write takes about the hold time, growing to at most double.
// With a hold of 20000 microseconds, 100 rows that took 40000 give 50, and 100 rows that took 5000
// would give 400 but are held to 200. The result is then kept between rows and most_rows. Without
// a hold time the size stays at rows.
void SpanStore::size_next_batch(std::size_t rows, std::chrono::steady_clock::duration took) {
  const auto spent = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
  const auto aim = limits_.hold.count();
  std::size_t next = aim > 0 ? 2 * rows : limits_.rows;
  if (spent > 0 && aim > 0) {
    next = std::min(next, static_cast<std::size_t>(static_cast<double>(rows) * static_cast<double>(aim) /
                                                   static_cast<double>(spent)));
  }
  batch_rows_ = std::clamp(next, limits_.rows, limits_.most_rows);
}

// Takes a new turn for each step, so the connection is not held for the whole merge. A failed step
// ends the merging without a report: the spans are already committed, and merging only reshapes
// the index.
void SpanStore::merge_index() {
  if (!merge_turn_ || limits_.merge_pages <= 0) return;
  for (bool more = true; more;) {
    auto stepped = merge_turn_([&](db::Connection& connection) -> Status<std::string> {
      auto merged = merge_span_index_step(connection, limits_.merge_pages);
      if (!merged) return fail(std::move(merged).error());
      more = merged.value();
      return ok_unit();
    });
    if (!stepped) return;
  }
}

Result<bool, std::string> SpanStore::clear_batch(db::Connection& connection) {
  return in_transaction(connection, [&]() -> Result<bool, std::string> {
    auto held = count_of(connection, kMarkHeld, staging_);
    if (!held) return fail(std::move(held).error());
    // Another job or attempt holds the version now, and its rows must not be deleted. The false
    // makes clear end without an error.
    if (held.value() == 0) {
      stopped_ = true;
      return false;
    }
    const auto rows = static_cast<std::int64_t>(limits_.rows);
    if (auto done = db::changed_rows(connection, kClearIndexRows, staging_.document_version_id, rows); !done) {
      return fail(std::move(done).error());
    }
    auto removed = db::changed_rows(connection, kClearSpans, staging_.document_version_id, rows);
    if (!removed) return fail(std::move(removed).error());
    return removed.value() > 0;
  });
}

// Repeats until a step removes nothing. With 250 spans and 100 rows a step, the steps remove 100,
// 100, 50 and 0.
Status<std::string> SpanStore::clear() {
  for (;;) {
    bool more = false;
    auto done = turn_([&](db::Connection& connection) -> Status<std::string> {
      auto cleared = clear_batch(connection);
      if (!cleared) return fail(std::move(cleared).error());
      more = cleared.value();
      return ok_unit();
    });
    if (!done) return done;
    if (!more) return ok_unit();
    after_committed();
  }
}

// Runs after batches written and batches cleared alike, since both write to the index. With
// merge_batches at 4 the merge follows the 4th and the 8th batch; values below 1 count as 1. The
// count starts again even if the merge failed.
void SpanStore::after_committed() {
  if (++unmerged_batches_ >= std::max(limits_.merge_batches, 1)) {
    merge_index();
    unmerged_batches_ = 0;
  }
  if (after_batch_) after_batch_();
}

Status<std::string> SpanStore::add(ExtractedSpan&& span) {
  if (stopped_) return ok_unit();
  // The digest reads the text, so this must come before the span is moved into the batch. Ordinals
  // follow the order of the calls.
  digest_.add({next_ordinal_++, span.page, span.paragraph, span.start_offset, span.end_offset, span.text});
  batch_bytes_ += span.text.size();
  batch_.push_back(std::move(span));
  // The batch closes at whichever limit is reached first. The span that reaches the byte limit is
  // still part of it, so a batch can exceed that limit by part of one text.
  if (batch_.size() < batch_rows_ && batch_bytes_ < limits_.text_bytes) return ok_unit();
  return write_kept();
}

Status<std::string> SpanStore::write_batch(db::Connection& connection) {
  // The insert names the table, so it cannot be prepared on a connection that does not know the
  // module.
  if (auto known = register_span_batch_rows(connection); !known) return known;
  // next_ordinal_ already counts the kept spans: after 250 spans with 50 in the batch, the batch
  // starts at 200.
  const std::int64_t first = next_ordinal_ - static_cast<std::int64_t>(batch_.size());
  auto written = in_transaction(connection, [&]() -> Result<bool, std::string> {
    auto held = count_of(connection, kClaimHeld, staging_);
    if (!held) return fail(std::move(held).error());
    if (held.value() == 0) {
      stopped_ = true;
      return false;
    }
    // Must be read before the insert: read after it, the id range would be empty and the new spans
    // would get no index rows.
    auto last = db::query_int64(connection, kLastSpanId);
    if (!last) return fail(std::move(last).error());
    auto spans = connection.cached(kBatchSpans);
    if (!spans) return fail(std::move(spans).error());
    db::Statement& insert = *spans.value();
    Status<std::string> bound =
        insert.bind_all(staging_.matter_id, staging_.document_id, staging_.document_version_id, staging_.source_hash);
    // The statement reads batch_ in place, so write_kept clears it only after the turn is over.
    if (bound) bound = bind_span_batch(insert, 5, batch_);
    if (bound) bound = insert.bind(6, first);
    if (!bound) return fail(std::move(bound).error());
    if (auto ran = insert.run(); !ran) return fail(std::move(ran).error());
    if (auto done = db::changed_rows(connection, kBatchIndexRows, staging_.document_version_id, matter_tag_,
                                     last.value());
        !done) {
      return fail(std::move(done).error());
    }
    return true;
  });
  if (!written) return fail(std::move(written).error());
  // Counted only after the commit, so a batch that was rolled back or refused adds nothing.
  if (written.value()) stored_ += static_cast<std::int64_t>(batch_.size());
  return ok_unit();
}

// To be called after the last add, for the batch that did not fill up. It also merges for batches
// counted since the last merge, which after_committed would have left waiting for more.
Status<std::string> SpanStore::flush() {
  if (auto written = write_kept(); !written) return written;
  if (!stopped_ && unmerged_batches_ > 0) {
    merge_index();
    unmerged_batches_ = 0;
  }
  return ok_unit();
}

Status<std::string> SpanStore::write_kept() {
  if (batch_.empty() || stopped_) return ok_unit();
  std::chrono::steady_clock::duration took{};
  auto done = turn_([&](db::Connection& connection) {
    // Timed inside the turn, so that a wait for the connection does not make the next batch
    // smaller.
    const auto start = std::chrono::steady_clock::now();
    auto written = write_batch(connection);
    took = std::chrono::steady_clock::now() - start;
    return written;
  });
  size_next_batch(batch_.size(), took);
  // The batch is dropped even when its write failed, while the ordinals have moved on. A later
  // batch would leave a gap, so an error must end the attempt.
  batch_.clear();
  batch_bytes_ = 0;
  if (!done) return done;
  if (stopped_) return ok_unit();
  after_committed();
  return ok_unit();
}

Status<std::string> clear_abandoned_stagings(const ConnectionTurn& turn, const SpanBatchLimits& limits) {
  for (;;) {
    std::optional<SpanStaging> abandoned;
    auto found = turn([&](db::Connection& connection) -> Status<std::string> {
      auto statement = connection.cached(kAbandoned);
      if (!statement) return fail(std::move(statement).error());
      auto row = statement.value()->step();
      if (!row) return fail(std::move(row).error());
      if (row.value()) {
        const db::Statement& s = *statement.value();
        // The three empty fields are not read by clearing or unmarking, which go by version, job
        // and attempt.
        abandoned = SpanStaging{s.column_text(0), {}, {}, {}, s.column_text(1), s.column_int64(2)};
      }
      return ok_unit();
    });
    if (!found) return found;
    if (!abandoned) return ok_unit();
    SpanStore store(turn, *abandoned, limits);
    if (auto cleared = store.clear(); !cleared) return cleared;
    // The mark goes last: search leaves out a marked version, so a half-cleared one stays hidden,
    // and after a failure the next call finds the mark again. If another job has taken it over
    // meanwhile, nothing is removed and the loop looks anew.
    auto unmarked = turn([&](db::Connection& connection) -> Status<std::string> {
      auto removed = unmark_staged(connection, *abandoned);
      if (!removed) return fail(std::move(removed).error());
      return ok_unit();
    });
    if (!unmarked) return unmarked;
  }
}

}  // namespace tessaron
