/*
 * Tests text by its length in bytes, by blankness and by control characters, and measures a JSON
 * value by the text it produces. A refusal names the field but does not repeat the value. Length
 * is tested first, so text over the limit is refused without being scanned.
 */
#include "common/record_checks.h"

#include "common/compact_json.h"
#include "common/white_space.h"

namespace tessaron {

Status<std::string> require_text(std::string_view value, std::string_view field) {
  if (value.size() > kRequiredTextMaxBytes || is_blank(value)) return fail(std::string(field) + " is invalid");
  return ok_unit();
}

bool holds_control_character(std::string_view value) {
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto byte = static_cast<unsigned char>(value[i]);
    // In UTF-8 these byte values never occur inside a multi-byte character, so a single byte is
    // enough to decide.
    if (byte < 0x20 || byte == 0x7F) return true;
    // U+0080 to U+009F are the two bytes C2 80 to C2 9F.
    if (byte == 0xC2 && i + 1 < value.size()) {
      const auto next = static_cast<unsigned char>(value[i + 1]);
      // C2 A0, the no-break space, lies just past this range and is not a control character.
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

Status<std::string> require_identifier(std::string_view value, std::string_view field) {
  if (value.size() > kIdentifierMaxBytes || is_blank(value) || holds_control_character(value)) {
    return fail(std::string(field) + " is invalid");
  }
  return ok_unit();
}

Result<std::string, std::string> json_field_text(const Json& value, std::string_view field, std::uint64_t max_bytes) {
  auto text = compact_json_text(value);
  if (!text) return fail(std::string(field) + " is invalid");
  // Text of exactly max_bytes passes.
  if (text.value().size() > max_bytes) return fail(std::string(field) + " is too large");
  return std::move(text).value();
}

}  // namespace tessaron
