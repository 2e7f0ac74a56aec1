// Span search over one matter's extracted spans: the default mode asks the full-text index for every
// white-space-separated term of the query (each a quoted string, so no query syntax of the index is
// exposed) and answers its snippets; the exact mode finds the query as an ASCII-case-insensitive substring
// and answers 240 characters around the first occurrence, narrowed first by the index to the spans that
// hold the query's words as a phrase. A query without letter or digit (punctuation, combining marks alone)
// is answered in both modes by scanning the matter's spans for the substring, with the exact mode's window.
// Spans of a tombstoned version are found in no mode. Nothing is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "db/sqlite.h"

namespace tessaron {

struct SearchInput {
  std::string workspace_path;
  std::string matter_id;
  std::string query;
  std::optional<bool> exact;
  std::optional<std::uint64_t> limit;
};

// The object's members of these names (others ignored) or an array of all five in declared order; the
// messages of the value readers ("missing field `query`", "invalid value: integer `-1`, expected u64").
Result<SearchInput, std::string> read_search_input(const Json& value);

struct SearchHit {
  std::string document_id;
  std::string document_version_id;
  std::int64_t page = 0;
  std::optional<std::int64_t> paragraph;
  std::string source_hash;
  std::string snippet;
};

// The JSON text of the array of the hits, each {documentId, documentVersionId, page, paragraph, sourceHash,
// snippet} in this order (paragraph null when it has none); a text that is not valid UTF-8 is written with
// each ill-formed part replaced by U+FFFD, as the bridge writes any answer's text.
std::string search_hits_text(const std::vector<SearchHit>& hits);

inline constexpr const char* kSearchQueryLength = "Search query must contain 1 to 500 characters";
inline constexpr const char* kSearchQueryInvalid = "Invalid or unavailable search query: ";

// The default mode's full-text expression: each term of the query as a string of the index, its double
// quotes doubled, the terms joined by spaces.
std::string default_match_expression(std::string_view query);

// The exact mode's statement that walks the (version, ordinal) index of the matter's versions in the
// answer's order, taken when the phrase names many of the matter's spans (its plan is looked at in tests).
std::string_view exact_phrase_walk_statement();

// The hits of the input's query in its matter on the locked connection (the input's workspace path is not
// read), or the failure text.
Result<std::vector<SearchHit>, std::string> search_document_spans(db::Connection& connection,
                                                                  const SearchInput& input);

}  // namespace tessaron
