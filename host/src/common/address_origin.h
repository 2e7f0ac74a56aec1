// The scheme and host of an address, for log lines that must not carry the rest of it (user names,
// paths, queries and fragments can name clients and carry tokens).
#pragma once

#include <string>
#include <string_view>

namespace tessaron {

// "https://example.org/a?b#c" gives "https://example.org"; "https://user:pw@[::1]:8080/x" gives
// "https://[::1]"; an address without an authority gives its scheme alone ("mailto:"); text without a
// scheme gives "(no scheme)". Characters outside printable ASCII in the host become "?".
std::string address_scheme_and_host(std::string_view address);

}  // namespace tessaron
