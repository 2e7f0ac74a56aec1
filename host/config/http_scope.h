// The URL allow-list of the HTTP plug-in and the check it applies to a request before any connection.
//
// A pattern is "<scheme>://<host>[:<port>]/<path>": "*" as the leftmost label of the host matches any host
// that ends in the rest of the pattern, ":*" matches any port, no port matches only the scheme's default
// port, and a path of "/*" matches every path with any query.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/capability_grants.h"
#include "common/json.h"
#include "common/result.h"

namespace tessaron {

// The allow-list entries ({"url": pattern}); the loopback entries only when include_loopback is set.
std::vector<Json> http_allow_list(bool include_loopback);

// True when the URL matches the pattern.
bool url_matches_pattern(std::string_view pattern, std::string_view url);

// Admits a URL that matches no deny entry and at least one allow entry; otherwise
// "url not allowed on the configured scope: <url>".
Status<std::string> check_http_url(const ScopeValues& scope, std::string_view url);

}  // namespace tessaron
