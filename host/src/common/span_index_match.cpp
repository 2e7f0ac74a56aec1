/*
 * Builds full-text match expressions limited to one matter, hashing its id to 65 letters and
 * digits that need no escaping inside the quotes.
 */
#include "common/span_index_match.h"

#include "common/sha256.h"

namespace tessaron {

std::string span_index_matter_tag(std::string_view matter_id) { return "m" + sha256_hex(matter_id); }

std::string span_index_matter_match(std::string_view matter_id, std::string_view terms) {
  std::string expression = "matter_tag : \"" + span_index_matter_tag(matter_id) + "\" AND text : (";
  expression += terms;
  expression += ')';
  return expression;
}

}  // namespace tessaron
