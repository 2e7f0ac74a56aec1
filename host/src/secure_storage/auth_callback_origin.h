// Which pages may hand sign-in tokens to the loopback callback server: the Origin header of their request
// must name the server's own loopback origin, a configured https origin of the service (its sign-in pages
// lie under it) or an https subdomain of the service's own domain. Anything else, a missing Origin
// included, is refused: any local program or web page could otherwise plant a session of its own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessaron {

struct CallbackOriginPolicy {
  std::string default_origin;              // sent when the request's Origin is missing or refused
  std::vector<std::string> exact_origins;  // allowed as they are
  std::string service_domain;              // "https://" + DNS labels + "." + this is allowed
  int bound_port = 0;                      // "http://127.0.0.1:<port>" and "http://localhost:<port>"
  bool development_ports = false;          // also the loopback origins on 3000, 4173 and 5173
};

// The application's policy for a server bound to the port: the cloud origin of the build and its host
// as the service domain; the development ports only in development builds.
CallbackOriginPolicy application_origin_policy(int bound_port);

// The value is trimmed of white space first; the comparisons are byte-wise and case-sensitive.
bool is_allowed_origin(const CallbackOriginPolicy& policy, std::string_view origin);

}  // namespace tessaron
