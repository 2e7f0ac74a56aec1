/*
 * Collects one request from a socket under a size limit and two time limits. Each pass waits for
 * bytes, reads a chunk and appends it; once the header block is complete its Content-Length is
 * read, and the loop ends when that many body bytes have followed. A time-out or a closed
 * connection is not reported as such: the caller gets the bytes so far, perhaps none, and only an
 * oversized request has its own outcome.
 */
#include "secure_storage/auth_callback_request.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <limits>
#include <vector>

#include "common/utf8.h"
#include "common/white_space.h"

namespace tessaron {

namespace {

using Clock = std::chrono::steady_clock;

std::optional<std::size_t> unsigned_decimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::size_t digit = static_cast<std::size_t>(c - '0');
    // Tests before multiplying, so the value never wraps. With 64 bits, 1844674407370955161 may
    // still take the digit 5, which gives the maximum, but not 6.
    if (value > (std::numeric_limits<std::size_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Where the header block ends (just after its blank line), or nothing yet.
std::optional<std::size_t> header_end(std::string_view bytes) {
  if (const std::size_t at = bytes.find("\r\n\r\n"); at != std::string_view::npos) return at + 4;
  if (const std::size_t at = bytes.find("\n\n"); at != std::string_view::npos) return at + 2;
  return std::nullopt;
}

// Waits for bytes until the time given; false on a time-out or a failure.
bool wait_readable(int fd, Clock::time_point until) {
  while (true) {
    // Rounded up, since a remainder under a millisecond would otherwise become a wait of 0 and end
    // early. Worked out anew after each interrupted wait, so signals cannot stretch the limit.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) return false;
    pollfd watched{fd, POLLIN, 0};
    const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

}  // namespace

bool starts_with_ascii_upper(std::string_view line, std::string_view upper_prefix) {
  if (line.size() < upper_prefix.size()) return false;
  for (std::size_t i = 0; i < upper_prefix.size(); ++i) {
    char c = line[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper_prefix[i]) return false;
  }
  return true;
}

std::optional<std::size_t> header_content_length(std::string_view header_block) {
  const std::string text = utf8_lossy(header_block);
  std::optional<std::size_t> length;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line = std::string_view(text).substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (starts_with_ascii_upper(line, "CONTENT-LENGTH:")) {
      // A value that is no number leaves the earlier one in place: "5" then "abc" gives 5, "5"
      // then "7" gives 7.
      if (auto value = unsigned_decimal(trim_unicode_white_space(line.substr(15)))) length = value;
    }
    start = end + 1;
  }
  return length;
}

CallbackRequest read_callback_request(int fd, const AuthCallbackLimits& limits, Clock::time_point accepted) {
  CallbackRequest request;
  std::string& bytes = request.bytes;
  std::vector<char> chunk(limits.read_chunk);
  const Clock::time_point deadline = accepted + limits.read_deadline;
  std::optional<std::size_t> body_start;
  std::optional<std::size_t> content_length;
  while (true) {
    // With the default limits, a client that sends a little at 2 s and 4 s after the accept is cut
    // off at 5 s, not 7 s.
    const Clock::time_point until = std::min(deadline, Clock::now() + limits.read_timeout);
    if (!wait_readable(fd, until)) break;
    const ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Checked before appending, so the buffer never exceeds the limit; a request of exactly the
    // limit passes.
    if (bytes.size() + static_cast<std::size_t>(n) > limits.request_limit) {
      request.outcome = CallbackRequest::Outcome::too_large;
      return request;
    }
    bytes.append(chunk.data(), static_cast<std::size_t>(n));
    if (!body_start) {
      // Searches all bytes so far, not just the new chunk, because the blank line may be split
      // between two reads.
      body_start = header_end(bytes);
      if (body_start) content_length = header_content_length(std::string_view(bytes).substr(0, *body_start));
    }
    // Subtracting from the size avoids the overflow that adding a huge Content-Length to the start
    // could cause. Without that header the request ends with its header block.
    if (body_start && bytes.size() - *body_start >= content_length.value_or(0)) break;
  }
  return request;
}

}  // namespace tessaron
