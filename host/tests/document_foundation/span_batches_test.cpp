// A document's text stored batch by batch: the window's connection is free between batches, nothing of the
// text is found or previewed before the job's final step, a run killed after any batch leaves nothing
// visible and the job runs again to the whole text, and rows whose job ended are cleared.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "document_foundation/extraction_workspace.h"
#include "document_foundation/operations/preview.h"
#include "document_foundation/operations/recovery.h"
#include "document_foundation/operations/span_search.h"
#include "secure_storage/workspace_connection.h"

namespace tessaron {
namespace {

using testing_support::ExtractionWorkspace;
using testing_support::kJobMatter;

constexpr int kParagraphs = 7;
constexpr std::size_t kRowsPerBatch = 2;  // 7 paragraphs: batches of 2, 2, 2 and 1

std::string paragraphs_text() {
  std::string text;
  for (int i = 1; i <= kParagraphs; ++i) {
    text += (i > 1 ? "\n\n" : "") + std::string("quorum paragraph ") + std::to_string(i);
  }
  return text;
}

// What a user of the window sees of the version: search hits in both modes and the preview's text.
struct Visible {
  std::size_t full_text = 0;
  std::size_t exact = 0;
  std::string preview;
};

Visible visible(db::Connection& c, const std::string& folder, const std::string& version) {
  Visible seen;
  auto hits = search_document_spans(c, SearchInput{folder, kJobMatter, "quorum", std::nullopt, 100});
  EXPECT_TRUE(hits.ok()) << (hits.ok() ? "" : hits.error());
  if (hits) seen.full_text = hits.value().size();
  auto exact = search_document_spans(c, SearchInput{folder, kJobMatter, "quorum paragraph", true, 100});
  EXPECT_TRUE(exact.ok()) << (exact.ok() ? "" : exact.error());
  if (exact) seen.exact = exact.value().size();
  auto preview = get_document_preview(c, version);
  EXPECT_TRUE(preview.ok()) << (preview.ok() ? "" : preview.error());
  if (preview) seen.preview = preview.value().text;
  return seen;
}

void expect_integrity(ExtractionWorkspace& w) {
  EXPECT_EQ(w.text("PRAGMA integrity_check"), "ok");
  w.sql("INSERT INTO extraction_spans_fts (extraction_spans_fts) VALUES ('integrity-check')");
}

ExtractionJobOptions small_batches() {
  ExtractionJobOptions options;
  options.batches.rows = kRowsPerBatch;
  options.batches.most_rows = kRowsPerBatch;
  return options;
}

// Each batch is sized from the time the one before took under the lock: with time to spare it doubles up to
// the most rows a batch may have; with no time given every batch keeps the first one's rows.
TEST(SpanBatchesTest, BatchesGrowFromTheFirstOnesRowsWithinTheirTimeAndTheirMostRows) {
  const struct {
    std::chrono::microseconds hold;
    std::vector<std::string> stored_after_each;
  } cases[] = {
      {std::chrono::hours(1), {"1", "3", "7"}},
      {std::chrono::microseconds(0), {"1", "2", "3", "4", "5", "6", "7"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hold.count());
    ExtractionWorkspace w;
    w.import("a.txt", paragraphs_text());
    auto handle = open_workspace_connection(w.state, w.store, "main", w.folder);
    ASSERT_TRUE(handle.ok());
    ExtractionJobOptions options;
    options.batches.rows = 1;
    options.batches.most_rows = 4;
    options.batches.hold = c.hold;
    std::vector<std::string> stored;
    options.after_step = [&](ExtractionJobStep step) {
      if (step == ExtractionJobStep::stored_batch) stored.push_back(w.text("SELECT count(*) FROM extraction_spans"));
    };
    auto job = run_extraction_job(w.folder, *handle.value(), options);
    ASSERT_TRUE(job.ok()) << job.error();
    EXPECT_EQ(stored, c.stored_after_each);
  }
}

// What the two search modes answer for a few queries: the count and each hit's paragraph and snippet.
std::vector<std::string> answers(db::Connection& c, const std::string& folder) {
  const struct {
    const char* query;
    std::optional<bool> exact;
  } queries[] = {{"quorum", std::nullopt},       {"estoppel", std::nullopt},      {"paragraph 17", std::nullopt},
                 {"quorum paragraph 3", true},   {"estoppel quorum", true},       {"estop*", std::nullopt}};
  std::vector<std::string> seen;
  for (const auto& q : queries) {
    auto hits = search_document_spans(c, SearchInput{folder, kJobMatter, q.query, q.exact, 100});
    EXPECT_TRUE(hits.ok()) << (hits.ok() ? "" : hits.error());
    if (!hits) continue;
    seen.push_back(std::string(q.query) + ": " + std::to_string(hits.value().size()) + " hits");
    for (const SearchHit& hit : hits.value()) {
      seen.push_back(std::to_string(hit.paragraph.value_or(-1)) + " " + hit.snippet);
    }
  }
  return seen;
}

// The index never merges inside a batch on the window's connection (its automatic merge is off): left
// unmerged it keeps a segment for each batch of one span (fewer than the 16 of a level at which the engine
// merges in any case), and merged (by the store's steps on the upkeep connection) a few; either way each
// search answers as it does once the index is merged into one segment.
TEST(SpanBatchesTest, TheIndexMergesOnlyOnTheUpkeepConnectionAndAnswersAlikeUnmerged) {
  constexpr int kSpans = 12;
  std::string text;
  for (int i = 1; i <= kSpans; ++i) {
    text += (i > 1 ? "\n\n" : "") + std::string("quorum paragraph ") + std::to_string(i) +
            (i % 5 == 0 ? " estoppel quorum" : "");
  }
  const struct {
    int merge_pages;
    bool merged;
  } cases[] = {{0, false}, {200, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.merge_pages);
    ExtractionWorkspace w;
    w.import("a.txt", text);
    auto handle = open_workspace_connection(w.state, w.store, "main", w.folder);
    ASSERT_TRUE(handle.ok());
    std::vector<std::string> merges_on_window;
    const auto trace = [](unsigned, void* seen, void* statement, void*) {
      const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
      if (sql != nullptr && std::string(sql).find("'merge'") != std::string::npos) {
        static_cast<std::vector<std::string>*>(seen)->push_back(sql);
      }
      return 0;
    };
    {
      auto lock = handle.value()->lock();
      ASSERT_TRUE(lock.ok());
      sqlite3_trace_v2(lock.value().connection().handle(), SQLITE_TRACE_STMT, trace, &merges_on_window);
    }
    ExtractionJobOptions options;
    options.batches.rows = 1;
    options.batches.most_rows = 1;
    options.batches.hold = std::chrono::microseconds(0);
    options.batches.merge_pages = c.merge_pages;
    auto job = run_extraction_job(w.folder, *handle.value(), options);
    {
      auto lock = handle.value()->lock();
      ASSERT_TRUE(lock.ok());
      sqlite3_trace_v2(lock.value().connection().handle(), 0, nullptr, nullptr);
    }
    ASSERT_TRUE(job.ok()) << job.error();
    EXPECT_EQ(job.value()->status, "completed");
    EXPECT_EQ(merges_on_window, std::vector<std::string>{});
    // A segment of one span is one leaf row; beside them the index's structure and its averages.
    const std::int64_t rows = w.integer("SELECT count(*) FROM extraction_spans_fts_data");
    if (c.merged) {
      EXPECT_LT(rows, 8);
    } else {
      EXPECT_GE(rows, kSpans + 2);
    }
    expect_integrity(w);
    std::vector<std::string> before;
    w.on_connection([&](db::Connection& connection) { before = answers(connection, w.folder); });
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before.front(), "quorum: " + std::to_string(kSpans) + " hits");
    w.sql("INSERT INTO extraction_spans_fts (extraction_spans_fts) VALUES ('optimize')");
    EXPECT_LT(w.integer("SELECT count(*) FROM extraction_spans_fts_data"), 5);
    w.on_connection([&](db::Connection& connection) { EXPECT_EQ(answers(connection, w.folder), before); });
  }
}

// The store asks for the index's merge every few batches, not after each: a segment is added with each batch
// and the merge, when it comes, takes all of them at once; the store's last batch is followed by one (which
// merges a level of four segments or more, as every merge does).
TEST(SpanBatchesTest, TheIndexMergesEveryFewBatchesAndAfterTheLast) {
  constexpr int kSpans = 10;
  std::string text;
  for (int i = 1; i <= kSpans; ++i) text += (i > 1 ? "\n\n" : "") + std::string("quorum ") + std::to_string(i);
  ExtractionWorkspace w;
  w.import("a.txt", text);
  auto handle = open_workspace_connection(w.state, w.store, "main", w.folder);
  ASSERT_TRUE(handle.ok());
  ExtractionJobOptions options;
  options.batches.rows = 1;
  options.batches.most_rows = 1;
  options.batches.hold = std::chrono::microseconds(0);
  options.batches.merge_batches = 6;
  const auto index_rows = [&] {
    std::int64_t rows = 0;
    auto lock = handle.value()->lock();
    EXPECT_TRUE(lock.ok());
    if (!lock) return rows;
    auto counted = db::query_int64(lock.value().connection(), "SELECT count(*) FROM extraction_spans_fts_data");
    EXPECT_TRUE(counted.ok());
    if (counted) rows = counted.value();
    return rows;
  };
  std::vector<std::int64_t> after_each;
  options.after_step = [&](ExtractionJobStep step) {
    if (step == ExtractionJobStep::stored_batch) after_each.push_back(index_rows());
  };
  auto job = run_extraction_job(w.folder, *handle.value(), options);
  ASSERT_TRUE(job.ok()) << job.error();
  ASSERT_EQ(after_each.size(), static_cast<std::size_t>(kSpans));
  for (std::size_t i = 1; i < after_each.size(); ++i) {
    // Fewer rows at the 6th batch (six segments became one), one more at every other.
    EXPECT_EQ(after_each[i] < after_each[i - 1], i + 1 == 6) << "batch " << i + 1;
  }
  // The four segments of the 7th to 10th batch merged after the last.
  EXPECT_LT(index_rows(), after_each.back());
  expect_integrity(w);
}

// Runs the queue's next job in a forked child on a connection of its own, with options whose step hook ends
// the child; the child's wait status.
int run_job_in_child(ExtractionWorkspace& w, const ExtractionJobOptions& options) {
  const pid_t child = fork();
  if (child < 0) {
    ADD_FAILURE() << "fork failed";
    return 0;
  }
  if (child == 0) {
    NativeState state{make_authorization_registry()};
    if (!approve_workspace_for_window(state, "main", w.folder)) _exit(4);
    auto handle = open_workspace_connection(state, w.store, "main", w.folder);
    if (!handle) _exit(5);
    (void)run_extraction_job(w.folder, *handle.value(), options);
    _exit(3);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

// Between two batches another command of the window takes the same connection and answers; what it finds
// of the document is nothing until the job has ended, and then the whole text.
TEST(SpanBatchesTest, TheConnectionIsFreeBetweenBatchesAndTheTextAppearsWhole) {
  ExtractionWorkspace w;
  const ImportResult r = w.import("a.txt", paragraphs_text());
  auto handle = open_workspace_connection(w.state, w.store, "main", w.folder);
  ASSERT_TRUE(handle.ok());
  std::vector<Visible> between;
  ExtractionJobOptions options = small_batches();
  options.after_step = [&](ExtractionJobStep step) {
    if (step != ExtractionJobStep::stored_batch) return;
    auto other = std::async(std::launch::async, [&] {
      auto lock = handle.value()->lock();
      ASSERT_TRUE(lock.ok());
      between.push_back(visible(lock.value().connection(), w.folder, r.document_version_id));
    });
    // A guard against a hang, not a measure of speed.
    ASSERT_EQ(other.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  };
  auto job = run_extraction_job(w.folder, *handle.value(), options);
  ASSERT_TRUE(job.ok()) << job.error();
  EXPECT_EQ(job.value()->status, "completed");
  ASSERT_EQ(between.size(), 4u);
  for (const Visible& seen : between) {
    EXPECT_EQ(seen.full_text, 0u);
    EXPECT_EQ(seen.exact, 0u);
    EXPECT_EQ(seen.preview, "");
  }
  auto lock = handle.value()->lock();
  ASSERT_TRUE(lock.ok());
  const Visible after = visible(lock.value().connection(), w.folder, r.document_version_id);
  EXPECT_EQ(after.full_text, static_cast<std::size_t>(kParagraphs));
  EXPECT_EQ(after.exact, static_cast<std::size_t>(kParagraphs));
  EXPECT_NE(after.preview.find("quorum paragraph 7"), std::string::npos);
}

// Killed at the claim and after each batch: no span of the run is found, the recovery puts the job back
// in the queue, and its next run clears the rows left and stores the whole text once.
TEST(SpanBatchesTest, AKillAfterAnyBatchLeavesNothingVisibleAndTheJobRunsAgain) {
  for (int killed_after = 0; killed_after <= 4; ++killed_after) {
    SCOPED_TRACE("killed after batch " + std::to_string(killed_after));
    ExtractionWorkspace w;
    const ImportResult r = w.import("a.txt", paragraphs_text());
    int batches = 0;
    ExtractionJobOptions options = small_batches();
    options.after_step = [&](ExtractionJobStep step) {
      if ((step == ExtractionJobStep::started && killed_after == 0) ||
          (step == ExtractionJobStep::stored_batch && ++batches == killed_after)) {
        kill(getpid(), SIGKILL);
      }
    };
    const int status = run_job_in_child(w, options);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    EXPECT_EQ(w.integer("SELECT count(*) FROM extraction_spans"),
              std::min<std::int64_t>(kParagraphs, static_cast<std::int64_t>(kRowsPerBatch) * killed_after));
    w.on_connection([&](db::Connection& c) {
      const Visible seen = visible(c, w.folder, r.document_version_id);
      EXPECT_EQ(seen.full_text, 0u);
      EXPECT_EQ(seen.exact, 0u);
      EXPECT_EQ(seen.preview, "");
    });
    expect_integrity(w);

    auto handle = open_workspace_connection(w.state, w.store, "main", w.folder);
    ASSERT_TRUE(handle);
    auto report = recover_document_operations_blocking(w.folder, *handle.value());
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(w.text("SELECT status FROM document_jobs"), "pending");
    auto job = run_extraction_job(w.folder, *handle.value(), small_batches());
    ASSERT_TRUE(job.ok()) << job.error();
    ASSERT_TRUE(job.value().has_value());
    EXPECT_EQ(job.value()->status, "completed");
    EXPECT_EQ(w.integer("SELECT count(*) FROM extraction_spans"), kParagraphs);
    EXPECT_EQ(w.integer("SELECT count(*) FROM extraction_spans_fts"), kParagraphs);
    EXPECT_EQ(w.integer("SELECT count(*) FROM extraction_span_stagings"), 0);
    w.on_connection([&](db::Connection& c) {
      const Visible seen = visible(c, w.folder, r.document_version_id);
      EXPECT_EQ(seen.full_text, static_cast<std::size_t>(kParagraphs));
      EXPECT_EQ(seen.exact, static_cast<std::size_t>(kParagraphs));
    });
    expect_integrity(w);
  }
}

// A cancellation committed between two batches stops the store at the next one; the job ends cancelled
// and takes its rows and its mark away.
TEST(SpanBatchesTest, ACancellationBetweenBatchesStopsTheStoreAndLeavesNoRow) {
  ExtractionWorkspace w;
  const ImportResult r = w.import("a.txt", paragraphs_text());
  int batches = 0;
  ExtractionJobOptions options = small_batches();
  options.after_step = [&](ExtractionJobStep step) {
    if (step != ExtractionJobStep::stored_batch || ++batches != 1) return;
    w.on_second([&](db::Connection& c) {
      ASSERT_TRUE(c.execute_batch("UPDATE document_jobs SET cancel_requested = 1").ok());
    });
  };
  EXPECT_EQ(w.ran(options).status, "cancelled");
  EXPECT_EQ(w.text("SELECT extraction_state FROM document_versions WHERE id = '" + r.document_version_id + "'"),
            "cancelled");
  EXPECT_EQ(w.integer("SELECT count(*) FROM extraction_spans"), 0);
  EXPECT_EQ(w.integer("SELECT count(*) FROM extraction_spans_fts"), 0);
  EXPECT_EQ(w.integer("SELECT count(*) FROM extraction_span_stagings"), 0);
}

// Rows left behind a mark whose job then ended otherwise (here: the recovery gave up on it) are cleared by
// the queue's next run, even when no job is pending.
TEST(SpanBatchesTest, RowsOfAJobThatEndedWithoutItsTextAreClearedByTheNextRun) {
  ExtractionWorkspace w;
  w.import("a.txt", paragraphs_text());
  ExtractionJobOptions options = small_batches();
  options.after_step = [](ExtractionJobStep step) {
    if (step == ExtractionJobStep::stored_batch) kill(getpid(), SIGKILL);
  };
  ASSERT_TRUE(WIFSIGNALED(run_job_in_child(w, options)));
  w.sql("UPDATE document_jobs SET status = 'failed', error = 'given up'");
  EXPECT_EQ(w.integer("SELECT count(*) FROM extraction_spans"), static_cast<std::int64_t>(kRowsPerBatch));
  auto none = w.run(small_batches());
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_FALSE(none.value().has_value());
  EXPECT_EQ(w.integer("SELECT count(*) FROM extraction_spans"), 0);
  EXPECT_EQ(w.integer("SELECT count(*) FROM extraction_spans_fts"), 0);
  EXPECT_EQ(w.integer("SELECT count(*) FROM extraction_span_stagings"), 0);
  expect_integrity(w);
}

}  // namespace
}  // namespace tessaron
