// The body of POST /token: {"access_token": text, "refresh_token": text} (also named "accessToken" and
// "refreshToken"; other members ignored), or the two texts as a JSON array, access token first.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessaron {

struct TokenBody {
  std::string access_token;
  std::string refresh_token;
};

// Nothing for a body that is not such a value: a member given twice (under either name), a missing
// member, a value that is not a text, or anything but white space after the value.
std::optional<TokenBody> read_token_body(std::string_view body);

}  // namespace tessaron
