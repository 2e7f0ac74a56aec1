/*
 * Drives HttpRequests over real sockets against servers on the loopback address. A request takes
 * two steps: prepare checks the URL against the scope and gives an id, then send answers with the
 * response's head and a second id under which read_body hands out the body part by part. Answers
 * arrive through callbacks, which wait_for turns into blocking calls. The later tests cover what
 * crosses a redirect, the limit on transfers in flight, how the page's JSON is read, and the
 * stored key that is put in place of the page's own.
 */
#include "http_plugin/http_requests.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "common/base64.h"
#include "config/http_scope.h"
#include "config/service_endpoints.h"
#include "process/request_credentials.h"
#include "secure_storage/provider_keys.h"
#include "support/fake_credential_store.h"
#include "support/loopback_http_server.h"

namespace tessaron::http_plugin {
namespace {

using tessaron::testing::LoopbackHttpServer;

// `size` bytes running through every value, 0 to 255, again and again.
std::string every_byte_value(std::size_t size) {
  // The pattern starts again at index 256, so 3 << 20 bytes hold 12,288 whole runs. A part that
  // was lost, doubled or shifted by anything but a multiple of 256 shows up in a comparison.
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 256);
  return bytes;
}

// Plays the server for the fixture: the path alone picks a raw response, written byte for byte, so
// each Content-Length must match its body by hand (11 for "hello world"). An unknown path gets a
// 404.
void answer_request(const std::string& path, int fd) {
  if (path == "/hello") {
    LoopbackHttpServer::write_all(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 11\r\n"
                                      "Connection: close\r\n\r\nhello world");
  } else if (path == "/inside") {
    LoopbackHttpServer::write_all(fd, "HTTP/1.1 302 Found\r\nLocation: /hello\r\nContent-Length: 0\r\n\r\n");
  } else if (path == "/outside") {
    LoopbackHttpServer::write_all(fd, "HTTP/1.1 302 Found\r\nLocation: https://example.org/\r\nContent-Length: 0\r\n\r\n");
  } else if (path == "/big") {
    const std::string body = every_byte_value(3 << 20);
    LoopbackHttpServer::write_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                          "\r\n\r\n" + body);
  } else if (path == "/endless") {
    // One complete chunk of five bytes, without the zero-length chunk that would end the body. The
    // client can read "first" and then waits for more.
    LoopbackHttpServer::write_all(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nfirst\r\n");
    char byte;
    // Holding the handler here keeps the connection open; returning would let the response end and
    // a waiting read with it.
    while (::recv(fd, &byte, 1, 0) > 0) {
    }  // until the client goes away
  } else {
    LoopbackHttpServer::write_all(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  }
}

// Makes a callback call blocking: `start` gets an answer callback that fulfils a promise, and the
// caller waits on its future. The promise is shared because it cannot be copied while the callback
// may be. It must be answered exactly once: a second answer throws, and with none the wait never
// ends, as there is no timeout.
Result<Json, std::string> wait_for(const std::function<void(Answer)>& start) {
  auto promise = std::make_shared<std::promise<Result<Json, std::string>>>();
  std::future<Result<Json, std::string>> done = promise->get_future();
  start([promise](Result<Json, std::string> r) { promise->set_value(std::move(r)); });
  return done.get();
}

// Gives each test its own server and HttpRequests. Members are destroyed in reverse order, so the
// server, declared first, outlives the requests that talk to it.
class HttpRequestsTest : public ::testing::Test {
 protected:
  LoopbackHttpServer server{answer_request};
  HttpRequests requests;
  // The list made with true admits the loopback server but not the outside host that "/outside"
  // redirects to; made with false it refuses the loopback server too.
  ScopeValues scope{http_allow_list(true), {}};

  // Prepares and sends a GET-style request within the scope and returns the head's answer. The
  // body is not read here: the answer's "rid" is the id that read_all, read_body and cancel_body
  // take.
  Result<Json, std::string> send(const std::string& path) {
    RequestConfig config;
    config.url = server.origin() + path;
    Result<std::uint64_t, std::string> rid = requests.prepare(config, scope);
    EXPECT_TRUE(rid.ok());
    return wait_for([&](Answer a) { requests.send(rid.value(), std::move(a)); });
  }

  // Asks for one part at a time, the next only after the last was answered. Bytes are appended
  // before "done" is looked at, so a final part that carries data still counts. A failed read
  // records a failure and returns what had come so far, which ends the loop.
  std::string read_all(std::uint64_t body) {
    std::string out;
    for (;;) {
      Result<Json, std::string> chunk = wait_for([&](Answer a) { requests.read_body(body, std::move(a)); });
      EXPECT_TRUE(chunk.ok()) << (chunk.ok() ? "" : chunk.error());
      if (!chunk.ok()) return out;
      // Each part's bytes come as base64 text.
      std::optional<std::string> bytes = base64_decode(chunk.value()["data"].get<std::string>());
      EXPECT_TRUE(bytes.has_value());
      out += bytes.value_or("");
      if (chunk.value()["done"].get<bool>()) return out;
    }
  }
};

TEST_F(HttpRequestsTest, SendsAndStreamsTheBody) {
  Result<Json, std::string> sent = send("/hello");
  ASSERT_TRUE(sent.ok()) << sent.error();
  EXPECT_EQ(sent.value()["status"], 200);
  EXPECT_EQ(sent.value()["statusText"], "OK");
  EXPECT_EQ(sent.value()["url"], server.origin() + "/hello");
  // Headers come as an array of [name, value] pairs, with the name spelled as the server sent it.
  EXPECT_EQ(sent.value()["headers"][0], Json::array({"Content-Type", "text/plain"}));
  EXPECT_EQ(read_all(sent.value()["rid"].get<std::uint64_t>()), "hello world");
}

// The body of 3,145,728 bytes includes zeros and bytes that are not valid UTF-8, so it survives
// the trip through JSON only because the parts are base64.
TEST_F(HttpRequestsTest, ALargeBodyArrivesWholeWithEveryByteValue) {
  Result<Json, std::string> sent = send("/big");
  ASSERT_TRUE(sent.ok()) << sent.error();
  EXPECT_EQ(read_all(sent.value()["rid"].get<std::uint64_t>()), every_byte_value(3 << 20));
}

TEST_F(HttpRequestsTest, FollowsRedirectsOnlyWithinTheScope) {
  Result<Json, std::string> inside = send("/inside");
  ASSERT_TRUE(inside.ok()) << inside.error();
  // The answer carries the address finally reached, not the one asked for.
  EXPECT_EQ(inside.value()["url"], server.origin() + "/hello");
  Result<Json, std::string> outside = send("/outside");
  // The redirect's target is checked against the scope as well: the whole send fails, naming the
  // target, instead of handing back the 302.
  ASSERT_FALSE(outside.ok());
  EXPECT_EQ(outside.error(), "url not allowed on the configured scope: https://example.org/");
}

TEST_F(HttpRequestsTest, RefusesOutsideTheScopeBeforeConnecting) {
  RequestConfig config;
  config.url = server.origin() + "/hello";
  // The refusal comes from prepare, so there is no id that could be sent. This scope replaces the
  // fixture's for this one call.
  Result<std::uint64_t, std::string> refused = requests.prepare(config, ScopeValues{http_allow_list(false), {}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "url not allowed on the configured scope: " + config.url);
}

TEST_F(HttpRequestsTest, CancelsABodyBeingReadAndAPreparedRequest) {
  Result<Json, std::string> sent = send("/endless");
  ASSERT_TRUE(sent.ok()) << sent.error();
  const std::uint64_t body = sent.value()["rid"].get<std::uint64_t>();
  // Taking the only part there is first makes sure that the next read finds nothing and has to
  // wait.
  Result<Json, std::string> first = wait_for([&](Answer a) { requests.read_body(body, std::move(a)); });
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.value()["data"], base64_encode("first"));
  // The read needs a thread of its own: wait_for blocks until the answer, and this server sends
  // nothing more, so the same thread would never get to cancel_body.
  auto waiting = std::async(std::launch::async, [&] {
    return wait_for([&](Answer a) { requests.read_body(body, std::move(a)); });
  });
  // Nothing orders this against the read on the other thread, so both orders have to be accepted
  // below.
  requests.cancel_body(body);
  Result<Json, std::string> last = waiting.get();
  // The waiting read ends either with the cancellation or, when it came after it, as an unknown body.
  if (last.ok()) {
    EXPECT_EQ(last.value()["done"], true);
  } else {
    EXPECT_EQ(last.error(), "invalid response body id");
  }

  // A request cancelled between prepare and send loses its id; the later send still answers
  // through its callback, with an error.
  RequestConfig config;
  config.url = server.origin() + "/hello";
  const std::uint64_t rid = requests.prepare(config, scope).value();
  requests.cancel(rid);
  Result<Json, std::string> after = wait_for([&](Answer a) { requests.send(rid, std::move(a)); });
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.error(), "invalid request id");
}

// The head of the request that a server saw for the path, lower-cased ("" when there was none).
std::string head_for(const LoopbackHttpServer& server, const std::string& path) {
  for (std::string head : server.request_heads()) {
    // The spaces and "HTTP/" around the path make the whole target match, so "/landing" is not
    // found inside a longer path. This runs before the lower-casing, which would change "HTTP/".
    if (head.find(" " + path + " HTTP/") == std::string::npos) continue;
    // Values are lower-cased along with names, so callers search for "bearer token-1". The cast to
    // unsigned char is needed because tolower is undefined for negative values.
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return head;
  }
  return "";
}

// Two servers on the same host differ in port and so in origin. `other` is made first because the
// handler of `first` redirects to its address.
TEST(HttpRedirects, OnlyAShortListOfHeadersFollowsARedirectToAnotherOrigin) {
  LoopbackHttpServer other([](const std::string&, int fd) {
    LoopbackHttpServer::write_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  });
  const std::string elsewhere = other.origin();
  LoopbackHttpServer first([&](const std::string& path, int fd) {
    if (path == "/landing") return LoopbackHttpServer::write_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    // "/same" leads to "/landing" here, "/away" to "/landing" on the other server, and
    // "/see-other" to "/after-303" there. The two different paths let head_for tell apart the two
    // requests that the other server sees.
    const std::string to = path == "/same" ? "/landing" : path == "/away" ? elsewhere + "/landing" : elsewhere + "/after-303";
    const std::string status = path == "/see-other" ? "303 See Other" : "307 Temporary Redirect";
    LoopbackHttpServer::write_all(fd, "HTTP/1.1 " + status + "\r\nLocation: " + to + "\r\nContent-Length: 0\r\n\r\n");
  });
  HttpRequests requests;
  const ScopeValues scope{http_allow_list(true), {}};
  auto send = [&](const std::string& path) {
    RequestConfig config;
    config.method = "POST";
    config.url = first.origin() + path;
    config.headers = {{"X-Api-Key", "key-1"}, {"Authorization", "Bearer token-1"}, {"Cookie", "session=1"},
                      {"Accept", "application/json"}, {"Content-Type", "text/plain"}, {"User-Agent", "Tessaron"}};
    config.body = {'h', 'i'};
    config.has_body = true;
    const std::uint64_t rid = requests.prepare(config, scope).value();
    Result<Json, std::string> sent = wait_for([&](Answer a) { requests.send(rid, std::move(a)); });
    EXPECT_TRUE(sent.ok()) << sent.error();
  };

  send("/same");  // within the origin every header goes on
  const std::string same = head_for(first, "/landing");
  for (const char* header : {"x-api-key: key-1", "authorization: bearer token-1", "accept: application/json"}) {
    EXPECT_NE(same.find(header), std::string::npos) << header << " in\n" << same;
  }

  send("/away");  // 307: method and body stay, the page's own headers do not
  const std::string away = head_for(other, "/landing");
  // Without this check the searches for dropped headers would pass on an empty head, that is, if
  // the request had never arrived.
  ASSERT_FALSE(away.empty());
  EXPECT_EQ(away.rfind("post /landing ", 0), 0u) << away;
  for (const char* kept : {"accept: application/json", "content-type: text/plain", "user-agent: tessaron"}) {
    EXPECT_NE(away.find(kept), std::string::npos) << kept << " in\n" << away;
  }
  // Names and values are both looked for, so a key that travelled under a different header name
  // would be found too.
  for (const char* dropped : {"x-api-key", "key-1", "authorization", "token-1", "cookie"}) {
    EXPECT_EQ(away.find(dropped), std::string::npos) << dropped << " in\n" << away;
  }

  send("/see-other");  // 303: a GET without the body or its headers
  const std::string after = head_for(other, "/after-303");
  EXPECT_EQ(after.rfind("get /after-303 ", 0), 0u) << after;
  EXPECT_EQ(after.find("content-type"), std::string::npos) << after;
  EXPECT_EQ(after.find("x-api-key"), std::string::npos) << after;
}

TEST_F(HttpRequestsTest, RefusesASendBeyondTheTransfersInFlightAndKeepsTheRequest) {
  std::vector<std::uint64_t> rids;
  std::vector<std::future<Result<Json, std::string>>> answers;
  // Unlike the fixture's send this does not wait: the answer goes into a future, since most of
  // these requests get none while the server is held.
  auto start = [&](const std::string& path) {
    RequestConfig config;
    config.url = server.origin() + path;
    rids.push_back(requests.prepare(config, scope).value());
    auto promise = std::make_shared<std::promise<Result<Json, std::string>>>();
    answers.push_back(promise->get_future());
    requests.send(rids.back(), [promise](Result<Json, std::string> r) { promise->set_value(std::move(r)); });
  };
  // The server answers one connection at a time and holds the first open: every transfer stays in flight.
  for (std::size_t i = 0; i < kTransfersInFlight; ++i) start("/endless");
  RequestConfig config;
  config.url = server.origin() + "/hello";
  // Preparing is still allowed at the limit; it is the send that is refused.
  const std::uint64_t extra = requests.prepare(config, scope).value();
  Result<Json, std::string> refused = wait_for([&](Answer a) { requests.send(extra, std::move(a)); });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "Too many requests in flight: at most 16 are sent at once; send this one again when one has finished");

  for (std::uint64_t rid : rids) requests.cancel(rid);
  for (auto& answer : answers) {
    Result<Json, std::string> r = answer.get();
    // A send whose head had already arrived answers with success and leaves a body open, which has
    // to be cancelled by its own id for the transfer to end.
    if (r.ok()) requests.cancel_body(r.value()["rid"].get<std::uint64_t>());
  }
  // The refused request is still prepared and goes out once the others have ended.
  Result<Json, std::string> later = Json();
  // A slot may be freed a little after the answer is seen, so the same id is sent again every 20
  // ms while the refusal is the one about the limit. Success or a different error ends the loop.
  for (;;) {
    later = wait_for([&](Answer a) { requests.send(extra, std::move(a)); });
    if (later.ok() || later.error().rfind("Too many requests in flight", 0) != 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(later.ok()) << later.error();
  EXPECT_EQ(read_all(later.value()["rid"].get<std::uint64_t>()), "hello world");
}

TEST(HttpRequestConfig, RefusesFramingHeadersAndAnOversizedBody) {
  // The limit passed below is 3 bytes. Eight base64 characters with two of padding carry 4 bytes
  // and are refused, while the four unpadded characters after the loop carry exactly 3 and pass.
  // Header names are matched without regard to case, and the message uses the usual spelling.
  const std::pair<const char*, std::string> cases[] = {
      {R"({"clientConfig":{"url":"http://x/","headers":[["Host","evil.example"]]}})", "the Host header cannot be set"},
      {R"({"clientConfig":{"url":"http://x/","headers":[["hOsT","evil.example"]]}})", "the Host header cannot be set"},
      {R"({"clientConfig":{"url":"http://x/","headers":[["content-length","1"]]}})",
       "the Content-Length header cannot be set"},
      {R"({"clientConfig":{"url":"http://x/","headers":[["Transfer-Encoding","chunked"]]}})",
       "the Transfer-Encoding header cannot be set"},
      {R"({"clientConfig":{"url":"http://x/","data":"AQIDBA=="}})", "the body is larger than 3 bytes"},
      {R"({"clientConfig":{"url":"http://x/","data":[1,2,3]}})", "data must be base64 text of the bytes"},
      {R"({"clientConfig":{"url":"http://x/","data":"AQI"}})", "data must be base64 text of the bytes"},
  };
  for (const auto& [args, why] : cases) {
    Result<RequestConfig, std::string> config = read_request_config(Json::parse(args), 3);
    ASSERT_FALSE(config.ok()) << args;
    EXPECT_EQ(config.error(), "invalid args `clientConfig` for command `fetch`: " + why);
  }
  EXPECT_TRUE(read_request_config(Json::parse(R"({"clientConfig":{"url":"http://x/","data":"AQID"}})"), 3).ok());
  EXPECT_EQ(kRequestBodyLimit, 64u << 20);
}

TEST(HttpRequestConfig, ReadsTheClientConfigAndRefusesBadParts) {
  Result<RequestConfig, std::string> config = read_request_config(
      Json::parse(R"({"clientConfig":{"method":"post","url":"http://127.0.0.1:1/x","headers":[["A","b"]],"data":"aGk="}})"));
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(config.value().method, "POST");
  EXPECT_EQ(config.value().body, (std::vector<std::uint8_t>{104, 105}));
  // In turn: no URL, a line break in a header value that would start another header line, a space
  // in the method, a space in the base64 text, and no clientConfig at all.
  for (const char* bad : {R"({"clientConfig":{"method":"GET"}})",
                          R"({"clientConfig":{"url":"http://x/","headers":[["A","b\r\nEvil: 1"]]}})",
                          R"({"clientConfig":{"url":"http://x/","method":"GE T"}})",
                          R"({"clientConfig":{"url":"http://x/","data":"a b="}})", R"({})"}) {
    EXPECT_FALSE(read_request_config(Json::parse(bad)).ok()) << bad;
  }
}

}  // namespace
}  // namespace tessaron::http_plugin

namespace tessaron::http_plugin {
namespace {

// The user's stored key reaches the wire only for its vendor's origin, in the header and never the URL.
TEST(HttpRequestCredentials, TheHostsKeyReplacesThePagesValueForItsVendorAlone) {
  const auto ok = [](const std::string&, int fd) {
    LoopbackHttpServer::write_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  };
  LoopbackHttpServer vendor(ok);
  LoopbackHttpServer other(ok);
  testing::FakeCredentialStore store;
  // The entry's name is a fixed prefix followed by the vendor's name.
  store.entries["copilot-provider-key:gemini"] = "gemini-key-0123";
  const RequestCredentialAttacher attach = provider_key_attacher(store);
  // The vendor's fake stands in for Gemini's origin.
  set_request_credential_attacher([&](const std::string& url, RequestHeaders& headers) {
    // The attacher is shown the URL with the fake's origin swapped for the real one, path and
    // query unchanged, while the request itself still goes to the loopback server. For a different
    // URL the headers stay as they came.
    const std::string origin = vendor.origin();
    if (url.rfind(origin, 0) == 0) attach(endpoints::kGenerativeLanguageOrigin + url.substr(origin.size()), headers);
  });
  HttpRequests requests;
  const ScopeValues scope{http_allow_list(true), {}};
  for (const LoopbackHttpServer* server : {&vendor, &other}) {
    RequestConfig config;
    config.method = "POST";
    config.url = server->origin() + "/v1beta/models/m:streamGenerateContent?alt=sse";
    config.headers = {{"X-Goog-Api-Key", "page-value"}, {"Content-Type", "application/json"}};
    const std::uint64_t rid = requests.prepare(config, scope).value();
    Result<Json, std::string> sent = wait_for([&](Answer a) { requests.send(rid, std::move(a)); });
    EXPECT_TRUE(sent.ok()) << sent.error();
  }
  // The hook is shared by the whole process and refers to locals of this test, so it is taken out
  // before they go. The checks above are EXPECTs; an ASSERT there would return without reaching
  // this line.
  set_request_credential_attacher(nullptr);

  const std::string at_vendor = head_for(vendor, "/v1beta/models/m:streamGenerateContent?alt=sse");
  // The leading line feed ties the match to the start of a header line.
  EXPECT_NE(at_vendor.find("\nx-goog-api-key: gemini-key-0123"), std::string::npos) << at_vendor;
  EXPECT_EQ(at_vendor.find("page-value"), std::string::npos) << at_vendor;
  // Everything before the first line break is the request line, which holds the URL.
  EXPECT_EQ(at_vendor.substr(0, at_vendor.find("\r\n")).find("gemini-key"), std::string::npos) << at_vendor;
  const std::string elsewhere = head_for(other, "/v1beta/models/m:streamGenerateContent?alt=sse");
  ASSERT_FALSE(elsewhere.empty());
  EXPECT_EQ(elsewhere.find("gemini-key"), std::string::npos) << elsewhere;
}

}  // namespace
}  // namespace tessaron::http_plugin
