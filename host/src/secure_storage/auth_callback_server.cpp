#include "secure_storage/auth_callback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "process/logging.h"

namespace tessaron {

std::optional<BoundListener> bind_auth_callback_port() {
  for (int port = kAuthCallbackFirstPort; port <= kAuthCallbackLastPort; ++port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 16) == 0) {
      return BoundListener{fd, port};
    }
    ::close(fd);
  }
  return std::nullopt;
}

void serve_auth_callback(Framework&) {
  std::optional<BoundListener> listener = bind_auth_callback_port();
  if (!listener) {
    log_error("app_lib", "Failed to bind loopback auth server to any port in range 40492-40499");
    return;
  }
  // The browser hand-off over the loopback port is not served by this build: release the port so that
  // a browser that tries it is refused at once instead of waiting.
  ::close(listener->fd);
  log_info("app_lib", "Loopback sign-in hand-off is not served by this build (port " +
                          std::to_string(listener->port) + " released)");
}

}  // namespace tessaron
