// Reads one request of the loopback sign-in server from its connection: up to the end of the header
// block (the first CR LF CR LF, else the first LF LF) and the Content-Length bytes after it, a chunk at a
// time. Reading also ends when a read fails, answers nothing, waits longer than the read time-out, or when
// the read deadline after the accept has passed; what was read by then is the request.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessaron {

struct AuthCallbackLimits {
  std::chrono::milliseconds read_timeout{3000};   // the longest wait of one read
  std::chrono::milliseconds read_deadline{5000};  // reading ends at the latest this long after the accept
  std::chrono::milliseconds write_timeout{3000};
  std::size_t read_chunk = 4096;
  std::size_t request_limit = 65536;
  std::chrono::milliseconds accept_retry{100};  // the pause after a failed accept
};

struct CallbackRequest {
  enum class Outcome { read, too_large };
  Outcome outcome = Outcome::read;
  std::string bytes;  // empty when the client sent nothing
};

CallbackRequest read_callback_request(int fd, const AuthCallbackLimits& limits,
                                      std::chrono::steady_clock::time_point accepted);

// The Content-Length of a header block: the last line whose upper-cased form starts with
// "CONTENT-LENGTH:" and whose trimmed value is an unsigned decimal number (a leading "+" allowed).
std::optional<std::size_t> header_content_length(std::string_view header_block);

// Whether the line starts with the prefix once its ASCII letters are upper-cased (header names).
bool starts_with_ascii_upper(std::string_view line, std::string_view upper_prefix);

}  // namespace tessaron
