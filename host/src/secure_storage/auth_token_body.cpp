/*
 * Turns a request body into a token pair, or into nothing when its shape is wrong. The strict
 * parser runs first; the array form is then read by position and the object form by member name.
 */
#include "secure_storage/auth_token_body.h"

#include "common/strict_json.h"

namespace tessaron {

namespace {

// The text under either name; nothing when it is missing, given twice or not a text.
std::optional<std::string> member_text(const Json& object, const char* name, const char* other_name) {
  const auto first = object.find(name);
  const auto second = object.find(other_name);
  // True when both names are present or both are missing; exactly one may be given, so
  // "access_token" beside "accessToken" is refused even with equal texts.
  if ((first == object.end()) == (second == object.end())) return std::nullopt;
  const Json& value = first != object.end() ? *first : *second;
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

}  // namespace

std::optional<TokenBody> read_token_body(std::string_view body) {
  auto parsed = read_strict_json(body);
  if (!parsed) return std::nullopt;
  const Json& value = parsed.value();
  if (value.is_array()) {
    // The size is tested first, so that both positions exist when they are read.
    if (value.size() != 2 || !value[0].is_string() || !value[1].is_string()) return std::nullopt;
    return TokenBody{value[0].get<std::string>(), value[1].get<std::string>()};
  }
  if (!value.is_object()) return std::nullopt;
  auto access = member_text(value, "access_token", "accessToken");
  auto refresh = member_text(value, "refresh_token", "refreshToken");
  if (!access || !refresh) return std::nullopt;
  return TokenBody{std::move(*access), std::move(*refresh)};
}

}  // namespace tessaron
