// The loopback sign-in callback server: HTTP/1.1 on 127.0.0.1, the first free port of 40492 to 40499, up to
// 16 connections served at once (one thread each, so that a slow or silent client delays no other), one
// request per connection, every answer followed by closing the connection. The
// browser's sign-in page hands its token pair to POST /token; a valid pair from an allowed origin
// reaches the web user interface as the event "auth-session". Nothing of a request is logged.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "common/json.h"
#include "process/framework.h"
#include "secure_storage/auth_callback_origin.h"
#include "secure_storage/auth_callback_request.h"

namespace tessaron {

inline constexpr int kAuthCallbackFirstPort = 40492;
inline constexpr int kAuthCallbackLastPort = 40499;
inline constexpr const char* kAuthSessionEvent = "auth-session";

struct AuthCallbackPorts {
  int first = kAuthCallbackFirstPort;
  int last = kAuthCallbackLastPort;
};

// A listening socket on 127.0.0.1 (backlog 128) and its port.
struct BoundListener {
  int fd = -1;
  int port = 0;
};
// The first port of the range that can be bound, in ascending order; nothing when none can. The range
// {0, 0} binds a port that the system picks.
std::optional<BoundListener> bind_auth_callback_port(AuthCallbackPorts ports = {});

// Sends "auth-session" with the payload to every window.
void emit_auth_session(Framework& framework, const Json& payload);

using AuthSessionEmitter = std::function<void(const Json& payload)>;

// Serves the listener until it is shut down or closed (the application never does), then waits for the
// connections still being served. Events are emitted one at a time.
void serve_auth_callback_on(const BoundListener& listener, const AuthCallbackLimits& limits,
                            const CallbackOriginPolicy& policy, const AuthSessionEmitter& emit);

// The body of the sign-in callback thread: binds, then serves for the life of the process; returns at
// once, after one error line in the log, when no port of the range can be bound. Test builds take the
// range from TESSARON_TEST_AUTH_CALLBACK_PORTS ("<first>-<last>") when it is set.
void serve_auth_callback(Framework& framework);

}  // namespace tessaron
