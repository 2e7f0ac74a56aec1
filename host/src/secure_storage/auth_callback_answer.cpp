/*
 * Turns the raw bytes of one loopback request into the full response text and, for a token
 * hand-off, the session to pass on. The bytes are first made valid UTF-8, then the request line
 * and Origin are picked out, the path is split off and the policy judges the origin. The order of
 * the branches in answer_callback_request then decides which answer wins. No state is kept between
 * requests, and the views used on the way all point into that one converted text.
 */
#include "secure_storage/auth_callback_answer.h"

#include <utility>
#include <vector>

#include "common/utf8.h"
#include "common/white_space.h"
#include "secure_storage/auth_callback_pages.h"
#include "secure_storage/auth_callback_request.h"
#include "secure_storage/auth_token_body.h"

namespace tessaron {

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Header values are written as given, so they must hold no line break. The origins passed in are
// either ones the policy accepted or its default.
std::string response(std::string_view status, const Headers& headers, std::string_view body) {
  std::string text = "HTTP/1.1 " + std::string(status) + "\r\n";
  for (const auto& [name, value] : headers) text += name + ": " + value + "\r\n";
  text += "\r\n";
  text += body;
  return text;
}

// Answers the preflight a browser sends before a cross-origin request. A page whose origin was
// refused sees the default origin here, which does not match its own, so the browser holds its
// request back.
std::string options_answer(const std::string& origin) {
  return response("204 No Content",
                  {{"Access-Control-Allow-Origin", origin},
                   {"Access-Control-Allow-Methods", "POST, GET, OPTIONS"},
                   {"Access-Control-Allow-Headers", "Content-Type"},
                   {"Access-Control-Allow-Private-Network", "true"},
                   {"Connection", "close"}},
                  "");
}

// The origin header is needed here as well as on the preflight: without it the browser would not
// let the posting page read the body it is to show.
std::string token_answer(const std::string& origin) {
  return response("200 OK",
                  {{"Content-Type", "text/html; charset=utf-8"},
                   {"Access-Control-Allow-Origin", origin},
                   {"Access-Control-Allow-Private-Network", "true"},
                   {"Connection", "close"}},
                  completion_page());
}

std::string no_tokens_answer(const std::string& origin) {
  return response("400 Bad Request",
                  {{"Content-Type", "text/plain; charset=utf-8"},
                   {"Access-Control-Allow-Origin", origin},
                   {"Access-Control-Allow-Private-Network", "true"},
                   {"Connection", "close"}},
                  kNoTokensText);
}

// The bytes of one character are trimmed as a whole; if nothing is left, the character was white
// space.
bool is_white_space_at(std::string_view text, std::size_t at, std::size_t length) {
  return trim_unicode_white_space(text.substr(at, length)).empty();
}

// The words of a line split at white space.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> found;
  std::size_t start = std::string_view::npos;
  for (std::size_t at = 0; at < line.size();) {
    // Steps by whole characters so that white space of several bytes is recognised. The minimum of
    // 1 keeps the loop moving should the length come back as 0.
    const std::size_t length = std::max<std::size_t>(1, utf8_sequence_length(line.substr(at)));
    if (is_white_space_at(line, at, length)) {
      // start is npos between words, so a run of several spaces yields no empty words.
      if (start != std::string_view::npos) found.push_back(line.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
    at += length;
  }
  if (start != std::string_view::npos) found.push_back(line.substr(start));
  return found;
}

// Both views point into the text given to read_head and are valid only as long as it is.
struct RequestHead {
  std::string_view request_line;
  std::optional<std::string_view> origin;  // the trimmed value of the first Origin header
};

// The request line and the Origin header, looked for in the header lines only (up to the first empty
// line), so that body text can never pose as a header.
RequestHead read_head(std::string_view text) {
  RequestHead head;
  bool first = true;
  // With <= an empty text still passes once, and a final line feed is followed by one last empty
  // line, which ends the search.
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (first) {
      head.request_line = line;
      first = false;
    } else if (line.empty()) {
      break;
    } else if (!head.origin && starts_with_ascii_upper(line, "ORIGIN:")) {
      // 7 is the length of "ORIGIN:". A later Origin header is ignored, even when the first one
      // was empty.
      head.origin = trim_unicode_white_space(line.substr(7));
    }
    start = end + 1;
  }
  return head;
}

std::optional<Json> session_of(std::string_view text) {
  const std::size_t blank = text.find("\r\n\r\n");
  const std::string_view body = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 4);
  std::optional<TokenBody> tokens = read_token_body(body);
  if (!tokens) return std::nullopt;
  const std::string_view access = trim_unicode_white_space(tokens->access_token);
  const std::string_view refresh = trim_unicode_white_space(tokens->refresh_token);
  for (std::string_view token : {access, refresh}) {
    // The limit counts bytes after trimming: 4096 pass, 4097 do not. One bad token drops the pair,
    // so a session never carries only half of it.
    if (token.empty() || token.size() > kMaxTokenBytes) return std::nullopt;
  }
  return Json{{"access_token", std::string(access)}, {"refresh_token", std::string(refresh)}};
}

}  // namespace

std::string too_large_answer() { return response("413 Payload Too Large", {{"Connection", "close"}}, "Payload Too Large"); }

CallbackAnswer answer_callback_request(std::string_view request, const CallbackOriginPolicy& policy) {
  // head, path and the words are views into this string, so it has to live until the answer is
  // built.
  const std::string text = utf8_lossy(request);
  const RequestHead head = read_head(text);
  const std::vector<std::string_view> request_words = words(head.request_line);
  // A request line of fewer than two words counts as a request for "/".
  const std::string_view path = request_words.size() > 1 ? request_words[1] : std::string_view("/");
  const bool allowed = head.origin && is_allowed_origin(policy, *head.origin);
  const std::string origin = allowed ? std::string(*head.origin) : policy.default_origin;
  const bool post = head.request_line.starts_with("POST");

  // Matches by prefix, so "/token?x=1" is a hand-off too. This must come before the general POST
  // branch below, which would answer it like a preflight.
  if (post && path.starts_with("/token")) {
    // Refused before the body is looked at, and without an origin header, so the refused page
    // cannot read the answer.
    if (!allowed) return {response("403 Forbidden", {{"Connection", "close"}}, "Forbidden"), std::nullopt};
    std::optional<Json> session = session_of(text);
    // A hand-off without a token pair is not a sign-in: the page hears so instead of the completion page.
    if (!session) return {no_tokens_answer(origin), std::nullopt};
    return {token_answer(origin), std::move(session)};
  }
  if (path.starts_with("/auth")) {
    return {response("200 OK", {{"Content-Type", "text/html; charset=utf-8"}, {"Connection", "close"}},
                     activation_page()),
            std::nullopt};
  }
  // "OPTIONS /token" ends up here, because the hand-off branch takes only POST. A POST to a path
  // other than /token or /auth gets the same answer.
  if (post || head.request_line.find("OPTIONS") != std::string_view::npos) return {options_answer(origin), std::nullopt};
  return {response("404 Not Found", {{"Content-Type", "text/plain"}, {"Connection", "close"}}, "Not Found"),
          std::nullopt};
}

}  // namespace tessaron
