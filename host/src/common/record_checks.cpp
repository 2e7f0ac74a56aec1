#include "common/record_checks.h"

#include "common/compact_json.h"
#include "common/white_space.h"

namespace tessaron {

Status<std::string> require_text(std::string_view value, std::string_view field) {
  if (value.size() > kRequiredTextMaxBytes || is_blank(value)) return fail(std::string(field) + " is invalid");
  return ok_unit();
}

Result<std::string, std::string> json_field_text(const Json& value, std::string_view field, std::uint64_t max_bytes) {
  auto text = compact_json_text(value);
  if (!text) return fail(std::string(field) + " is invalid");
  if (text.value().size() > max_bytes) return fail(std::string(field) + " is too large");
  return std::move(text).value();
}

}  // namespace tessaron
