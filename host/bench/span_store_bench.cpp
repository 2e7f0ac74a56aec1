// A document's text stored batch by batch (operations/span_store.h) against the same rows written bare: one
// prepared INSERT of the span and one of its full-text row per span, all in one transaction, on the same kind
// of connection (a migrated SQLCipher workspace with the window's settings). 30,000, 300,000 and the largest
// size given (3,000,000 by default) of short paragraphs, each size on a workspace of its own. Prints per size
// both times, the ratio (goal: at most 1.5) and the time per span (goal: linear, the same at every size), and
// the longest hold of the connection by one batch with the statements it ran that took half a millisecond or
// more (the engine's own profile of each), and the merge steps of the span index on the upkeep connection
// between batches (their number, time in all and the longest, which holds the database's write lock: a
// write of the window waits for it). The bare rows go into an index that merges itself as it is written (the
// engine's automatic merge, which the workspace has turned off), so that both sides end with a merged index.
//
// First the whole job on the window's connection for DOCX files of 1,000,000 and 30,840 paragraphs written
// at run time, while another thread asks the same connection for the matters every 100 ms (and, in a second
// run of the larger and in the smaller, a third writes a setting on it every 100 ms): the job's time, the
// longest of those answers (goals: 200 and 100 ms) and, for the larger one, the host's peak resident
// memory above its level before the job (goal: under 64 MiB; the child's own memory is not the host's).
// The 30,000 spans below are about the 30,840-paragraph DOCX's (goal: stored within 0.5 s).
// Usage: span_store_bench [largest size, default 3000000] [jobs|sizes|store: only the DOCX jobs, only the sizes,
// or only the store of the size given, without its baseline]
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_workspace.h"
#include "resident_memory.h"
#include "common/span_index_match.h"
#include "document_foundation/custody_import.h"
#include "document_foundation/operations/extraction_jobs.h"
#include "document_foundation/operations/span_store.h"
#include "support/hostile_documents.h"

namespace {

using namespace tessaron;
using Clock = std::chrono::steady_clock;

constexpr const char* kMatter = "matter:bench";
constexpr const char* kDocument = "document:bench";
constexpr const char* kVersion = "document-version:bench";
constexpr const char* kJob = "document-job:bench";
const std::string kHash(64, 'a');

// The processor time of the calling thread (user and system), which the machine's load changes less than
// the time on the clock.
double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The paragraph of that number: a few words that vary from one to the next.
std::string paragraph(std::int64_t n) {
  static const char* kWords[] = {"agreement", "party", "breach", "notice", "term", "court", "claim", "witness"};
  return "Clause " + std::to_string(n) + " of the " + kWords[n % 8] + " and the " + kWords[(n / 8) % 8];
}

// The matter, document and version the spans belong to, and a job that has claimed the version.
void add_version(bench::BenchWorkspace& w) {
  w.on_connection([](db::Connection& c) {
    bench::run(c, "INSERT INTO matters (id, name) VALUES (?1, 'Bench')", kMatter);
    bench::run(c,
               "INSERT INTO documents (id, matter_id, path, name, extension, size_bytes, fingerprint) "
               "VALUES (?1, ?2, 'bench.docx', 'bench.docx', 'docx', 1, ?3)",
               kDocument, kMatter, kHash);
    bench::run(c,
               "INSERT INTO document_versions (id, document_id, version_number, path, name, extension, size_bytes, "
               "fingerprint, mime_type, source_hash) VALUES (?1, ?2, 1, 'bench.docx', 'bench.docx', 'docx', 1, ?3, "
               "'application/octet-stream', ?3)",
               kVersion, kDocument, kHash);
    bench::run(c,
               "INSERT INTO document_jobs (id, kind, document_version_id, status, progress, attempts) "
               "VALUES (?1, 'extract', ?2, 'running', 10, 1)",
               kJob, kVersion);
    bench::warm_statement_cache(c);
  });
}

struct StoreRun {
  double seconds = 0;
  double cpu_seconds = 0;
  double longest_hold = 0;
  int batches = 0;  // the turns of the connection the store took
  int merge_steps = 0;  // on the upkeep connection
  double merge_seconds = 0;
  double longest_merge = 0;
  std::string longest_statements;  // what the longest batch ran, each statement with its time
};

// The statements one batch ran and their times, as the engine's profile reports them.
struct BatchProfile {
  std::vector<std::pair<std::string, double>> statements;
  static int on_statement(unsigned, void* self, void* statement, void* nanoseconds) {
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    static_cast<BatchProfile*>(self)->statements.emplace_back(
        std::string(sql != nullptr ? sql : "?").substr(0, 36),
        static_cast<double>(*static_cast<sqlite3_int64*>(nanoseconds)) * 1e-6);
    return 0;
  }
  // Each statement's total time (the index's own statements summed by their text), half a millisecond or
  // more, in the order first run.
  std::string text() const {
    std::vector<std::pair<std::string, double>> totals;
    for (const auto& [sql, ms] : statements) {
      auto it = std::find_if(totals.begin(), totals.end(), [&](const auto& t) { return t.first == sql; });
      if (it == totals.end()) {
        totals.emplace_back(sql, ms);
      } else {
        it->second += ms;
      }
    }
    std::string out;
    char time[32];
    for (const auto& [sql, ms] : totals) {
      if (ms < 0.5) continue;
      std::snprintf(time, sizeof time, "%.1f ms", ms);
      out += (out.empty() ? "" : "; ") + sql + ": " + time;
    }
    return out;
  }
};

StoreRun store_spans(std::int64_t spans) {
  bench::BenchWorkspace w;
  add_version(w);
  auto handle = open_workspace_connection(w.state, w.store, "main", w.folder);
  if (!handle) throw std::runtime_error(handle.error().message);
  WorkspaceConnection& connection = *handle.value();
  StoreRun run;
  BatchProfile profile;
  {
    auto lock = connection.lock();
    if (!lock) throw std::runtime_error(lock.error());
    sqlite3_trace_v2(lock.value().connection().handle(), SQLITE_TRACE_PROFILE, &BatchProfile::on_statement, &profile);
  }
  const ConnectionTurn turn = [&](const std::function<Status<std::string>(db::Connection&)>& work) {
    auto lock = connection.lock();
    if (!lock) return Status<std::string>(fail(lock.error()));
    profile.statements.clear();
    ++run.batches;
    const auto start = Clock::now();
    auto done = work(lock.value().connection());
    if (const double hold = seconds_since(start); hold > run.longest_hold) {
      run.longest_hold = hold;
      run.longest_statements = profile.text();
    }
    return done;
  };
  const ConnectionTurn upkeep = [&](const std::function<Status<std::string>(db::Connection&)>& work) {
    ++run.merge_steps;
    const auto start = Clock::now();
    auto done = connection.upkeep(work);
    const double held = seconds_since(start);
    run.merge_seconds += held;
    run.longest_merge = std::max(run.longest_merge, held);
    return done;
  };
  const SpanStaging staging{kVersion, kDocument, kMatter, kHash, kJob, 1};
  w.on_connection([&](db::Connection& c) {
    if (!mark_staged(c, staging)) throw std::runtime_error("mark failed");
  });
  SpanStore store(turn, staging, {}, {}, upkeep);
  const double cpu_start = thread_cpu_seconds();
  const auto start = Clock::now();
  std::int64_t offset = 0;
  for (std::int64_t n = 0; n < spans; ++n) {
    ExtractedSpan span;
    span.paragraph = n + 1;
    span.text = paragraph(n);
    span.start_offset = offset;
    offset += static_cast<std::int64_t>(span.text.size());
    span.end_offset = offset;
    if (auto added = store.add(std::move(span)); !added) throw std::runtime_error(added.error());
  }
  if (auto flushed = store.flush(); !flushed) throw std::runtime_error(flushed.error());
  run.seconds = seconds_since(start);
  run.cpu_seconds = thread_cpu_seconds() - cpu_start;
  if (store.stored() != spans || store.stopped()) throw std::runtime_error("not every span was stored");
  return run;
}

// The same rows by the two prepared INSERTs per span, in one transaction.
double bare_spans(std::int64_t spans) {
  bench::BenchWorkspace w;
  add_version(w);
  double seconds = 0;
  w.on_connection([&](db::Connection& c) {
    auto span = c.prepare(
        "INSERT INTO extraction_spans (matter_id, document_id, document_version_id, ordinal, page, paragraph, "
        "source_hash, text, start_offset, end_offset) VALUES (?1, ?2, ?3, ?4, 1, ?5, ?6, ?7, ?8, ?9)");
    auto row = c.prepare(
        "INSERT INTO extraction_spans_fts (rowid, text, matter_tag, matter_id, document_id, document_version_id, "
        "page, paragraph, source_hash, span_id) VALUES (?7, ?1, ?8, ?2, ?3, ?4, 1, ?5, ?6, ?7)");
    if (!span || !row) throw std::runtime_error("prepare failed");
    const std::string tag = span_index_matter_tag(kMatter);
    bench::run(c, "INSERT INTO extraction_spans_fts (extraction_spans_fts, rank) VALUES ('automerge', 4)");
    const auto start = Clock::now();
    if (!c.execute_batch("BEGIN IMMEDIATE")) throw std::runtime_error("begin failed");
    std::int64_t offset = 0;
    for (std::int64_t n = 0; n < spans; ++n) {
      const std::string text = paragraph(n);
      const auto length = static_cast<std::int64_t>(text.size());
      if (!span.value().reset() ||
          !span.value().bind_all(std::string(kMatter), std::string(kDocument), std::string(kVersion), n, n + 1,
                                 kHash, text, offset, offset + length) ||
          !span.value().run()) {
        throw std::runtime_error("span insert failed: " + db::sqlite_error_text(c.handle()));
      }
      const std::int64_t id = c.last_insert_rowid();
      if (!row.value().reset() ||
          !row.value().bind_all(text, std::string(kMatter), std::string(kDocument), std::string(kVersion), n + 1,
                                kHash, id, tag) ||
          !row.value().run()) {
        throw std::runtime_error("index insert failed");
      }
      offset += length;
    }
    if (!c.execute_batch("COMMIT")) throw std::runtime_error("commit failed");
    seconds = seconds_since(start);
  });
  return seconds;
}

// Asks the window's connection every 100 ms for the matters, as the page's matter list does, or writes a
// setting on it, while the job runs; keeps the longest answer (waiting for the lock, and a write for the
// database's write lock, included).
class Poller {
 public:
  Poller(WorkspaceConnection& connection, bool writes)
      : thread_([this, &connection, writes] {
          while (!done_.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const auto start = Clock::now();
            auto lock = connection.lock();
            if (!lock) continue;
            if (writes) {
              (void)db::changed_rows(lock.value().connection(),
                                     "INSERT OR REPLACE INTO app_settings (key, value) VALUES ('bench.poll', ?1)",
                                     std::to_string(++writes_));
            } else {
              (void)db::query_int64(lock.value().connection(), "SELECT count(*) FROM matters");
            }
            longest_ = std::max(longest_, seconds_since(start));
          }
        }) {}
  double stop() {
    done_.store(true);
    thread_.join();
    return longest_;
  }

 private:
  std::atomic<bool> done_{false};
  double longest_ = 0;
  std::int64_t writes_ = 0;
  std::thread thread_;
};

void docx_job(std::uint64_t paragraphs, double answer_goal_ms, bool with_memory, bool with_writes) {
  bench::BenchWorkspace w;
  w.on_connection([](db::Connection& c) {
    bench::run(c, "INSERT INTO matters (id, name) VALUES (?1, 'Bench')", kMatter);
  });
  const std::string path = w.temp.make_folder("workspace/inbox") + "/large.docx";
  testing_support::write_docx_bomb(path, "<w:p><w:r><w:t>Clause of the agreement</w:t></w:r></w:p>", paragraphs);
  auto handle = open_workspace_connection(w.state, w.store, "main", w.folder);
  if (!handle) throw std::runtime_error(handle.error().message);
  auto source = open_import_source(path);
  if (!source) throw std::runtime_error("cannot open the DOCX");
  auto imported =
      import_document_blocking(w.folder, ImportInput{w.folder, kMatter, path, 0, std::nullopt}, source.value(),
                               *handle.value());
  if (!imported) throw std::runtime_error(imported.error().message);
  const long idle = bench::status_kib("VmRSS");
  if (with_memory) bench::reset_peak();
  Poller poller(*handle.value(), false);
  std::optional<Poller> writer;
  if (with_writes) writer.emplace(*handle.value(), true);
  const auto start = Clock::now();
  auto job = run_extraction_job(w.folder, *handle.value());
  const double seconds = seconds_since(start);
  const long peak = bench::status_kib("VmHWM");
  const double longest_answer = poller.stop();
  const double longest_write = writer ? writer->stop() : 0;
  if (!job || !job.value() || job.value()->status != "completed") {
    throw std::runtime_error("the job did not complete: " + (job ? std::string() : job.error()));
  }
  std::int64_t stored = 0;
  w.on_connection([&](db::Connection& c) {
    stored = db::query_int64(c, "SELECT count(*) FROM extraction_spans").value();
  });
  std::printf("DOCX of %llu paragraphs (%lld spans): job %.1f s; the matters asked for every 100 ms meanwhile "
              "answered within %.1f ms at most (goal: %.0f ms)",
              static_cast<unsigned long long>(paragraphs), static_cast<long long>(stored), seconds,
              longest_answer * 1e3, answer_goal_ms);
  if (with_writes) {
    std::printf(", with a setting written every 100 ms beside them (each waits for the database's write lock "
                "while a merge step holds it, and the matters wait behind it), the longest write %.1f ms",
                longest_write * 1e3);
  }
  if (with_memory) {
    std::printf("; host peak %.1f MiB above its %.1f MiB before the job (goal: under 64 MiB)",
                static_cast<double>(peak - idle) / 1024.0, static_cast<double>(idle) / 1024.0);
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string only = argc > 2 ? argv[2] : "";
    // The memory first, before the store runs below raise the process's own level.
    if (only.empty() || only == "jobs") {
      docx_job(1'000'000, 200, true, false);
      docx_job(1'000'000, 200, false, true);
      docx_job(30'840, 100, false, true);
    }
    if (only == "jobs") return 0;
    const std::int64_t largest = argc > 1 ? std::strtoll(argv[1], nullptr, 10) : 3'000'000;
    if (only == "store") {
      const StoreRun store = store_spans(largest);
      std::printf("%9lld spans: store %.2f s (%.2f s of processor time on its thread); %.2f us a span; %d batches, "
                  "the longest %.1f ms (%s); %d merge steps, %.2f s, the longest %.1f ms\n",
                  static_cast<long long>(largest), store.seconds, store.cpu_seconds,
                  store.seconds / static_cast<double>(largest) * 1e6, store.batches, store.longest_hold * 1e3,
                  store.longest_statements.c_str(), store.merge_steps, store.merge_seconds,
                  store.longest_merge * 1e3);
      return 0;
    }
    std::vector<std::int64_t> sizes = {30'000, 300'000};
    if (largest > 300'000) sizes.push_back(largest);
    double first_per_span = 0;
    for (const std::int64_t spans : sizes) {
      const double bare = bare_spans(spans);
      const StoreRun store = store_spans(spans);
      const double per_span = store.seconds / static_cast<double>(spans) * 1e6;
      if (first_per_span == 0) first_per_span = per_span;
      std::printf("%9lld spans: store %.2f s, bare %.2f s, ratio %.2f (goal: at most 1.5); %.2f us a span, %.2fx "
                  "the smallest size's (goal: linear, about 1); %d batches, the longest %.1f ms (%s); %d merge "
                  "steps, %.2f s, the longest %.1f ms\n",
                  static_cast<long long>(spans), store.seconds, bare, store.seconds / bare, per_span,
                  per_span / first_per_span, store.batches, store.longest_hold * 1e3, store.longest_statements.c_str(),
                  store.merge_steps, store.merge_seconds, store.longest_merge * 1e3);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "span_store_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
