// The loopback sign-in callback server: 127.0.0.1, the first free port of 40492 to 40499.
#pragma once

#include <optional>

#include "process/framework.h"

namespace tessaron {

inline constexpr int kAuthCallbackFirstPort = 40492;
inline constexpr int kAuthCallbackLastPort = 40499;

// Binds a listening socket on 127.0.0.1 to the first port of the range that can be bound; the socket
// and its port, or nothing when none can be bound.
struct BoundListener {
  int fd = -1;
  int port = 0;
};
std::optional<BoundListener> bind_auth_callback_port();

// The body of the sign-in callback thread.
void serve_auth_callback(Framework& framework);

}  // namespace tessaron
