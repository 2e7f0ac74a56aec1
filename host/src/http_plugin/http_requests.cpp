/*
 * Carries out requests with libcurl, one detached thread for each, and passes the answers to
 * callbacks. A request goes from prepare, which checks its address and stores it under an id, to
 * send, which starts run_transfer. That thread follows redirects itself; on_header hands the final
 * response over with a second id for the body, and read_body takes what on_body has buffered.
 * State keeps the tables of requests and bodies under one lock, while each Transfer guards its
 * buffer with its own. A cancel sets flags, which the libcurl callbacks pick up on the transfer's
 * thread.
 */
#include "http_plugin/http_requests.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <strings.h>

#include <cctype>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "common/base64.h"
#include "common/command_args.h"
#include "config/http_scope.h"
#include "process/request_credentials.h"

namespace tessaron::http_plugin {

namespace {

constexpr std::size_t kPauseAbove = 1 << 20;  // bytes waiting for the page before the transfer pauses
// A paused transfer goes on once fewer than 262144 bytes wait; a read takes the whole buffer, so
// one read is enough.
constexpr std::size_t kResumeBelow = 1 << 18;

// Admits methods and header names: "X-Key" passes, while an empty text, "X Key" or "X:Key" fails,
// so a name cannot run into the value or the next line.
bool is_token(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalnum(c) != 0 || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
  });
}

// A CR or LF would end the header line and let the value start another; a NUL would cut the text
// short where header_list passes it on as a C string.
bool is_header_value(const std::string& text) {
  return std::none_of(text.begin(), text.end(), [](unsigned char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// Line ends are cut at the back only, blanks and tabs on both sides: " 12\r\n" becomes "12".
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '\t')) {
    text.pop_back();
  }
  std::size_t start = 0;
  while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
  return text.substr(start);
}

// The sizes are compared first, so strncasecmp stays within both views, which need not end in a
// NUL.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

using Headers = std::vector<std::pair<std::string, std::string>>;

Headers only_cross_origin_headers(const Headers& headers) {
  Headers kept;
  for (const auto& header : headers) {
    for (const char* allowed : kCrossOriginHeaders) {
      if (same_name(header.first, allowed)) {
        kept.push_back(header);
        break;
      }
    }
  }
  return kept;
}

// The headers that describe a body, dropped with it when a redirect turns the request into a GET.
Headers without_body_headers(const Headers& headers) {
  Headers kept;
  for (const auto& header : headers) {
    bool body_header = false;
    for (const char* name : {"Content-Type", "Content-Encoding", "Content-Language", "Content-Location"}) {
      body_header = body_header || same_name(header.first, name);
    }
    if (!body_header) kept.push_back(header);
  }
  return kept;
}

// Scheme, host and port (the scheme's default when none is given), lower-cased; empty when the address
// does not parse.
std::string origin_of(const std::string& address) {
  CURLU* url = curl_url();
  std::string origin;
  char* scheme = nullptr;
  char* host = nullptr;
  char* port = nullptr;
  if (curl_url_set(url, CURLUPART_URL, address.c_str(), 0) == CURLUE_OK &&
      curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(url, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    origin = std::string(scheme) + "://" + host + ":" + port;
    std::transform(origin.begin(), origin.end(), origin.begin(), [](unsigned char ch) { return std::tolower(ch); });
  }
  // The three pointers start as null and curl_free accepts null, so this also holds when the chain
  // above stopped halfway.
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(url);
  return origin;
}

// One part of a response body as the page reads it: its bytes as base64 text (a third more than the bytes,
// where a list of numbers is three to four times as long and costs the page a value for every byte).
Json body_chunk(const std::string& bytes, bool done) {
  return Json{{"data", base64_encode(bytes)}, {"done", done}};
}

}  // namespace

// The first check that fails decides the answer. An absent or null optional field keeps the
// default of RequestConfig. A method, header list or body of the wrong type is refused, but a
// connectTimeout or maxRedirections that is not an unsigned number, such as -1, is passed over.
Result<RequestConfig, std::string> read_request_config(const Json& args, std::size_t body_limit) {
  CommandArgs reader("fetch", args);
  Result<Json, std::string> value = reader.value("clientConfig");
  if (!value) return fail(value.error());
  const Json& c = value.value();
  auto invalid = [&](const std::string& why) { return fail(reader.invalid("clientConfig", why)); };
  if (!c.is_object()) return invalid("expected an object");
  RequestConfig config;
  if (c.contains("method") && !c["method"].is_null()) {
    if (!c["method"].is_string() || !is_token(c["method"].get<std::string>())) return invalid("invalid method");
    config.method = c["method"].get<std::string>();
    // run_transfer and configure compare the method with "GET", "HEAD" and "POST" exactly, so
    // "post" has to become "POST" here.
    std::transform(config.method.begin(), config.method.end(), config.method.begin(),
                   [](unsigned char ch) { return std::toupper(ch); });
  }
  if (!c.contains("url") || !c["url"].is_string()) return invalid("missing url");
  config.url = c["url"].get<std::string>();
  if (c.contains("headers") && !c["headers"].is_null()) {
    if (!c["headers"].is_array()) return invalid("headers must be a list of [name, value] pairs");
    for (const Json& pair : c["headers"]) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
        return invalid("headers must be a list of [name, value] pairs");
      }
      const std::string name = pair[0].get<std::string>();
      const std::string header_value = pair[1].get<std::string>();
      if (!is_token(name) || !is_header_value(header_value)) return invalid("invalid header " + name);
      for (const char* reserved : {"Host", "Content-Length", "Transfer-Encoding"}) {
        if (same_name(name, reserved)) return invalid("the " + std::string(reserved) + " header cannot be set");
      }
      config.headers.emplace_back(name, header_value);
    }
  }
  // The body comes as base64 text of its bytes: a list of numbers is three to four times as long, costs the page
  // a value for every byte to write and this thread, which draws the window, one to read.
  if (c.contains("data") && !c["data"].is_null()) {
    if (!c["data"].is_string()) return invalid("data must be base64 text of the bytes");
    const std::string& text = c["data"].get_ref<const std::string&>();
    // Refused before it is decoded when even its shortest reading (two bytes of padding) is too long.
    if (text.size() / 4 * 3 > body_limit + 2) {
      return invalid("the body is larger than " + std::to_string(body_limit) + " bytes");
    }
    std::optional<std::string> bytes = base64_decode(text);
    if (!bytes) return invalid("data must be base64 text of the bytes");
    // The early test can let up to two bytes too many through. With a limit of 4, eight characters
    // pass it (6 > 6 is false), yet without padding they decode to 6 bytes and are refused here.
    if (bytes->size() > body_limit) return invalid("the body is larger than " + std::to_string(body_limit) + " bytes");
    config.body.assign(bytes->begin(), bytes->end());
    // This flag, not the size of the body, tells a request with an empty body from one without
    // any.
    config.has_body = true;
  }
  if (c.contains("connectTimeout") && c["connectTimeout"].is_number_unsigned()) {
    config.connect_timeout_ms = static_cast<long>(c["connectTimeout"].get<std::uint64_t>());
  }
  if (c.contains("maxRedirections") && c["maxRedirections"].is_number_unsigned()) {
    // Capped before the cast to long: 100 becomes 20. With 0 no redirect is followed and the page
    // gets the redirect response itself.
    config.max_redirections = static_cast<long>(std::min<std::uint64_t>(c["maxRedirections"].get<std::uint64_t>(), 20));
  }
  return config;
}

// One request from prepare to the end of its body. The config and scope are fixed before the
// thread starts; the atomics are how other threads reach it. The fields from easy to redirect
// belong to the transfer's thread, except that send fills in send_answer before starting it.
// Everything below lock is shared with readers and needs that lock.
struct Transfer {
  RequestConfig config;
  ScopeValues scope;
  std::uint64_t body_id = 0;
  std::atomic<bool> started{false};
  std::atomic<bool> cancelled{false};
  std::atomic<bool> body_cancelled{false};
  CURL* easy = nullptr;

  Answer send_answer;  // empty once answered
  std::string status_text;
  std::vector<std::pair<std::string, std::string>> headers;
  // Set when the code here ends the transfer itself; run_transfer prefers it to libcurl's own
  // error text.
  std::string refusal;
  std::optional<std::string> redirect;  // where the current response leads; its body is not the page's

  std::mutex lock;
  std::string buffer;
  bool paused = false;
  bool done = false;
  // Set together with done. A reader gets the bytes still buffered first and the error after them.
  std::optional<std::string> error;
  // At most one reader waits, and it is stored only while the buffer is empty and the transfer is
  // not done.
  Answer pending_read;
};

// Held by shared pointer in HttpRequests and in each running thread, so a transfer that outlives
// its HttpRequests can still update the tables.
struct HttpRequests::State {
  std::mutex lock;
  std::uint64_t next_id = 1;
  std::map<std::uint64_t, std::shared_ptr<Transfer>> requests;
  std::map<std::uint64_t, std::shared_ptr<Transfer>> bodies;
  // Raised in send and lowered at the end of run_transfer, both under the lock, so the limit
  // cannot be overrun by two sends at once.
  std::size_t in_flight = 0;

  // Call with the lock held. Requests and bodies draw from the same counter, so an id never names
  // both: a first request gets 1 and, if nothing comes between, its body gets 2.
  std::uint64_t new_id() { return next_id++; }
};

namespace {

using State = HttpRequests::State;

// Lives on the stack of run_transfer; libcurl gets only its address, which is valid because the
// callbacks run inside calls made there.
struct CallbackData {
  std::shared_ptr<State> state;
  std::shared_ptr<Transfer> transfer;
};

// Runs on the transfer's thread, once per transfer: it clears send_answer, and both callers test
// that first.
void deliver_response(CallbackData& data) {
  Transfer& t = *data.transfer;
  long status = 0;
  char* final_url = nullptr;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &final_url);
  {
    // The body is registered before the answer goes out, so a read_body made as soon as the answer
    // arrives finds the id.
    std::lock_guard<std::mutex> guard(data.state->lock);
    t.body_id = data.state->new_id();
    data.state->bodies[t.body_id] = data.transfer;
  }
  Json headers = Json::array();
  for (const auto& [name, value] : t.headers) headers.push_back(Json::array({name, value}));
  Json response = {{"status", status},
                   {"statusText", t.status_text},
                   {"url", final_url ? final_url : t.config.url},
                   {"headers", headers},
                   {"rid", t.body_id}};
  Answer answer = std::move(t.send_answer);
  // A moved-from std::function has no defined content. The explicit null is what on_header and
  // run_transfer rely on to see that the response was handed over.
  t.send_answer = nullptr;
  answer(std::move(response));
}

// Where the Location header of the current response leads, resolved against the current address.
std::optional<std::string> redirect_target(Transfer& t) {
  const std::string* location = nullptr;
  // With several Location headers the last one counts.
  for (const auto& [name, value] : t.headers) {
    if (name.size() == 8 && strncasecmp(name.c_str(), "location", 8) == 0) location = &value;
  }
  if (location == nullptr) return std::nullopt;
  char* current = nullptr;
  curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &current);
  CURLU* url = curl_url();
  std::optional<std::string> target;
  char* resolved = nullptr;
  // Setting a relative address on a handle that already holds one resolves it: on a page at /a/b,
  // the location "c" gives /a/c.
  if (curl_url_set(url, CURLUPART_URL, current ? current : t.config.url.c_str(), 0) == CURLUE_OK &&
      curl_url_set(url, CURLUPART_URL, location->c_str(), 0) == CURLUE_OK &&
      curl_url_get(url, CURLUPART_URL, &resolved, 0) == CURLUE_OK) {
    target = resolved;
  } else {
    target = *location;  // an address that does not resolve is refused by the scope check
  }
  curl_free(resolved);
  curl_url_cleanup(url);
  return target;
}

// libcurl calls this once for each header line, the blank one at the end of a block included.
// Returning anything but the full size makes curl_easy_perform fail, which is how a refused
// redirect stops the transfer.
std::size_t on_header(char* text, std::size_t size, std::size_t count, void* raw) {
  auto& data = *static_cast<CallbackData*>(raw);
  Transfer& t = *data.transfer;
  const std::string line(text, size * count);
  if (!t.send_answer) return size * count;  // trailers after the response was handed over
  if (line.rfind("HTTP/", 0) == 0) {
    // A status line opens a new block, so headers of an interim response or of the redirect before
    // it must not mix with these.
    t.headers.clear();
    const std::size_t code = line.find(' ');
    // In "HTTP/1.1 404 Not Found" the blanks are at 8 and 12, which leaves "Not Found"; a status
    // line without a reason gives an empty text.
    const std::size_t reason = code == std::string::npos ? std::string::npos : line.find(' ', code + 1);
    t.status_text = reason == std::string::npos ? std::string() : trimmed(line.substr(reason + 1));
    return size * count;
  }
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    // An interim response such as 100 is skipped; the final one follows with a status line of its
    // own.
    if (status < 200) return size * count;
    // A 3xx response without a Location header, such as a 304, is no redirect here and goes to the
    // page like any other.
    std::optional<std::string> redirect =
        status >= 300 && status < 400 && t.config.max_redirections > 0 ? redirect_target(t) : std::nullopt;
    if (redirect) {
      // A redirect is followed only to an address that the scope admits too.
      if (Status<std::string> allowed = check_http_url(t.scope, *redirect); !allowed) {
        t.refusal = allowed.error();
        return 0;
      }
      // send_answer stays in place: run_transfer sees redirect once this request has ended and
      // sends the next one.
      t.redirect = std::move(redirect);
      return size * count;
    }
    deliver_response(data);
    return size * count;
  }
  // Split at the first colon only, so a value that contains colons stays whole.
  const std::size_t colon = line.find(':');
  if (colon != std::string::npos) t.headers.emplace_back(line.substr(0, colon), trimmed(line.substr(colon + 1)));
  return size * count;
}

// Hands the bytes to a waiting reader or keeps them for the next read_body. Returning 0 for a
// cancelled body makes libcurl end the transfer with a write error.
std::size_t on_body(char* bytes, std::size_t size, std::size_t count, void* raw) {
  auto& data = *static_cast<CallbackData*>(raw);
  Transfer& t = *data.transfer;
  if (t.body_cancelled) return 0;
  if (t.redirect) return size * count;  // the body of a redirect that is followed
  Answer reader;
  Json chunk;
  {
    std::lock_guard<std::mutex> guard(t.lock);
    // Tested before appending, so the buffer may pass the limit by one delivery. The bytes of a
    // refused delivery are not lost: libcurl keeps them and delivers them again after the pause.
    // No reader can be waiting here, since one waits only on an empty buffer.
    if (t.buffer.size() >= kPauseAbove) {
      t.paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    t.buffer.append(bytes, size * count);
    if (t.pending_read) {
      reader = std::move(t.pending_read);
      t.pending_read = nullptr;
      chunk = body_chunk(t.buffer, false);
      t.buffer.clear();
    }
  }
  // Called after the lock is released, because the answer may lead straight to another read_body,
  // which takes the same lock.
  if (reader) reader(std::move(chunk));
  return size * count;
}

// libcurl calls this regularly, also while no data flows, so it serves as the point where other
// threads' wishes reach the transfer: a result other than 0 aborts it, and a drained buffer lets
// it go on.
int on_progress(void* raw, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& data = *static_cast<CallbackData*>(raw);
  Transfer& t = *data.transfer;
  if (t.cancelled || t.body_cancelled) return 1;
  bool resume = false;
  {
    std::lock_guard<std::mutex> guard(t.lock);
    if (t.paused && t.buffer.size() < kResumeBelow) {
      t.paused = false;
      resume = true;
    }
  }
  // Done outside the lock: libcurl may deliver the held bytes from within this call, and on_body
  // would then lock the same mutex again.
  if (resume) curl_easy_pause(t.easy, CURLPAUSE_CONT);
  return 0;
}

// Sets every option of one request of the transfer: the first or one that follows a redirect.
void configure(CallbackData& data, const std::string& url, const std::string& method, bool send_body,
               curl_slist* headers, char* error_text) {
  Transfer& t = *data.transfer;
  // Clears the options of the previous request but keeps the handle's open connections, which a
  // redirect to the same host can use again.
  curl_easy_reset(t.easy);
  curl_easy_setopt(t.easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(t.easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(t.easy, CURLOPT_FOLLOWLOCATION, 0L);  // followed here, so that the headers can change
  curl_easy_setopt(t.easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(t.easy, CURLOPT_ERRORBUFFER, error_text);
  // Keeps libcurl from using signals for its timeouts, which does not go together with several
  // threads.
  curl_easy_setopt(t.easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(t.easy, CURLOPT_ACCEPT_ENCODING, "");
  if (t.config.connect_timeout_ms > 0) curl_easy_setopt(t.easy, CURLOPT_CONNECTTIMEOUT_MS, t.config.connect_timeout_ms);
  // HEAD needs NOBODY, or libcurl would wait for a body that never comes. The custom request
  // changes only the method word; a GET with a body needs it too, because setting post fields
  // makes libcurl send a POST.
  if (method == "HEAD") {
    curl_easy_setopt(t.easy, CURLOPT_NOBODY, 1L);
  } else if (method != "GET" || send_body) {
    curl_easy_setopt(t.easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  if (send_body) {
    // The explicit size lets the body contain zero bytes. libcurl does not copy the data, which
    // stays valid in the transfer's config until the thread is through.
    curl_easy_setopt(t.easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.config.body.size()));
    curl_easy_setopt(t.easy, CURLOPT_POSTFIELDS, reinterpret_cast<const char*>(t.config.body.data()));
  }
  curl_easy_setopt(t.easy, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(t.easy, CURLOPT_HEADERDATA, &data);
  curl_easy_setopt(t.easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(t.easy, CURLOPT_WRITEDATA, &data);
  // Without this libcurl never calls on_progress, and neither cancelling nor resuming would work.
  curl_easy_setopt(t.easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(t.easy, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(t.easy, CURLOPT_XFERINFODATA, &data);
}

// curl_slist_append copies each text, so the temporaries may go. The caller frees the list, after
// the request that uses it.
curl_slist* header_list(const Headers& headers) {
  curl_slist* list = nullptr;
  for (const auto& [name, value] : headers) list = curl_slist_append(list, (name + ": " + value).c_str());
  return list;
}

// The body of the transfer's thread. After the last request it answers a send that is still open,
// frees the handle, gives up its place among the running transfers, and at the end marks the body
// as done and serves a waiting reader.
void run_transfer(std::shared_ptr<State> state, std::shared_ptr<Transfer> transfer) {
  Transfer& t = *transfer;
  CallbackData data{state, transfer};
  t.easy = curl_easy_init();
  char error_text[CURL_ERROR_SIZE] = {0};
  std::string url = t.config.url;
  std::string method = t.config.method;
  bool send_body = t.config.has_body;
  Headers request_headers = t.config.headers;
  // The user's own service key for this origin, if any, from the credential store: never from the page.
  attach_request_credentials(url, request_headers);
  const std::string first_origin = origin_of(url);
  curl_slist* headers = header_list(request_headers);
  long redirects = 0;
  CURLcode code = CURLE_OK;
  for (;;) {
    t.redirect.reset();
    error_text[0] = '\0';
    configure(data, url, method, send_body, headers, error_text);
    code = curl_easy_perform(t.easy);
    // Leaves the loop on a failure or on a response that is not a followed redirect.
    if (code != CURLE_OK || !t.redirect) break;
    // With a maximum of 2, two redirects are followed and the third ends in this failure.
    if (redirects == t.config.max_redirections) {
      t.refusal = "Maximum (" + std::to_string(t.config.max_redirections) + ") redirects followed";
      code = CURLE_TOO_MANY_REDIRECTS;
      break;
    }
    ++redirects;
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    // A POST answered by 302 goes on as a GET, a PUT answered by 302 stays a PUT, and 307 or 308
    // keep both method and body.
    if (((status == 301 || status == 302) && method == "POST") || (status == 303 && method != "GET" && method != "HEAD")) {
      method = "GET";
      send_body = false;
      request_headers = without_body_headers(request_headers);
    }
    // Leaving the origin, the page's own headers (keys, tokens) stay behind, for the rest of the chain.
    if (origin_of(*t.redirect) != first_origin) request_headers = only_cross_origin_headers(request_headers);
    url = *t.redirect;
    // The old list may go only now that the request using it has ended; configure sets the new one
    // before the handle is used again.
    curl_slist_free_all(headers);
    headers = header_list(request_headers);
  }
  std::string failure;
  if (code != CURLE_OK) {
    // The refusal comes first because libcurl reports a stop from on_header only as a failed
    // write, and a cancel only as an aborted callback.
    if (!t.refusal.empty()) {
      failure = t.refusal;
    } else if (t.cancelled || t.body_cancelled) {
      failure = kRequestCancelled;
    } else {
      failure = error_text[0] ? error_text : curl_easy_strerror(code);
    }
  }
  // Still set when no final response was handed over. After that, a failure reaches the page
  // through read_body instead.
  if (t.send_answer) {
    if (code == CURLE_OK) {
      deliver_response(data);  // a response without a final header block (HTTP/0.9-style) still answers
    } else {
      Answer answer = std::move(t.send_answer);
      t.send_answer = nullptr;
      answer(fail(failure));
    }
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(t.easy);
  t.easy = nullptr;
  {
    // The thread does not know its request id, so it looks for its own transfer. The entry in
    // bodies stays, so that the rest of the buffer can still be read.
    std::lock_guard<std::mutex> guard(state->lock);
    --state->in_flight;
    for (auto it = state->requests.begin(); it != state->requests.end(); ++it) {
      if (it->second == transfer) {
        state->requests.erase(it);
        break;
      }
    }
  }
  Answer reader;
  Result<Json, std::string> last = Json();
  {
    // From here on read_body no longer parks a reader, so one that is waiting now must be answered
    // here or it would wait for good.
    std::lock_guard<std::mutex> guard(t.lock);
    t.done = true;
    if (code != CURLE_OK) t.error = failure;
    if (t.pending_read) {
      reader = std::move(t.pending_read);
      t.pending_read = nullptr;
      if (!t.buffer.empty()) {
        last = body_chunk(t.buffer, false);
        t.buffer.clear();
      } else if (t.error) {
        last = fail(*t.error);
      } else {
        last = body_chunk("", true);
      }
    }
  }
  if (reader) reader(std::move(last));
}

}  // namespace

HttpRequests::HttpRequests() : state_(std::make_shared<State>()) {
  // libcurl's global setup has to be done before any transfer thread uses it, and once is enough
  // for several instances.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Does not wait for the threads: they see the flags at their next callback and keep the state
// alive until they end.
HttpRequests::~HttpRequests() {
  std::lock_guard<std::mutex> guard(state_->lock);
  for (auto& [id, transfer] : state_->requests) transfer->cancelled = true;
  for (auto& [id, transfer] : state_->bodies) transfer->body_cancelled = true;
}

// The scope stays with the transfer, since on_header checks each redirect against it. A refused
// address gets no id.
Result<std::uint64_t, std::string> HttpRequests::prepare(RequestConfig config, ScopeValues scope) {
  if (Status<std::string> allowed = check_http_url(scope, config.url); !allowed) return fail(allowed.error());
  auto transfer = std::make_shared<Transfer>();
  transfer->config = std::move(config);
  transfer->scope = std::move(scope);
  std::lock_guard<std::mutex> guard(state_->lock);
  const std::uint64_t id = state_->new_id();
  state_->requests[id] = transfer;
  return id;
}

// Finding the request, testing the limit and marking it started happen under one lock, so a
// request is sent at most once. A second send with the same id is answered as invalid, and one
// refused as busy leaves started false, so it can be tried again.
void HttpRequests::send(std::uint64_t rid, Answer answer) {
  std::shared_ptr<Transfer> transfer;
  bool busy = false;
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    auto it = state_->requests.find(rid);
    if (it != state_->requests.end() && !it->second->started) {
      busy = state_->in_flight >= kTransfersInFlight;
      if (!busy) {
        it->second->started = true;
        ++state_->in_flight;
        transfer = it->second;
      }
    }
  }
  if (busy) {
    return answer(fail("Too many requests in flight: at most " + std::to_string(kTransfersInFlight) +
                       " are sent at once; send this one again when one has finished"));
  }
  if (!transfer) return answer(fail(std::string("invalid request id")));
  transfer->send_answer = std::move(answer);
  std::thread(run_transfer, state_, transfer).detach();
}

// Buffered bytes are answered at once and together. With an empty buffer the answer is parked
// until on_body or the end of the transfer serves it, or, if the transfer is done, it is the error
// or the closing empty part.
void HttpRequests::read_body(std::uint64_t rid, Answer answer) {
  std::shared_ptr<Transfer> transfer;
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    auto it = state_->bodies.find(rid);
    if (it != state_->bodies.end()) transfer = it->second;
  }
  if (!transfer) return answer(fail(std::string("invalid response body id")));
  Result<Json, std::string> reply = Json();
  bool finished = false;
  {
    std::lock_guard<std::mutex> guard(transfer->lock);
    if (transfer->pending_read) return answer(fail(std::string("the body is already being read")));
    if (!transfer->buffer.empty()) {
      reply = body_chunk(transfer->buffer, false);
      transfer->buffer.clear();
    } else if (!transfer->done) {
      transfer->pending_read = std::move(answer);
      return;
    } else {
      finished = true;
      if (transfer->error) {
        reply = fail(*transfer->error);
      } else {
        reply = body_chunk("", true);
      }
    }
  }
  // The closing part was given, so the id is dropped and a further read is answered as invalid.
  if (finished) {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->bodies.erase(rid);
  }
  answer(std::move(reply));
}

// A started request stays in the table until its thread removes it, so this also stops a response
// whose body is still arriving. An unknown id is ignored.
void HttpRequests::cancel(std::uint64_t rid) {
  std::lock_guard<std::mutex> guard(state_->lock);
  auto it = state_->requests.find(rid);
  if (it == state_->requests.end()) return;
  it->second->cancelled = true;
  if (!it->second->started) state_->requests.erase(it);
}

// A waiting reader is answered with an empty closing part, not with an error. The id is gone at
// once, even while the thread is still ending.
void HttpRequests::cancel_body(std::uint64_t rid) {
  std::shared_ptr<Transfer> transfer;
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    auto it = state_->bodies.find(rid);
    if (it == state_->bodies.end()) return;
    transfer = it->second;
    state_->bodies.erase(it);
  }
  transfer->body_cancelled = true;
  Answer reader;
  {
    std::lock_guard<std::mutex> guard(transfer->lock);
    reader = std::move(transfer->pending_read);
    transfer->pending_read = nullptr;
    transfer->buffer.clear();
  }
  if (reader) reader(body_chunk("", true));
}

}  // namespace tessaron::http_plugin
