// What the loopback sign-in server answers to one request, and the token pair that the request hands
// over when it is a valid POST /token from an allowed origin. The answers have no Content-Length: the
// connection is closed after them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "secure_storage/auth_callback_origin.h"

namespace tessaron {

struct CallbackAnswer {
  std::string response;
  std::optional<Json> session;  // {"access_token", "refresh_token"}, both trimmed, 1 to 4096 bytes each
};

inline constexpr std::size_t kMaxTokenBytes = 4096;
// The body of the "400 Bad Request" answer to a POST /token whose body holds no valid token pair.
inline constexpr const char* kNoTokensText = "No authentication tokens found";

CallbackAnswer answer_callback_request(std::string_view request, const CallbackOriginPolicy& policy);

// "HTTP/1.1 413 Payload Too Large", for a request beyond the size limit.
std::string too_large_answer();

}  // namespace tessaron
