/*
 * Builds the texts of decoding failures by joining fixed phrases with names, counts and the
 * caller's wording of what was expected.
 */
#include "common/decoding_messages.h"

#include "common/utf8.h"

namespace tessaron {

std::string missing_field_message(std::string_view name) { return "missing field `" + std::string(name) + "`"; }

// Only the received name goes through utf8_lossy; expected_names is inserted unchanged, so it must
// arrive already worded, as expected_names_text does it.
std::string unknown_field_message(std::string_view name, std::string_view expected_names) {
  return "unknown field `" + utf8_lossy(name) + "`, expected " + std::string(expected_names);
}

std::string unknown_variant_message(std::string_view tag, std::string_view expected_names) {
  return "unknown variant `" + utf8_lossy(tag) + "`, expected " + std::string(expected_names);
}

std::string invalid_length_message(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

// Only 1 takes the singular: 0 gives "with 0 elements".
std::string with_elements_text(std::string_view what, std::size_t count) {
  return std::string(what) + " with " + std::to_string(count) + (count == 1 ? " element" : " elements");
}

std::string elements_in_sequence_text(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " element in sequence" : " elements in sequence");
}

}  // namespace tessaron
