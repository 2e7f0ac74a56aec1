// How the full-text index of extraction spans names a matter: each row carries its matter's tag in an
// indexed column, one token that the tokenizer keeps whole (a matter id holds ":" and "-", which it
// splits), so that a search of one matter intersects the tag's postings with the terms' instead of
// reading every posting of a term in every matter.
#pragma once

#include <string>
#include <string_view>

namespace tessaron {

// "m" followed by the lowercase hexadecimal SHA-256 of the matter id.
std::string span_index_matter_tag(std::string_view matter_id);

// The match expression for `terms` (an expression of the index's own syntax) within one matter's rows:
// matter_tag : "<tag>" AND text : (<terms>).
std::string span_index_matter_match(std::string_view matter_id, std::string_view terms);

}  // namespace tessaron
