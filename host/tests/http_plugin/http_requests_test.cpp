#include "http_plugin/http_requests.h"

#include <gtest/gtest.h>

#include <future>

#include "config/http_scope.h"
#include "support/loopback_http_server.h"

namespace tessaron::http_plugin {
namespace {

using tessaron::testing::LoopbackHttpServer;

void answer_request(const std::string& path, int fd) {
  if (path == "/hello") {
    LoopbackHttpServer::write_all(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 11\r\n"
                                      "Connection: close\r\n\r\nhello world");
  } else if (path == "/inside") {
    LoopbackHttpServer::write_all(fd, "HTTP/1.1 302 Found\r\nLocation: /hello\r\nContent-Length: 0\r\n\r\n");
  } else if (path == "/outside") {
    LoopbackHttpServer::write_all(fd, "HTTP/1.1 302 Found\r\nLocation: https://example.org/\r\nContent-Length: 0\r\n\r\n");
  } else if (path == "/big") {
    const std::string body(3 << 20, 'x');
    LoopbackHttpServer::write_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                          "\r\n\r\n" + body);
  } else if (path == "/endless") {
    LoopbackHttpServer::write_all(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nfirst\r\n");
    char byte;
    while (::recv(fd, &byte, 1, 0) > 0) {
    }  // until the client goes away
  } else {
    LoopbackHttpServer::write_all(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  }
}

Result<Json, std::string> wait_for(const std::function<void(Answer)>& start) {
  auto promise = std::make_shared<std::promise<Result<Json, std::string>>>();
  std::future<Result<Json, std::string>> done = promise->get_future();
  start([promise](Result<Json, std::string> r) { promise->set_value(std::move(r)); });
  return done.get();
}

class HttpRequestsTest : public ::testing::Test {
 protected:
  LoopbackHttpServer server{answer_request};
  HttpRequests requests;
  ScopeValues scope{http_allow_list(true), {}};

  Result<Json, std::string> send(const std::string& path) {
    RequestConfig config;
    config.url = server.origin() + path;
    Result<std::uint64_t, std::string> rid = requests.prepare(config, scope);
    EXPECT_TRUE(rid.ok());
    return wait_for([&](Answer a) { requests.send(rid.value(), std::move(a)); });
  }

  std::string read_all(std::uint64_t body) {
    std::string out;
    for (;;) {
      Result<Json, std::string> chunk = wait_for([&](Answer a) { requests.read_body(body, std::move(a)); });
      EXPECT_TRUE(chunk.ok()) << (chunk.ok() ? "" : chunk.error());
      if (!chunk.ok()) return out;
      for (const Json& b : chunk.value()["data"]) out.push_back(static_cast<char>(b.get<int>()));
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
  EXPECT_EQ(sent.value()["headers"][0], Json::array({"Content-Type", "text/plain"}));
  EXPECT_EQ(read_all(sent.value()["rid"].get<std::uint64_t>()), "hello world");
}

TEST_F(HttpRequestsTest, ALargeBodyArrivesWhole) {
  Result<Json, std::string> sent = send("/big");
  ASSERT_TRUE(sent.ok()) << sent.error();
  EXPECT_EQ(read_all(sent.value()["rid"].get<std::uint64_t>()).size(), 3u << 20);
}

TEST_F(HttpRequestsTest, FollowsRedirectsOnlyWithinTheScope) {
  Result<Json, std::string> inside = send("/inside");
  ASSERT_TRUE(inside.ok()) << inside.error();
  EXPECT_EQ(inside.value()["url"], server.origin() + "/hello");
  Result<Json, std::string> outside = send("/outside");
  ASSERT_FALSE(outside.ok());
  EXPECT_EQ(outside.error(), "url not allowed on the configured scope: https://example.org/");
}

TEST_F(HttpRequestsTest, RefusesOutsideTheScopeBeforeConnecting) {
  RequestConfig config;
  config.url = server.origin() + "/hello";
  Result<std::uint64_t, std::string> refused = requests.prepare(config, ScopeValues{http_allow_list(false), {}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "url not allowed on the configured scope: " + config.url);
}

TEST_F(HttpRequestsTest, CancelsABodyBeingReadAndAPreparedRequest) {
  Result<Json, std::string> sent = send("/endless");
  ASSERT_TRUE(sent.ok()) << sent.error();
  const std::uint64_t body = sent.value()["rid"].get<std::uint64_t>();
  Result<Json, std::string> first = wait_for([&](Answer a) { requests.read_body(body, std::move(a)); });
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.value()["data"].size(), 5u);
  auto waiting = std::async(std::launch::async, [&] {
    return wait_for([&](Answer a) { requests.read_body(body, std::move(a)); });
  });
  requests.cancel_body(body);
  Result<Json, std::string> last = waiting.get();
  // The waiting read ends either with the cancellation or, when it came after it, as an unknown body.
  if (last.ok()) {
    EXPECT_EQ(last.value()["done"], true);
  } else {
    EXPECT_EQ(last.error(), "invalid response body id");
  }

  RequestConfig config;
  config.url = server.origin() + "/hello";
  const std::uint64_t rid = requests.prepare(config, scope).value();
  requests.cancel(rid);
  Result<Json, std::string> after = wait_for([&](Answer a) { requests.send(rid, std::move(a)); });
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.error(), "invalid request id");
}

TEST(HttpRequestConfig, ReadsTheClientConfigAndRefusesBadParts) {
  Result<RequestConfig, std::string> config = read_request_config(
      Json::parse(R"({"clientConfig":{"method":"post","url":"http://127.0.0.1:1/x","headers":[["A","b"]],"data":[104,105]}})"));
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(config.value().method, "POST");
  EXPECT_EQ(config.value().body, (std::vector<std::uint8_t>{104, 105}));
  for (const char* bad : {R"({"clientConfig":{"method":"GET"}})",
                          R"({"clientConfig":{"url":"http://x/","headers":[["A","b\r\nEvil: 1"]]}})",
                          R"({"clientConfig":{"url":"http://x/","method":"GE T"}})",
                          R"({"clientConfig":{"url":"http://x/","data":[256]}})", R"({})"}) {
    EXPECT_FALSE(read_request_config(Json::parse(bad)).ok()) << bad;
  }
}

}  // namespace
}  // namespace tessaron::http_plugin
