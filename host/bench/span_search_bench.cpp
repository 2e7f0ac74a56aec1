// Span search over 1,000,000 spans in 50 matters (words drawn with a fixed seed), on a migrated SQLCipher
// workspace: the command body (search_document_spans with its hits written as JSON text) against the bare
// statement it runs, prepared once (the door keeps its statements prepared on the connection) and stepped
// on the same connection, for five queries of one matter: a rare
// word, a common word, two words, an exact phrase (exact mode) and a word common in the other matters but
// rare in this one, in an early and a late matter (7 and 49 of 50). The connection is in the state the
// application leaves it: its statement cache warm. Prints per query the median and 95th percentile of both
// and the ratio of the medians (goals: at most 1.5, and a 95th percentile under 50 ms; the exact phrase's under
// 5 ms, growing with the spans no faster than they do: compare the sizes given as the argument), the exact
// phrase against the walk of the versions' index bare, and beside it the statement that reads and sorts every
// span the phrase names (what was run before the walk); then the common word
// on a second connection of the same file keyed alike but with the engine's default lookaside (what the
// workspace connection's own lookaside saves), and the time of the schema migration's index rebuild.
// Usage: span_search_bench [spans, default 1000000]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_workspace.h"
#include "common/span_index_match.h"
#include "db/migrations/migration_routines.h"
#include "secure_storage/database_unlock.h"
#include "document_foundation/operations/span_index_merge.h"
#include "document_foundation/operations/span_search.h"
#include "document_foundation/operations/span_store.h"

namespace {

using namespace tessaron;
using Clock = std::chrono::steady_clock;

constexpr int kMatters = 50;
constexpr int kVersionsPerMatter = 10;
constexpr int kWordsPerSpan = 14;
constexpr int kRounds = 60;
// An early and a late matter: the late one's postings sit behind those of most others.
constexpr int kSearchedMatters[] = {7, 49};
bool searched(int m) { return m == 7 || m == 49; }

std::string matter_id(int m) { return "matter:" + std::to_string(m); }
std::string version_id(int m, int v) { return "document-version:" + std::to_string(m) + "-" + std::to_string(v); }
std::string document_id(int m, int v) { return "document:" + std::to_string(m) + "-" + std::to_string(v); }
std::string hash_of(int m, int v) {
  std::string hash = std::to_string(m * 100 + v);
  return std::string(64 - hash.size(), '0') + hash;
}

// A vocabulary of made-up words whose frequency falls with their rank (roughly Zipf), so that the first
// words are common and the last ones rare.
std::vector<std::string> vocabulary() {
  static const char* kSyllables[] = {"ka", "lo", "mi", "ren", "tor", "vas", "pel", "dru", "sen", "qua", "bix", "nor"};
  std::vector<std::string> words;
  for (int a = 0; a < 12; ++a) {
    for (int b = 0; b < 12; ++b) {
      for (int c = 0; c < 12; ++c) words.push_back(std::string(kSyllables[a]) + kSyllables[b] + kSyllables[c]);
    }
  }
  return words;  // 1,728 words
}

struct Corpus {
  std::vector<std::string> words;
  std::vector<double> cumulative;  // Zipf weights, summed
};

std::size_t draw_rank(const Corpus& corpus, std::mt19937_64& random) {
  const double u = static_cast<double>(random() >> 11) / static_cast<double>(1ULL << 53) * corpus.cumulative.back();
  return static_cast<std::size_t>(std::lower_bound(corpus.cumulative.begin(), corpus.cumulative.end(), u) -
                                  corpus.cumulative.begin());
}

void fill(db::Connection& c, long spans) {
  Corpus corpus{vocabulary(), {}};
  double sum = 0;
  for (std::size_t i = 0; i < corpus.words.size(); ++i) corpus.cumulative.push_back(sum += 1.0 / double(i + 1));
  std::mt19937_64 random(20261215);
  if (!c.execute_batch("BEGIN")) throw std::runtime_error("begin failed");
  for (int m = 0; m < kMatters; ++m) {
    bench::run(c, "INSERT INTO matters (id, name) VALUES (?1, 'Bench')", matter_id(m));
    for (int v = 0; v < kVersionsPerMatter; ++v) {
      bench::run(c,
                 "INSERT INTO documents (id, matter_id, path, name, extension, size_bytes, fingerprint) "
                 "VALUES (?1, ?2, ?3, 'd.txt', 'txt', 1, ?4)",
                 document_id(m, v), matter_id(m), "doc-" + document_id(m, v), hash_of(m, v));
      bench::run(c,
                 "INSERT INTO document_versions (id, document_id, version_number, path, name, extension, size_bytes, "
                 "fingerprint, mime_type, source_hash) VALUES (?1, ?2, 1, ?3, 'd.txt', 'txt', 1, ?4, 'text/plain', ?4)",
                 version_id(m, v), document_id(m, v), "version-" + version_id(m, v), hash_of(m, v));
    }
  }
  auto span = c.prepare(
      "INSERT INTO extraction_spans (matter_id, document_id, document_version_id, ordinal, page, paragraph, "
      "source_hash, text, start_offset, end_offset) VALUES (?1, ?2, ?3, ?4, 1, ?5, ?6, ?7, ?8, ?9)");
  auto row = c.prepare(
      "INSERT INTO extraction_spans_fts (rowid, text, matter_tag, matter_id, document_id, document_version_id, page, "
      "paragraph, source_hash, span_id) VALUES (?7, ?1, ?8, ?2, ?3, ?4, 1, ?5, ?6, ?7)");
  if (!span || !row) throw std::runtime_error("prepare failed");
  const long per_version = spans / (kMatters * kVersionsPerMatter);
  for (int m = 0; m < kMatters; ++m) {
    for (int v = 0; v < kVersionsPerMatter; ++v) {
      std::int64_t offset = 0;
      for (long n = 0; n < per_version; ++n) {
        std::string text;
        for (int w = 0; w < kWordsPerSpan; ++w) {
          if (w > 0) text += ' ';
          text += corpus.words[draw_rank(corpus, random)];
        }
        // The planted words: one rare everywhere, one common elsewhere but rare in the searched matter, and
        // a phrase of common words.
        const std::uint64_t pick = random() % 10000;
        if (searched(m) && pick < 3) text += " zephyrine";
        if (!searched(m) ? pick < 2000 : pick < 1) text += " glacierwort";
        if (pick % 500 == 7) text += " breach of the agreement";
        const auto length = static_cast<std::int64_t>(text.size());
        const std::int64_t paragraph = n + 1;
        if (!span.value().reset() ||
            !span.value().bind_all(matter_id(m), document_id(m, v), version_id(m, v), std::int64_t{n}, paragraph,
                                   hash_of(m, v), text, offset, offset + length) ||
            !span.value().run()) {
          throw std::runtime_error("span insert failed: " + db::sqlite_error_text(c.handle()));
        }
        const std::int64_t id = c.last_insert_rowid();
        if (!row.value().reset() ||
            !row.value().bind_all(text, matter_id(m), document_id(m, v), version_id(m, v), paragraph, hash_of(m, v),
                                  id, span_index_matter_tag(matter_id(m))) ||
            !row.value().run()) {
          throw std::runtime_error("index insert failed");
        }
        offset += length;
      }
    }
  }
  if (!c.execute_batch("COMMIT")) throw std::runtime_error("commit failed");
  // The index as the span store leaves it: its segments merged by the store's steps (the workspace's index
  // does not merge itself as it is written).
  for (;;) {
    auto merged = merge_span_index_step(c, SpanBatchLimits{}.merge_pages);
    if (!merged) throw std::runtime_error("merge failed: " + merged.error());
    if (!merged.value()) break;
  }
}

// The bare statement: prepared once, as the door keeps its statements prepared on the connection, then for
// each round reset, bound and stepped through the C API, every column read.
class BareStatement {
 public:
  BareStatement(db::Connection& c, const std::string& sql) : c_(c) {
    if (sqlite3_prepare_v2(c.handle(), sql.c_str(), -1, &statement_, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(c.handle()));
    }
  }
  ~BareStatement() { sqlite3_finalize(statement_); }
  BareStatement(const BareStatement&) = delete;
  BareStatement& operator=(const BareStatement&) = delete;

  std::size_t run(const std::vector<std::string>& values, std::int64_t limit) {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    int index = 0;
    for (const std::string& value : values) {
      sqlite3_bind_text(statement_, ++index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    }
    sqlite3_bind_int64(statement_, ++index, limit);
    std::size_t rows = 0;
    int rc = 0;
    while ((rc = sqlite3_step(statement_)) == SQLITE_ROW) {
      for (int column = 0; column < 6; ++column) (void)sqlite3_column_text(statement_, column);
      ++rows;
    }
    if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(c_.handle()));
    return rows;
  }

 private:
  db::Connection& c_;
  sqlite3_stmt* statement_ = nullptr;
};

constexpr const char* kBareFullText =
    "SELECT document_id, document_version_id, CAST(page AS INTEGER), "
    "CASE WHEN paragraph = '' THEN NULL ELSE CAST(paragraph AS INTEGER) END, source_hash, "
    "snippet(extraction_spans_fts, 0, '[', ']', '...', 24) "
    "FROM extraction_spans_fts WHERE extraction_spans_fts MATCH ?2 AND matter_id = ?1 LIMIT ?3";
// The exact phrase as it was read before the walk: every span the phrase names read and sorted.
constexpr const char* kBarePhraseSorted =
    "SELECT e.document_id, e.document_version_id, e.page, e.paragraph, e.source_hash, "
    "substr(e.text, max(instr(lower(e.text), lower(?3)) - 60, 1), 240) "
    "FROM extraction_spans_fts f JOIN extraction_spans e ON e.id = f.rowid "
    "WHERE extraction_spans_fts MATCH ?2 AND e.matter_id = ?1 AND instr(lower(e.text), lower(?3)) > 0 "
    "ORDER BY e.document_version_id, e.ordinal LIMIT ?4";

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * double(values.size())))];
}

double milliseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const long spans = argc > 1 ? std::atol(argv[1]) : 1'000'000;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line as it is measured, also into a file
  bench::BenchWorkspace workspace;
  int failures = 0;
  workspace.on_connection([&](db::Connection& c) {
    const auto filled = Clock::now();
    fill(c, spans);
    std::printf("%ld spans over %d matters written in %.1f s\n", spans, kMatters, milliseconds_since(filled) / 1000);

    struct Query {
      const char* name;
      std::string text;
      bool exact;
    };
    const std::vector<std::string> words = vocabulary();
    const std::vector<Query> queries = {
        {"rare word", "zephyrine", false},
        {"common word", words[0], false},
        {"two words", words[0] + " " + words[1], false},
        {"exact phrase", "breach of the agreement", true},
        {"common elsewhere, rare in the matter", "glacierwort", false},
    };
    bench::warm_statement_cache(c);
    for (const int searched_matter : kSearchedMatters) {
    const std::string matter = matter_id(searched_matter);
    std::printf("%s (of %d matters)\n", matter.c_str(), kMatters);
    for (const Query& query : queries) {
      const SearchInput input{workspace.folder, matter, query.text, query.exact, std::nullopt};
      std::vector<double> body, raw, sorted;
      std::size_t hits = 0, raw_rows = 0;
      BareStatement statement(c, query.exact ? std::string(exact_phrase_walk_statement()) : std::string(kBareFullText));
      BareStatement sorting(c, kBarePhraseSorted);
      for (int round = 0; round < kRounds; ++round) {
        auto start = Clock::now();
        auto found = search_document_spans(c, input);
        if (!found) throw std::runtime_error(found.error());
        const std::string answer = search_hits_text(found.value());
        body.push_back(milliseconds_since(start));
        hits = found.value().size();
        (void)answer;

        const std::string phrase = span_index_matter_match(matter, "\"" + query.text + "\"");
        start = Clock::now();
        raw_rows = query.exact
                       ? statement.run({matter, phrase, query.text}, 25)
                       : statement.run({matter, span_index_matter_match(matter, default_match_expression(query.text))}, 25);
        raw.push_back(milliseconds_since(start));
      }
      // The earlier statement in rounds of its own, as it reads other pages than the walk (between the body's
      // rounds it would take the walk's pages out of the page cache).
      for (int round = 0; query.exact && round < kRounds; ++round) {
        const auto start = Clock::now();
        (void)sorting.run({matter, span_index_matter_match(matter, "\"" + query.text + "\""), query.text}, 25);
        sorted.push_back(milliseconds_since(start));
      }
      const double ratio = percentile(body, 0.5) / percentile(raw, 0.5);
      const double p95 = percentile(body, 0.95);
      const bool met = ratio <= 1.5 && p95 < 50;
      if (!met) ++failures;
      std::printf("%-38s %3zu hits (bare %3zu): body median %7.2f ms p95 %7.2f ms; bare median %7.2f ms p95 %7.2f ms; "
                  "ratio %.2f %s\n",
                  query.name, hits, raw_rows, percentile(body, 0.5), p95, percentile(raw, 0.5),
                  percentile(raw, 0.95), ratio, met ? "(goal met)" : "(goal missed: ratio <= 1.5, p95 < 50 ms)");
      if (query.exact) {
        std::printf("%-38s every named span read and sorted, bare: median %7.2f ms p95 %7.2f ms; the exact phrase's "
                    "p95 %s 5 ms\n",
                    "", percentile(sorted, 0.5), percentile(sorted, 0.95), p95 < 5 ? "within" : "above the goal of");
      }
    }
    }
    // The common word on a connection with the default lookaside, its statement cache warm too.
    {
      auto other = db::Connection::open(workspace.folder + "/ombra_matter.db", db::OpenMode::MustExist);
      if (!other) throw std::runtime_error(other.error());
      if (workspace.store.entries.size() != 1) throw std::runtime_error("no single workspace key");
      const std::string key = workspace.store.entries.begin()->second;
      if (auto keyed = unlock_database(other.value(), key); !keyed) throw std::runtime_error(keyed.error());
      bench::warm_statement_cache(other.value());
      const SearchInput input{workspace.folder, matter_id(kSearchedMatters[0]), words[0], false, std::nullopt};
      std::vector<double> own, fallback;
      for (int round = 0; round < kRounds; ++round) {
        auto start = Clock::now();
        if (!search_document_spans(c, input)) throw std::runtime_error("search failed");
        own.push_back(milliseconds_since(start));
        start = Clock::now();
        if (!search_document_spans(other.value(), input)) throw std::runtime_error("search failed");
        fallback.push_back(milliseconds_since(start));
      }
      std::printf("common word, workspace connection median %.2f ms against default lookaside %.2f ms: ratio %.2f\n",
                  percentile(own, 0.5), percentile(fallback, 0.5), percentile(own, 0.5) / percentile(fallback, 0.5));
    }
    // The rebuild of the index that the schema migration does, on the same rows, undone afterwards.
    bench::run(c, "BEGIN");
    const auto rebuilt = Clock::now();
    if (auto done = db::migrations::run_migration_v19(c); !done) throw std::runtime_error(done.error());
    std::printf("index rebuild of the schema migration over %ld spans: %.1f s\n", spans,
                milliseconds_since(rebuilt) / 1000);
    bench::run(c, "ROLLBACK");
  });
  std::printf("%d of 10 queries missed a goal\n", failures);
  return 0;
}
