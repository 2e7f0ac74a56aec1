#include "secure_storage/auth_callback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "config/build_flavor.h"
#include "process/logging.h"
#include "secure_storage/auth_callback_answer.h"

namespace tessaron {

namespace {

using Clock = std::chrono::steady_clock;

// Connections served at once: a slow or silent client holds one of them until its deadline, never the
// next client. Beyond this many, new connections wait in the listen backlog.
constexpr int kMostConnections = 16;

// The count of connections being served, and a wait for a free one or for none.
class ConnectionSlots {
 public:
  void enter() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return active_ < kMostConnections; });
    ++active_;
  }
  // Notifies under the lock: once the count is 0, the waiter may return and end the slots at once.
  void leave() {
    std::lock_guard<std::mutex> hold(lock_);
    --active_;
    changed_.notify_all();
  }
  void wait_until_idle() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return active_ == 0; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int active_ = 0;
};

void set_send_timeout(int fd, std::chrono::milliseconds timeout) {
  timeval value{};
  value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value);
}

// Writes the answer (a failure ends the write), then says it is done and reads what the client still
// sends until it closes, so that closing does not reset the connection before the client has read the
// answer. Both together take at most the write time-out.
void answer_and_close(int fd, const std::string& answer, const AuthCallbackLimits& limits) {
  const Clock::time_point until = Clock::now() + limits.write_timeout;
  set_send_timeout(fd, limits.write_timeout);
  for (std::size_t sent = 0; sent < answer.size();) {
    const ssize_t n = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  char sink[4096];
  while (true) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) break;
    pollfd watched{fd, POLLIN, 0};
    if (::poll(&watched, 1, static_cast<int>(left.count())) <= 0) break;
    if (::recv(fd, sink, sizeof sink, 0) <= 0) break;
  }
  ::close(fd);
}

void serve_connection(int fd, const AuthCallbackLimits& limits, const CallbackOriginPolicy& policy,
                      const AuthSessionEmitter& emit) {
  const CallbackRequest request = read_callback_request(fd, limits, Clock::now());
  if (request.outcome == CallbackRequest::Outcome::too_large) return answer_and_close(fd, too_large_answer(), limits);
  if (request.bytes.empty()) {
    ::close(fd);
    return;
  }
  CallbackAnswer answer = answer_callback_request(request.bytes, policy);
  if (answer.session) emit(*answer.session);
  answer_and_close(fd, answer.response, limits);
}

// The range of this run: the application's, or in test builds the one the environment names.
AuthCallbackPorts application_ports() {
  AuthCallbackPorts ports;
  if constexpr (build::kTest) {
    if (const char* range = std::getenv("TESSARON_TEST_AUTH_CALLBACK_PORTS")) {
      int first = 0, last = 0;
      if (std::sscanf(range, "%d-%d", &first, &last) == 2 && 0 < first && first <= last && last <= 65535) {
        ports = {first, last};
      }
    }
  }
  return ports;
}

}  // namespace

std::optional<BoundListener> bind_auth_callback_port(AuthCallbackPorts ports) {
  for (int port = ports.first; port <= ports.last; ++port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    const int on = 1;
    (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 128) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      return BoundListener{fd, ntohs(address.sin_port)};
    }
    ::close(fd);
  }
  return std::nullopt;
}

void emit_auth_session(Framework& framework, const Json& payload) { framework.emit(kAuthSessionEvent, payload); }

void serve_auth_callback_on(const BoundListener& listener, const AuthCallbackLimits& limits,
                            const CallbackOriginPolicy& policy, const AuthSessionEmitter& emit) {
  ConnectionSlots slots;
  std::mutex emitting;
  // One event at a time, in the order the hand-offs were read.
  const AuthSessionEmitter one_at_a_time = [&](const Json& payload) {
    std::lock_guard<std::mutex> hold(emitting);
    emit(payload);
  };
  while (true) {
    slots.enter();
    const int fd = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      try {
        std::thread([&, fd] {
          serve_connection(fd, limits, policy, one_at_a_time);
          slots.leave();
        }).detach();
      } catch (const std::system_error&) {
        serve_connection(fd, limits, policy, one_at_a_time);  // no thread to be had: served here
        slots.leave();
      }
      continue;
    }
    const int error = errno;
    slots.leave();
    if (error == EBADF || error == EINVAL || error == ENOTSOCK) break;  // the listener is gone
    if (error != EINTR) std::this_thread::sleep_for(limits.accept_retry);
  }
  // The connections still being served use this call's arguments: they end first.
  slots.wait_until_idle();
}

void serve_auth_callback(Framework& framework) {
  const AuthCallbackPorts ports = application_ports();
  std::optional<BoundListener> listener = bind_auth_callback_port(ports);
  if (!listener) {
    log_error("app_lib", "Failed to bind loopback auth server to any port in range " + std::to_string(ports.first) +
                             "-" + std::to_string(ports.last));
    return;
  }
  serve_auth_callback_on(*listener, AuthCallbackLimits{}, application_origin_policy(listener->port),
                         [&framework](const Json& payload) { emit_auth_session(framework, payload); });
  ::close(listener->fd);
}

}  // namespace tessaron
