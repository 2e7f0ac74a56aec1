// Requests that the HTTP plug-in sends on the page's behalf, with libcurl. A request is prepared (its URL
// checked against the scope of the call before any connection), then sent; its response body is read
// chunk by chunk. Each step answers through a callback, from any thread, exactly once.
#pragma once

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
// maxRedirections}}; the failure is the argument text.
Result<RequestConfig, std::string> read_request_config(const Json& args);

using Answer = std::function<void(Result<Json, std::string>)>;

class HttpRequests {
 public:
  HttpRequests();
  ~HttpRequests();
  HttpRequests(const HttpRequests&) = delete;
  HttpRequests& operator=(const HttpRequests&) = delete;

  // Admits the request when its URL (and every redirect it follows) lies within the scope; answers its id.
  Result<std::uint64_t, std::string> prepare(RequestConfig config, ScopeValues scope);
  // Sends a prepared request; answers {status, statusText, url, headers, rid} once the final response's
  // headers are in.
  void send(std::uint64_t rid, Answer answer);
  // Answers the next part of the body, {data: [bytes], done}.
  void read_body(std::uint64_t rid, Answer answer);
  // Abandons a prepared or sending request, or a body being read.
  void cancel(std::uint64_t rid);
  void cancel_body(std::uint64_t rid);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tessaron::http_plugin
