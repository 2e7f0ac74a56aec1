// Requests that the HTTP plug-in sends on the page's behalf, with libcurl. A request is prepared (its URL
// checked against the scope of the call before any connection), then sent; its response body is read
// chunk by chunk. Each step answers through a callback, from any thread, exactly once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/capability_grants.h"
#include "common/json.h"
#include "common/result.h"

namespace tessaron::http_plugin {

inline constexpr const char* kRequestCancelled = "Request cancelled";
// The largest request body the page may hand over, and how many requests are sent at the same time.
inline constexpr std::size_t kRequestBodyLimit = std::size_t(64) << 20;
inline constexpr std::size_t kTransfersInFlight = 16;

struct RequestConfig {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
  bool has_body = false;
  long connect_timeout_ms = 0;  // 0: libcurl's default
  long max_redirections = 10;
};

// Reads {clientConfig: {method, url, headers: [[name, value]...], data: bytes|null, connectTimeout,
// maxRedirections}}; the failure is the argument text. The page may not set the headers that frame the
// message or pick its server (Host, Content-Length, Transfer-Encoding), nor send more than body_limit bytes.
Result<RequestConfig, std::string> read_request_config(const Json& args, std::size_t body_limit = kRequestBodyLimit);

using Answer = std::function<void(Result<Json, std::string>)>;

// The page's headers that a redirect to another origin (scheme, host and port) carries on.
inline constexpr const char* kCrossOriginHeaders[] = {"Accept", "Accept-Language", "Content-Language", "Content-Type",
                                                      "User-Agent"};

class HttpRequests {
 public:
  HttpRequests();
  ~HttpRequests();
  HttpRequests(const HttpRequests&) = delete;
  HttpRequests& operator=(const HttpRequests&) = delete;

  // Admits the request when its URL (and every redirect it follows) lies within the scope; answers its id.
  Result<std::uint64_t, std::string> prepare(RequestConfig config, ScopeValues scope);
  // Sends a prepared request; answers {status, statusText, url, headers, rid} once the final response's
  // headers are in. Redirects are followed as fetch does (301/302 turn a POST, 303 anything but HEAD, into
  // a GET without body); once a redirect leaves the request's origin, only kCrossOriginHeaders go on. At
  // most kTransfersInFlight requests are sent at once (each counts until its whole response has arrived
  // or it failed or was cancelled); a send beyond is refused and the request stays prepared.
  void send(std::uint64_t rid, Answer answer);
  // Answers the next part of the body, {data: base64 text of its bytes, done}.
  void read_body(std::uint64_t rid, Answer answer);
  // Abandons a prepared or sending request, or a body being read.
  void cancel(std::uint64_t rid);
  void cancel_body(std::uint64_t rid);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tessaron::http_plugin
