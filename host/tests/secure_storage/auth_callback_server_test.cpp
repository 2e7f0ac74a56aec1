// The loopback sign-in server over real loopback sockets, with raw clients whose answers are compared
// as bytes. Each server binds a port that the system picks and gets short limits; the tests of the
// application's own port range hold a lock file so that they never overlap.
#include "secure_storage/auth_callback_server.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "config/service_endpoints.h"
#include "secure_storage/auth_callback_pages.h"
#include "support/file_lock.h"
#include "support/null_framework.h"

namespace tessaron {
namespace {

using namespace std::chrono_literals;

// The limit for one read is shorter than the deadline for the whole reading, so a test can reach
// either one: silence ends a read after 300 ms, steady small writes run on to 1000 ms.
AuthCallbackLimits short_limits() {
  AuthCallbackLimits limits;
  limits.read_timeout = 300ms;
  limits.read_deadline = 1000ms;
  limits.write_timeout = 1000ms;
  limits.accept_retry = 10ms;
  return limits;
}

// A server on a port of its own, recording what it emits.
class CallbackServer {
 public:
  // The port is bound before the thread starts, so a client may connect as soon as the constructor
  // returns. The policy is completed in between, because the port is known only after the bind and
  // the thread uses both.
  explicit CallbackServer(AuthCallbackLimits limits = short_limits()) {
    auto bound = bind_auth_callback_port({0, 0});
    if (!bound) throw std::runtime_error("no loopback port");
    listener_ = *bound;
    policy_.default_origin = "https://service.test";
    policy_.exact_origins = {"https://service.test", "https://signin.test"};
    policy_.service_domain = "service.test";
    // Lets the server accept its own loopback origin, which is different in each test because the
    // system picks the port.
    policy_.bound_port = listener_.port;
    thread_ = std::thread([this, limits] {
      serve_auth_callback_on(listener_, limits, policy_, [this](const Json& payload) {
        // The callback runs outside the test's own thread, so the list is shared and each access
        // takes the lock.
        std::lock_guard<std::mutex> hold(lock_);
        emitted_.push_back(payload);
      });
    });
  }
  // The order matters: the shutdown ends the serving loop's wait for clients, the join waits until
  // the loop has returned, and only then is the descriptor closed. Closing it earlier could let
  // the system give the same number to another socket while the thread still uses it.
  ~CallbackServer() {
    ::shutdown(listener_.fd, SHUT_RDWR);
    thread_.join();
    ::close(listener_.fd);
  }

  int port() const { return listener_.port; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port()); }
  // Returns a copy made under the lock, so the caller can look through it while the server goes on
  // emitting.
  std::vector<Json> emitted() {
    std::lock_guard<std::mutex> hold(lock_);
    return emitted_;
  }

 private:
  // Owned by this class: the destructor closes its descriptor.
  BoundListener listener_;
  CallbackOriginPolicy policy_;
  std::mutex lock_;
  std::vector<Json> emitted_;
  std::thread thread_;
};

// Returns a connected blocking socket that the caller must close, or -1 when the connection fails.
// Small writes are sent without delay, because the system would otherwise be free to hold them
// back and join them, and tests that split a request would lose their splits.
int connect_to(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One send may take only part of the bytes, so it repeats with the rest. A failure just ends the
// sending, since the server may answer and close before it has read a whole oversized request; the
// answer is what the test checks. MSG_NOSIGNAL keeps a closed connection from ending the test
// process with SIGPIPE.
void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Reads until the server closes the connection, which marks the end of an answer, as none of them
// carries a Content-Length. An error or a receive time-out also ends it, and the caller gets what
// came so far.
std::string read_to_end(int fd) {
  std::string answer;
  char buffer[4096];
  while (true) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  return answer;
}

// Sends the pieces one after another (each its own write) without closing, then reads the answer.
std::string round_trip(int port, const std::vector<std::string>& pieces) {
  const int fd = connect_to(port);
  for (const std::string& piece : pieces) {
    send_all(fd, piece);
    // Gives the server time to read each piece by itself; a request sent whole needs no pause.
    if (pieces.size() > 1) std::this_thread::sleep_for(1ms);
  }
  // The sending side is still open here, so the server has to find the end of the request from its
  // headers, its length or a time-out, as it would with a browser.
  std::string answer = read_to_end(fd);
  ::close(fd);
  return answer;
}
std::string round_trip(int port, const std::string& request) { return round_trip(port, std::vector<std::string>{request}); }

std::vector<std::string> bytes_one_by_one(const std::string& text) {
  std::vector<std::string> pieces;
  for (char c : text) pieces.emplace_back(1, c);
  return pieces;
}

// The answers, written out here on their own.
const std::string kActivation =
    "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n\r\n" + activation_page();
const std::string kNotFound = "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\nNot Found";
// Names no allowed origin, so a browser does not let the refused page read the answer.
const std::string kForbidden = "HTTP/1.1 403 Forbidden\r\nConnection: close\r\n\r\nForbidden";
const std::string kTooLarge = "HTTP/1.1 413 Payload Too Large\r\nConnection: close\r\n\r\nPayload Too Large";
// The origin is the one the answer must name: the caller's own if it is allowed, otherwise the
// policy's default origin. A refused page therefore sees a name that is not its own, and its
// browser blocks the request that would follow.
std::string options_answer(const std::string& origin) {
  return "HTTP/1.1 204 No Content\r\nAccess-Control-Allow-Origin: " + origin +
         "\r\nAccess-Control-Allow-Methods: POST, GET, OPTIONS\r\nAccess-Control-Allow-Headers: Content-Type\r\n"
         "Access-Control-Allow-Private-Network: true\r\nConnection: close\r\n\r\n";
}
std::string token_answer(const std::string& origin) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nAccess-Control-Allow-Origin: " + origin +
         "\r\nAccess-Control-Allow-Private-Network: true\r\nConnection: close\r\n\r\n" + completion_page();
}

// The answer for an allowed origin whose body has no usable tokens. It still names the origin, so
// the page can read the reason, unlike the 403 answer.
std::string no_tokens(const std::string& origin) {
  return "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nAccess-Control-Allow-Origin: " + origin +
         "\r\nAccess-Control-Allow-Private-Network: true\r\nConnection: close\r\n\r\nNo authentication tokens found";
}

// Without a value the Origin header is left out, and an empty string sends the header with nothing
// in it; these are separate cases below. Content-Length is the exact size of the body in bytes.
std::string post_token(const std::optional<std::string>& origin, const std::string& body) {
  std::string request = "POST /token HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
  if (origin) request += "Origin: " + *origin + "\r\n";
  return request + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Serves both as a request body and as the expected event. Events use these two names even when
// the request used the camelCase ones or an array.
Json pair(const std::string& access, const std::string& refresh) {
  return Json{{"access_token", access}, {"refresh_token", refresh}};
}

using Parts = std::vector<std::string>;

// A request sent whole or in pieces (each its own write).
struct Pieces {
  // The constructors are not explicit, so a table row can give a string, a literal or a list of
  // parts directly.
  Pieces(std::string whole) : list{std::move(whole)} {}
  Pieces(const char* whole) : list{whole} {}
  Pieces(std::vector<std::string> parts) : list(std::move(parts)) {}
  std::vector<std::string> list;
};

// A request, the answer it gets and the events it causes.
struct Case {
  std::string name;
  Pieces pieces;
  std::string answer;
  std::vector<Json> events;
};

// Runs the cases in order on one server and compares only the events added since the previous
// case, so a case that expects none also fails when a stray one appears. This relies on an event
// being emitted before the connection closes, because the list is read right after the answer
// ends.
void expect_answers(CallbackServer& server, const std::vector<Case>& cases) {
  std::size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(round_trip(server.port(), c.pieces.list), c.answer);
    const std::vector<Json> emitted = server.emitted();
    EXPECT_EQ(std::vector<Json>(emitted.begin() + static_cast<long>(seen), emitted.end()), c.events);
    seen = emitted.size();
  }
}

TEST(AuthCallbackServer, AnswersEachRequestAsBytes) {
  CallbackServer server;
  const std::string own = server.origin();
  // The spaces around the first token must be gone in the event, which carries "a".
  const std::string body = R"({"access_token":" a ","refresh_token":"b"})";
  // The path is matched by its beginning, so /authorize is answered like /auth. For a token
  // request the Origin is checked first: with a wrong one, even a good body gets 403 and no event.
  // After that the body must give exactly two strings, each 1 to 4,096 bytes long after trimming,
  // so 4,096 passes and 4,097 does not. A member given twice is refused even when both values
  // agree, and so is one given under both of its names.
  const std::vector<Case> cases = {
      {"GET /auth", "GET /auth HTTP/1.1\r\nHost: x\r\n\r\n", kActivation, {}},
      {"GET /authorize", "GET /authorize#access_token=t HTTP/1.1\r\n\r\n", kActivation, {}},
      {"GET /", "GET / HTTP/1.1\r\n\r\n", kNotFound, {}},
      {"a request line of one word", "GET\r\n\r\n", kNotFound, {}},
      {"POST /other", "POST /other HTTP/1.1\r\nOrigin: https://evil.test\r\n\r\n",
       options_answer("https://service.test"), {}},
      {"OPTIONS, allowed Origin", "OPTIONS /token HTTP/1.1\r\nOrigin: " + own + "\r\n\r\n", options_answer(own), {}},
      {"OPTIONS, refused Origin", "OPTIONS /token HTTP/1.1\r\nOrigin: http://127.0.0.1:8080\r\n\r\n",
       options_answer("https://service.test"), {}},
      {"POST /token from the bound origin, trimmed", post_token(own, body), token_answer(own), {pair("a", "b")}},
      {"from localhost, lower-case header name", "POST /token HTTP/1.1\r\norigin:   http://localhost:" +
           std::to_string(server.port()) + "  \r\n\r\n" + body,
       token_answer("http://localhost:" + std::to_string(server.port())), {pair("a", "b")}},
      {"from the sign-in pages", post_token("https://signin.test", body), token_answer("https://signin.test"),
       {pair("a", "b")}},
      {"from a service subdomain", post_token("https://login.eu.service.test", body),
       token_answer("https://login.eu.service.test"), {pair("a", "b")}},
      {"camelCase members", post_token(own, R"({"accessToken":"x","refreshToken":"y","other":1})"),
       token_answer(own), {pair("x", "y")}},
      {"an array", post_token(own, R"([" x","y "])"), token_answer(own), {pair("x", "y")}},
      {"4,096-byte tokens", post_token(own, pair(std::string(4096, 'a'), std::string(4096, 'r')).dump()),
       token_answer(own), {pair(std::string(4096, 'a'), std::string(4096, 'r'))}},
      {"a repeated member", post_token(own, R"({"access_token":"a","access_token":"a","refresh_token":"b"})"),
       no_tokens(own), {}},
      {"a member under both names", post_token(own, R"({"access_token":"a","accessToken":"a","refresh_token":"b"})"),
       no_tokens(own), {}},
      {"no refresh_token", post_token(own, R"({"access_token":"a"})"), no_tokens(own), {}},
      {"a 4,097-byte token", post_token(own, pair(std::string(4097, 'a'), "b").dump()), no_tokens(own), {}},
      {"a blank token", post_token(own, pair(" \t", "b").dump()), no_tokens(own), {}},
      {"a number", post_token(own, R"({"access_token":1,"refresh_token":"b"})"), no_tokens(own), {}},
      {"text after the value", post_token(own, body + " x"), no_tokens(own), {}},
      {"an array of three", post_token(own, R"(["a","b","c"])"), no_tokens(own), {}},
      {"no Origin", post_token(std::nullopt, body), kForbidden, {}},
      {"an empty Origin", post_token("", body), kForbidden, {}},
      {"an Origin only in the body", "POST /token HTTP/1.1\r\n\r\nOrigin: " + own + "\r\n", kForbidden, {}},
      {"a trailing slash", post_token(own + "/", body), kForbidden, {}},
      {"http://localhost:80", post_token("http://localhost:80", body), kForbidden, {}},
      {"another loopback port", post_token("http://127.0.0.1:40499", body), kForbidden, {}},
      {"an http service subdomain", post_token("http://login.service.test", body), kForbidden, {}},
      {"an authentication-domain subdomain", post_token(std::string("https://project.") + endpoints::kAuthDomain, body),
       kForbidden, {}},
      {"a development port in a test build", post_token("http://localhost:4173", body), kForbidden, {}},
      {"a foreign page", post_token("https://evil.test", body), kForbidden, {}},
  };
  expect_answers(server, cases);
}

TEST(AuthCallbackServer, ReadsRequestsHowTheyArrive) {
  CallbackServer server;
  const std::string own = server.origin();
  const std::string body = R"({"access_token":"a","refresh_token":"b"})";
  const std::string request = post_token(own, body);
  // The header end is four bytes long; the split case below cuts after its third byte and sends
  // the last line feed as a piece of its own.
  const std::size_t header_end = request.find("\r\n\r\n");
  // The body is 40 bytes and 20 spaces follow it. Spaces after the JSON value are accepted, so the
  // request still counts when the server stops waiting for the missing 40 bytes.
  const std::string sixty_bytes = body + std::string(60 - body.size(), ' ');
  // Of three lengths 2, +40 and "many", the last one that is a number counts, and the plus sign is
  // allowed. Bare line feeds do not end the headers, so that request has no body, though its
  // Origin is still found. The fixed text around the padding is 27 bytes, so 65536 - 27 padding
  // bytes make a request of exactly 65,536 bytes, which is still accepted. A body is held to a
  // limit as well, not only the headers.
  const std::vector<Case> cases = {
      {"1-byte writes", bytes_one_by_one(request), token_answer(own), {pair("a", "b")}},
      {"split inside the header end",
       Parts{request.substr(0, header_end + 3), request.substr(header_end + 3, 1), request.substr(header_end + 4)},
       token_answer(own), {pair("a", "b")}},
      {"Content-Length 100 with 60 bytes, read at the time-out",
       "POST /token HTTP/1.1\r\nOrigin: " + own + "\r\nContent-Length: 100\r\n\r\n" + sixty_bytes,
       token_answer(own), {pair("a", "b")}},
      {"the last valid Content-Length counts",
       Parts{"POST /token HTTP/1.1\r\nOrigin: " + own + "\r\nContent-Length: 2\r\ncontent-length: +" +
            std::to_string(body.size()) + "\r\nContent-Length: many\r\n\r\n",
        body},
       token_answer(own), {pair("a", "b")}},
      {"LF LF headers: read to the end, an empty body",
       "POST /token HTTP/1.1\nOrigin: " + own + "\nContent-Length: " + std::to_string(body.size()) + "\n\n" + body,
       no_tokens(own), {}},
      {"65,536 bytes", "GET /auth HTTP/1.1\r\nX: " + std::string(65536 - 27, 'p') + "\r\n\r\n", kActivation, {}},
      {"70,000 bytes", "GET /auth HTTP/1.1\r\nX: " + std::string(70000 - 27, 'p') + "\r\n\r\n", kTooLarge, {}},
      {"a body beyond the limit",
       Parts{"POST /token HTTP/1.1\r\nOrigin: " + own + "\r\nContent-Length: 70000\r\n\r\n", std::string(70000, ' ')},
       kTooLarge, {}},
  };
  expect_answers(server, cases);
}

// Closing the sending side at once gives the server an end of input with no bytes. It closes
// without a word, and the second request shows that it goes on serving.
TEST(AuthCallbackServer, AClientThatSendsNothingGetsNoAnswer) {
  CallbackServer server;
  const int fd = connect_to(server.port());
  ::shutdown(fd, SHUT_WR);
  EXPECT_EQ(read_to_end(fd), "");
  ::close(fd);
  EXPECT_EQ(round_trip(server.port(), "GET / HTTP/1.1\r\n\r\n"), kNotFound);
}

TEST(AuthCallbackServer, ATrickleIsCutAtTheDeadlineAndTheNextClientIsAnswered) {
  CallbackServer server;  // each read waits 300 ms at most, reading ends 1 s after the accept
  const int slow = connect_to(server.port());
  // The request line is complete but the headers never end, so the server cannot finish reading by
  // itself.
  send_all(slow, "GET /auth HTTP/1.1\r\n");
  // A header byte every 200 ms never lets one read time out; only the deadline ends the reading.
  bool answered_while_sending = false;
  // At 200 ms a turn this gives up after about 30 seconds, so a server without a deadline fails
  // the test instead of hanging it.
  for (int i = 0; i < 150 && !answered_while_sending; ++i) {
    pollfd watched{slow, POLLIN, 0};
    // The poll is both the pause between two bytes and the check for an answer. Sending stops as
    // soon as there is something to read, because bytes sent to a closed connection can cause a
    // reset that throws the answer away.
    answered_while_sending = ::poll(&watched, 1, 200) > 0;
    if (!answered_while_sending) send_all(slow, "x");
  }
  EXPECT_TRUE(answered_while_sending);
  // What arrived before the deadline is still answered: the request line alone is enough for the
  // activation page.
  EXPECT_EQ(read_to_end(slow), kActivation);
  ::close(slow);
  EXPECT_EQ(round_trip(server.port(), "GET / HTTP/1.1\r\n\r\n"), kNotFound);
}

TEST(AuthCallbackServer, SilentClientsDelayNoHandOff) {
  AuthCallbackLimits patient = short_limits();
  patient.read_timeout = 60s;  // a silent client is held for a minute
  patient.read_deadline = 60s;
  CallbackServer server(patient);
  std::vector<int> silent;
  // These clients connect and send nothing, so each keeps one read waiting for the full minute.
  for (int i = 0; i < 10; ++i) silent.push_back(connect_to(server.port()));
  std::this_thread::sleep_for(50ms);  // all ten accepted before the hand-off connects
  // Served one after another, the hand-off would wait ten minutes; the client gives up after ten seconds.
  const int fd = connect_to(server.port());
  // When the time runs out the read fails and the answer stays empty, so a blocked server shows up
  // as a failed comparison.
  const timeval give_up{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &give_up, sizeof give_up);
  send_all(fd, post_token(server.origin(), R"({"access_token":"a","refresh_token":"b"})"));
  EXPECT_EQ(read_to_end(fd), token_answer(server.origin()));
  ::close(fd);
  EXPECT_EQ(server.emitted(), std::vector<Json>{pair("a", "b")});
  // Closed before the server goes out of scope, so that no read is still waiting for its minute
  // while the server shuts down.
  for (const int client : silent) ::close(client);
}

TEST(AuthCallbackOrigin, TheApplicationPolicy) {
  const CallbackOriginPolicy policy = application_origin_policy(40493);
  const std::string cloud = endpoints::kCloudOrigin;  // https://<host>
  const std::string host = cloud.substr(8);
  EXPECT_EQ(policy.default_origin, cloud);
  struct Case {
    std::string origin;
    bool allowed;
  };
  // Apart from blanks around it, the origin is compared as text: +40493 and 040493 name the same
  // port but are refused. Port 40492 is refused too, because only the port actually bound counts.
  // A subdomain needs https, a dot before the host and lower-case labels that do not begin with a
  // hyphen, without a port or a path. That is why "evil" joined directly to the host fails, as
  // does a path that merely ends in it.
  const std::vector<Case> cases = {
      {"http://127.0.0.1:40493", true},
      {"http://localhost:40493", true},
      {" \thttp://127.0.0.1:40493\r ", true},
      {cloud, true},
      {"https://signin." + host, true},
      {"https://a-1.b." + host, true},
      {"http://127.0.0.1:40492", false},
      {"http://127.0.0.1:+40493", false},
      {"http://127.0.0.1:040493", false},
      {"http://localhost:3000", false},
      {"http://localhost:4173", false},
      {"http://127.0.0.1:5173", false},
      {cloud + "/", false},
      {"http://signin." + host, false},
      {"https://signin." + host + "/", false},
      {"https://signin." + host + ":443", false},
      {"https://Signin." + host, false},
      {"https://." + host, false},
      {"https://-a." + host, false},
      {"https://a_b." + host, false},
      {"https://evil.test/." + host, false},
      {"https://evil" + host, false},
      {std::string("https://project.") + endpoints::kAuthDomain, false},
      {"app://localhost", false},
      {"null", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_allowed_origin(policy, c.origin), c.allowed) << c.origin;
}

// The tests that bind the application's own port range take turns.
struct RealPortRange : testing_support::ExclusiveFileLock {
  RealPortRange() : ExclusiveFileLock("tessaron-auth-callback-range.lock") {}
};

// Tries a range of one port and gives it back at once, so the check itself does not keep the port.
bool can_bind(int port) {
  auto bound = bind_auth_callback_port({port, port});
  if (bound) ::close(bound->fd);
  return bound.has_value();
}

TEST(AuthCallbackPorts, WithTheFirstTwoHeldTheServerTakesTheNextFreePort) {
  RealPortRange serially;
  // Held here, or by another program: either way not free.
  std::vector<BoundListener> held;
  for (int port : {40492, 40493}) {
    if (auto bound = bind_auth_callback_port({port, port})) held.push_back(*bound);
  }
  // Without an argument the bind uses the application's own range, 40492 to 40499.
  auto bound = bind_auth_callback_port();
  ASSERT_TRUE(bound.has_value());
  EXPECT_GE(bound->port, 40494);
  EXPECT_LE(bound->port, 40499);
  // Any port passed over must really be taken: if 40496 was bound, then 40494 and 40495 must both
  // refuse. This keeps the test valid when another program holds part of the range.
  for (int port = 40494; port < bound->port; ++port) EXPECT_FALSE(can_bind(port)) << port;
  ::close(bound->fd);
  for (const BoundListener& l : held) ::close(l.fd);
}

TEST(AuthCallbackPorts, WithAllHeldTheThreadEndsWithTheErrorLine) {
  RealPortRange serially;
  std::vector<BoundListener> held;
  // A port that cannot be bound here is already held by someone else, so after the loop none of
  // the eight is free.
  for (int port = 40492; port <= 40499; ++port) {
    if (auto bound = bind_auth_callback_port({port, port})) held.push_back(*bound);
  }
  testing_support::NullFramework framework;
  ::testing::internal::CaptureStdout();
  serve_auth_callback(framework);  // returns at once
  const std::string logged = ::testing::internal::GetCapturedStdout();
  // The ports are given back before the check, so they are free again whether it passes or fails.
  for (const BoundListener& l : held) ::close(l.fd);
  // Looks for the line anywhere in the captured output, so text before or after it does not
  // matter.
  EXPECT_NE(logged.find("[error] [app_lib] Failed to bind loopback auth server to any port in range 40492-40499"),
            std::string::npos)
      << logged;
}

}  // namespace
}  // namespace tessaron
