// The full-text index of extraction spans rebuilt: each row carries its matter's tag in an indexed column
// (a search of one matter then reads only that matter's postings), its span's id as its rowid (the deletes
// of a version's rows and the joins to a span use it), and the combining marks of the Indic scripts stay
// inside tokens (a Devanagari word is one token, not the fragments between its vowel signs and viramas).
// Every row of the old index is copied as it stands, in its order.
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/span_index_match.h"
#include "db/migrations/migration_progress.h"
#include "db/migrations/migration_routines.h"
#include "db/migrations/schema_queries.h"

namespace tessaron::db::migrations {
namespace {

constexpr std::string_view kFailure = "Migration v19 span index rebuild failed: ";
constexpr std::int64_t kChunkRows = 20000;

// The combining marks (Unicode categories Mn and Mc) of the Devanagari, Bengali, Gurmukhi, Gujarati,
// Oriya, Tamil, Telugu, Kannada and Malayalam blocks.
constexpr std::pair<char32_t, char32_t> kIndicMarks[] = {
    {0x0900, 0x0903}, {0x093A, 0x093C}, {0x093E, 0x094F}, {0x0951, 0x0957}, {0x0962, 0x0963}, {0x0981, 0x0983},
    {0x09BC, 0x09BC}, {0x09BE, 0x09C4}, {0x09C7, 0x09C8}, {0x09CB, 0x09CD}, {0x09D7, 0x09D7}, {0x09E2, 0x09E3},
    {0x09FE, 0x09FE}, {0x0A01, 0x0A03}, {0x0A3C, 0x0A3C}, {0x0A3E, 0x0A42}, {0x0A47, 0x0A48}, {0x0A4B, 0x0A4D},
    {0x0A51, 0x0A51}, {0x0A70, 0x0A71}, {0x0A75, 0x0A75}, {0x0A81, 0x0A83}, {0x0ABC, 0x0ABC}, {0x0ABE, 0x0AC5},
    {0x0AC7, 0x0AC9}, {0x0ACB, 0x0ACD}, {0x0AE2, 0x0AE3}, {0x0AFA, 0x0AFF}, {0x0B01, 0x0B03}, {0x0B3C, 0x0B3C},
    {0x0B3E, 0x0B44}, {0x0B47, 0x0B48}, {0x0B4B, 0x0B4D}, {0x0B55, 0x0B57}, {0x0B62, 0x0B63}, {0x0B82, 0x0B82},
    {0x0BBE, 0x0BC2}, {0x0BC6, 0x0BC8}, {0x0BCA, 0x0BCD}, {0x0BD7, 0x0BD7}, {0x0C00, 0x0C04}, {0x0C3C, 0x0C3C},
    {0x0C3E, 0x0C44}, {0x0C46, 0x0C48}, {0x0C4A, 0x0C4D}, {0x0C55, 0x0C56}, {0x0C62, 0x0C63}, {0x0C81, 0x0C83},
    {0x0CBC, 0x0CBC}, {0x0CBE, 0x0CC4}, {0x0CC6, 0x0CC8}, {0x0CCA, 0x0CCD}, {0x0CD5, 0x0CD6}, {0x0CE2, 0x0CE3},
    {0x0D00, 0x0D03}, {0x0D3B, 0x0D3C}, {0x0D3E, 0x0D44}, {0x0D46, 0x0D48}, {0x0D4A, 0x0D4D}, {0x0D57, 0x0D57},
    {0x0D62, 0x0D63},
};

// Three-byte UTF-8, which every code point of the table needs.
std::string indic_mark_characters() {
  std::string text;
  for (const auto& [first, last] : kIndicMarks) {
    for (char32_t c = first; c <= last; ++c) {
      text += static_cast<char>(0xE0 | (c >> 12));
      text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return text;
}

std::string new_index_batch() {
  return "CREATE VIRTUAL TABLE extraction_spans_fts_v19 USING fts5("
         "text, matter_tag, matter_id UNINDEXED, document_id UNINDEXED, document_version_id UNINDEXED, "
         "page UNINDEXED, paragraph UNINDEXED, source_hash UNINDEXED, span_id UNINDEXED, "
         "tokenize = 'unicode61 remove_diacritics 2 tokenchars ''" + indic_mark_characters() + "''');"
         "CREATE TEMP TABLE span_index_tags_v19 (matter_id TEXT PRIMARY KEY, tag TEXT NOT NULL);"
         "CREATE TEMP TABLE span_index_shared_v19 (span_id PRIMARY KEY);"
         "INSERT INTO temp.span_index_shared_v19 (span_id) "
         "SELECT span_id FROM extraction_spans_fts WHERE span_id IS NOT NULL GROUP BY span_id HAVING count(*) > 1;";
}

// A row whose span id is no positive integer (it points at no span), or one of several rows naming the
// same span, keeps the negative of its old rowid, which no span's id can take.
constexpr std::string_view kCopyChunk =
    "INSERT INTO extraction_spans_fts_v19 (rowid, text, matter_tag, matter_id, document_id, document_version_id, "
    "page, paragraph, source_hash, span_id) "
    "SELECT CASE WHEN f.span_id IN (SELECT span_id FROM temp.span_index_shared_v19) THEN -f.rowid "
    "WHEN typeof(f.span_id) = 'integer' AND f.span_id > 0 THEN f.span_id "
    "WHEN typeof(f.span_id) = 'text' AND f.span_id GLOB '[1-9]*' AND f.span_id NOT GLOB '*[^0-9]*' "
    "AND length(f.span_id) < 19 THEN CAST(f.span_id AS INTEGER) ELSE -f.rowid END, "
    "f.text, t.tag, f.matter_id, f.document_id, f.document_version_id, f.page, f.paragraph, f.source_hash, "
    "f.span_id FROM extraction_spans_fts f LEFT JOIN temp.span_index_tags_v19 t ON t.matter_id = f.matter_id "
    "WHERE f.rowid > ?1 AND f.rowid <= ?2 ORDER BY f.rowid";

Status<std::string> write_tags(Connection& connection) {
  auto matters = connection.prepare("SELECT DISTINCT matter_id FROM extraction_spans_fts WHERE matter_id IS NOT NULL");
  if (!matters) return fail(std::string(kFailure) + matters.error());
  auto insert = connection.prepare("INSERT OR IGNORE INTO temp.span_index_tags_v19 (matter_id, tag) VALUES (?1, ?2)");
  if (!insert) return fail(std::string(kFailure) + insert.error());
  auto read = for_each_row(matters.value(), [&](Statement& row) -> Status<std::string> {
    const std::string matter = row.column_text(0);
    if (auto reset = insert.value().reset(); !reset) return reset;
    if (auto bound = insert.value().bind_all(matter, span_index_matter_tag(matter)); !bound) return bound;
    return insert.value().run();
  });
  if (!read) return fail(std::string(kFailure) + read.error());
  return ok_unit();
}

// 1234567 as "1,234,567", written front to back.
std::string count_text(std::int64_t n) {
  const std::string digits = std::to_string(n);
  const std::size_t first = digits.front() == '-' ? 1 : 0;
  std::string text = digits.substr(0, first);
  for (std::size_t i = first; i < digits.size(); ++i) {
    if (i != first && (digits.size() - i) % 3 == 0) text.push_back(',');
    text.push_back(digits[i]);
  }
  return text;
}

// Copies the old rows in chunks of their rowids, telling the progress each second after the first.
Status<std::string> copy_rows(Connection& connection) {
  auto bounds = connection.prepare("SELECT count(*), coalesce(max(rowid), 0) FROM extraction_spans_fts");
  if (!bounds) return fail(std::string(kFailure) + bounds.error());
  auto row = bounds.value().step();
  if (!row) return fail(std::string(kFailure) + row.error());
  const std::int64_t total = bounds.value().column_int64(0);
  const std::int64_t highest = bounds.value().column_int64(1);
  auto copy = connection.prepare(kCopyChunk);
  if (!copy) return fail(std::string(kFailure) + copy.error());
  auto copied_count = connection.prepare("SELECT count(*) FROM extraction_spans_fts WHERE rowid <= ?1");
  if (!copied_count) return fail(std::string(kFailure) + copied_count.error());

  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  auto next_report = started + std::chrono::seconds(1);
  std::int64_t copied = 0;
  for (std::int64_t low = 0; low < highest; low += kChunkRows) {
    if (auto reset = copy.value().reset(); !reset) return fail(std::string(kFailure) + reset.error());
    if (auto bound = copy.value().bind_all(low, low + kChunkRows); !bound) {
      return fail(std::string(kFailure) + bound.error());
    }
    if (auto ran = copy.value().run(); !ran) return fail(std::string(kFailure) + ran.error());
    copied += connection.changes();
    if (Clock::now() >= next_report) {
      report_migration_progress("Rebuilding the search index: " + count_text(copied) + " of " + count_text(total) +
                                " spans");
      next_report = Clock::now() + std::chrono::seconds(1);
    }
  }
  if (copied != total) {
    return fail(std::string(kFailure) + "copied " + std::to_string(copied) + " of " + std::to_string(total) +
                " rows");
  }
  if (Clock::now() - started >= std::chrono::seconds(1)) {
    report_migration_progress("Rebuilt the search index: " + count_text(total) + " spans");
  }
  return ok_unit();
}

}  // namespace

Status<std::string> run_migration_v19(Connection& connection) {
  static const std::string create = new_index_batch();
  if (auto done = run_migration_batch(connection, create, kFailure); !done) return done;
  if (auto done = write_tags(connection); !done) return done;
  if (auto done = copy_rows(connection); !done) return done;
  if (auto done = run_migration_batch(connection, "DROP TABLE temp.span_index_tags_v19; DROP TABLE temp.span_index_shared_v19; "
                                      "DROP TABLE extraction_spans_fts;",
                                      kFailure);
      !done) {
    return done;
  }
  return run_migration_batch(connection, "ALTER TABLE extraction_spans_fts_v19 RENAME TO extraction_spans_fts;",
                             kFailure);
}

}  // namespace tessaron::db::migrations
