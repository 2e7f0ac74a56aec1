#include "document_foundation/operations/span_search.h"

#include <array>
#include <tuple>

#include "common/decoding_messages.h"
#include "common/json_describe.h"
#include "common/json_sink.h"
#include "common/json_text.h"
#include "common/json_values.h"
#include "common/letters.h"
#include "common/span_index_match.h"
#include "common/utf8.h"
#include "common/white_space.h"

namespace tessaron {

namespace {

constexpr std::size_t kMostCharacters = 500;
constexpr std::uint64_t kDefaultLimit = 25;
constexpr std::uint64_t kLargestLimit = 100;
constexpr std::string_view kRecord = "struct SearchInput";

// ---- Statements (fixed text; values bound) ----

// Every statement leaves out the spans of a version whose job is still writing them (its staging mark):
// a document's text is found whole or not at all.
constexpr std::string_view kFullText =
    "SELECT document_id, document_version_id, CAST(page AS INTEGER), "
    "CASE WHEN paragraph = '' THEN NULL ELSE CAST(paragraph AS INTEGER) END, source_hash, "
    "snippet(extraction_spans_fts, 0, '[', ']', '...', 24) "
    "FROM extraction_spans_fts WHERE extraction_spans_fts MATCH ?2 AND matter_id = ?1 "
    "AND NOT EXISTS (SELECT 1 FROM extraction_span_stagings st "
    "WHERE st.document_version_id = extraction_spans_fts.document_version_id) LIMIT ?3";
constexpr std::string_view kPhraseExact =
    "SELECT e.document_id, e.document_version_id, e.page, e.paragraph, e.source_hash, "
    "substr(e.text, max(instr(lower(e.text), lower(?3)) - 60, 1), 240) "
    "FROM extraction_spans_fts f JOIN extraction_spans e ON e.id = f.rowid "
    "WHERE extraction_spans_fts MATCH ?2 AND e.matter_id = ?1 AND instr(lower(e.text), lower(?3)) > 0 "
    "AND NOT EXISTS (SELECT 1 FROM extraction_span_stagings st WHERE st.document_version_id = e.document_version_id) "
    "ORDER BY e.document_version_id, e.ordinal LIMIT ?4";
// The same rows in the same order, read by walking the (version, ordinal) index of the matter's versions
// in that order: an index entry whose span the phrase does not name is passed over without its row, and the
// walk stops at the limit. Every span's version belongs to a document of the span's matter (the spans' insert
// guard), so the matter's versions hold all its spans.
constexpr std::string_view kPhraseExactWalk =
    "SELECT e.document_id, e.document_version_id, e.page, e.paragraph, e.source_hash, "
    "substr(e.text, max(instr(lower(e.text), lower(?3)) - 60, 1), 240) "
    "FROM extraction_spans e INDEXED BY sqlite_autoindex_extraction_spans_1 "
    "WHERE e.document_version_id IN (SELECT dv.id FROM document_versions dv JOIN documents d ON d.id = dv.document_id "
    "WHERE d.matter_id = ?1) "
    "AND e.id IN (SELECT rowid FROM extraction_spans_fts WHERE extraction_spans_fts MATCH ?2) "
    "AND e.matter_id = ?1 AND instr(lower(e.text), lower(?3)) > 0 "
    "AND NOT EXISTS (SELECT 1 FROM extraction_span_stagings st WHERE st.document_version_id = e.document_version_id) "
    "ORDER BY e.document_version_id, e.ordinal LIMIT ?4";
// What chooses between the two: the spans the phrase names (from the index alone) and about how many spans
// the matter has (each version's highest ordinal + 1: the first entry of the version's (version, ordinal)
// index read from its end, one step per version; an aggregate there would read every entry of the version).
constexpr std::string_view kPhraseSizes =
    "SELECT (SELECT count(*) FROM extraction_spans_fts WHERE extraction_spans_fts MATCH ?2), "
    "(SELECT coalesce(sum((SELECT s.ordinal + 1 FROM extraction_spans s INDEXED BY sqlite_autoindex_extraction_spans_1 "
    "WHERE s.document_version_id = dv.id ORDER BY s.ordinal DESC LIMIT 1)), 0) "
    "FROM document_versions dv JOIN documents d ON d.id = dv.document_id WHERE d.matter_id = ?1)";
// An index page holds about this many (version, ordinal) entries.
constexpr std::int64_t kEntriesPerIndexPage = 128;
// A tombstoned version keeps its span rows but has lost its full-text rows; the scan leaves it out too.
constexpr std::string_view kScanExact =
    "SELECT e.document_id, e.document_version_id, e.page, e.paragraph, e.source_hash, "
    "substr(e.text, max(instr(lower(e.text), lower(?2)) - 60, 1), 240) "
    "FROM extraction_spans e JOIN document_versions dv ON dv.id = e.document_version_id "
    "WHERE e.matter_id = ?1 AND dv.lifecycle_state <> 'tombstoned' AND instr(lower(e.text), lower(?2)) > 0 "
    "AND NOT EXISTS (SELECT 1 FROM extraction_span_stagings st WHERE st.document_version_id = e.document_version_id) "
    "ORDER BY e.document_version_id, e.ordinal LIMIT ?3";

std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

// The query with every double quote written twice, between double quotes: one string of the index.
std::string quoted_string(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  quoted += '"';
  return quoted;
}

std::optional<std::int64_t> optional_integer(const db::Statement& row, int column) {
  if (row.column_is_null(column)) return std::nullopt;
  return row.column_int64(column);
}

// A value of a row in the storage class the hit needs; anything else ends the listing.
Status<std::string> expect_class(const db::Statement& row, int column, db::ColumnType type, bool nullable) {
  const db::ColumnType found = row.column_type(column);
  if (found == type || (nullable && found == db::ColumnType::Null)) return ok_unit();
  return fail("Invalid column type at index " + std::to_string(column));
}

Result<std::vector<SearchHit>, std::string> run_statement(db::Connection& connection, std::string_view sql,
                                                          const std::string& matter_id, const std::string& query,
                                                          std::optional<std::string> phrase, std::int64_t limit,
                                                          std::string_view step_prefix) {
  auto statement = connection.cached(sql);
  if (!statement) return fail(std::string(step_prefix) + statement.error());
  db::Statement& s = *statement.value();
  auto bound = phrase ? s.bind_all(matter_id, *phrase, query, limit) : s.bind_all(matter_id, query, limit);
  if (!bound) return fail(std::string(kSearchQueryInvalid) + bound.error());
  std::vector<SearchHit> hits;
  auto read = db::for_each_row(s, [&](db::Statement& row) -> Status<std::string> {
    for (const auto& [column, type, nullable] :
         std::array<std::tuple<int, db::ColumnType, bool>, 6>{{{0, db::ColumnType::Text, false},
                                                               {1, db::ColumnType::Text, false},
                                                               {2, db::ColumnType::Integer, false},
                                                               {3, db::ColumnType::Integer, true},
                                                               {4, db::ColumnType::Text, false},
                                                               {5, db::ColumnType::Text, false}}}) {
      if (auto checked = expect_class(row, column, type, nullable); !checked) return checked;
    }
    hits.push_back({row.column_text(0), row.column_text(1), row.column_int64(2), optional_integer(row, 3),
                    row.column_text(4), row.column_text(5)});
    return ok_unit();
  });
  if (!read) return fail(std::string(step_prefix) + read.error());
  return hits;
}

// The phrase's statement: reading every span the phrase names and sorting them costs a row each, at random;
// walking the index costs a page for every hundred or so spans passed until the limit is reached, which
// (with the named spans spread over the matter) is about limit * spans / named of them. The walk is taken
// when it reads fewer pages; a failure here leaves the choice to the statement that reads every span, whose
// own run then reports it.
std::string_view phrase_statement(db::Connection& connection, const std::string& matter_id, const std::string& phrase,
                                  std::int64_t limit) {
  auto sizes = connection.cached(kPhraseSizes);
  if (!sizes) return kPhraseExact;
  db::Statement& s = *sizes.value();
  if (!s.bind_all(matter_id, phrase)) return kPhraseExact;
  auto row = s.step();
  if (!row || !row.value()) return kPhraseExact;
  const std::int64_t named = s.column_int64(0);
  const std::int64_t spans = s.column_int64(1);
  if (named <= limit) return kPhraseExact;
  // limit * spans / named entries walked, against named rows read.
  const bool walk = static_cast<double>(limit) * static_cast<double>(spans) <=
                    static_cast<double>(named) * static_cast<double>(named) * kEntriesPerIndexPage;
  return walk ? kPhraseExactWalk : kPhraseExact;
}

}  // namespace

Result<SearchInput, std::string> read_search_input(const Json& value) {
  static constexpr std::array<std::string_view, 5> kMembers = {"workspacePath", "matterId", "query", "exact",
                                                               "limit"};
  std::array<const Json*, 5> found{};
  if (value.is_array()) {
    if (value.size() != kMembers.size()) {
      return fail(invalid_length_message(value.size(), with_elements_text(kRecord, kMembers.size())));
    }
    for (std::size_t i = 0; i < kMembers.size(); ++i) found[i] = &value[i];
  } else if (value.is_object()) {
    for (std::size_t i = 0; i < kMembers.size(); ++i) {
      const auto member = value.find(std::string(kMembers[i]));
      if (member != value.end()) found[i] = &*member;
    }
  } else {
    return fail(invalid_type_message(value, kRecord));
  }
  SearchInput input;
  std::string* texts[] = {&input.workspace_path, &input.matter_id, &input.query};
  // In ascending byte order of the names (exact, limit, matterId, query, workspacePath), as every decoder of
  // outside input visits them; then the missing ones in declared order.
  for (const std::size_t i : {std::size_t{3}, std::size_t{4}, std::size_t{1}, std::size_t{2}, std::size_t{0}}) {
    if (found[i] == nullptr || (i >= 3 && found[i]->is_null())) continue;
    if (i == 3) {
      auto exact = json_bool(*found[i]);
      if (!exact) return fail(std::move(exact).error());
      input.exact = exact.value();
    } else if (i == 4) {
      auto limit = json_u64(*found[i]);
      if (!limit) return fail(std::move(limit).error());
      input.limit = limit.value();
    } else {
      auto text = json_string(*found[i]);
      if (!text) return fail(std::move(text).error());
      *texts[i] = std::move(text).value();
    }
  }
  for (std::size_t i = 0; i < 3; ++i) {
    if (found[i] == nullptr) return fail(missing_field_message(kMembers[i]));
  }
  return input;
}

namespace {

// The answer's text, each of its texts as it is, or (lossy) with each ill-formed part of its UTF-8 replaced;
// false when a text is not valid UTF-8 and the answer is not lossy.
bool write_hits(std::string& text, const std::vector<SearchHit>& hits, bool lossy) {
  JsonSink out(text);
  const auto put_text = [&out, lossy](std::string_view name_and_colon, const std::string& value) {
    out.append(name_and_colon);
    return append_json_string(out, lossy ? utf8_lossy(value) : value);
  };
  out.put('[');
  for (std::size_t i = 0; i < hits.size(); ++i) {
    const SearchHit& hit = hits[i];
    if (!put_text(i == 0 ? R"({"documentId":)" : R"(,{"documentId":)", hit.document_id) ||
        !put_text(R"(,"documentVersionId":)", hit.document_version_id)) {
      return false;
    }
    out.append(R"(,"page":)");
    append_json_integer(out, hit.page);
    out.append(R"(,"paragraph":)");
    if (hit.paragraph) {
      append_json_integer(out, *hit.paragraph);
    } else {
      out.append("null");
    }
    if (!put_text(R"(,"sourceHash":)", hit.source_hash) || !put_text(R"(,"snippet":)", hit.snippet)) return false;
    out.put('}');
  }
  out.put(']');
  out.finish();
  return true;
}

}  // namespace

std::string search_hits_text(const std::vector<SearchHit>& hits) {
  std::string text;
  if (write_hits(text, hits, false)) return text;
  text.clear();
  (void)write_hits(text, hits, true);
  return text;
}

std::string default_match_expression(std::string_view query) {
  std::string expression;
  std::string_view rest = trim_unicode_white_space(query);
  while (!rest.empty()) {
    // The term runs up to the next white space character: where trimming the rest would move its start.
    std::size_t end = 0;
    while (end < rest.size()) {
      const std::string_view tail = rest.substr(end);
      const std::string_view trimmed = trim_unicode_white_space(tail);
      if (trimmed.data() != tail.data()) break;
      ++end;
      while (end < rest.size() && (static_cast<unsigned char>(rest[end]) & 0xC0) == 0x80) ++end;
    }
    if (!expression.empty()) expression += ' ';
    expression += quoted_string(rest.substr(0, end));
    rest = trim_unicode_white_space(rest.substr(end));
  }
  return expression;
}

std::string_view exact_phrase_walk_statement() { return kPhraseExactWalk; }

Result<std::vector<SearchHit>, std::string> search_document_spans(db::Connection& connection,
                                                                  const SearchInput& input) {
  const std::string query(trim_unicode_white_space(input.query));
  const std::size_t characters = character_count(query);
  if (characters == 0 || characters > kMostCharacters) return fail(std::string(kSearchQueryLength));
  std::uint64_t limit = input.limit.value_or(kDefaultLimit);
  if (limit == 0) limit = 1;
  if (limit > kLargestLimit) limit = kLargestLimit;
  const auto bound_limit = static_cast<std::int64_t>(limit);

  // The index's tokens are words: punctuation is none, and a combining mark stays inside its word's token, so
  // that a lone vowel sign is a token only where it stands alone. A query without letter or digit therefore
  // cannot be looked up there; in both modes it is answered by scanning the matter's spans.
  if (!has_letter_or_digit(query)) {
    return run_statement(connection, kScanExact, input.matter_id, query, std::nullopt, bound_limit, "");
  }
  if (!input.exact.value_or(false)) {
    return run_statement(connection, kFullText, input.matter_id,
                         span_index_matter_match(input.matter_id, default_match_expression(query)), std::nullopt,
                         bound_limit, kSearchQueryInvalid);
  }
  const std::string phrase = span_index_matter_match(input.matter_id, quoted_string(query));
  return run_statement(connection, phrase_statement(connection, input.matter_id, phrase, bound_limit), input.matter_id,
                       query, phrase, bound_limit, "");
}

}  // namespace tessaron
