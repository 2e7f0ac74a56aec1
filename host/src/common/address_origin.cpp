/*
 * Reduces an address to its scheme and host by cutting away one part after another, without
 * checking that the rest is well formed.
 */
#include "common/address_origin.h"

#include <cctype>

namespace tessaron {

namespace {

constexpr std::size_t kHostLimit = 255;

// The cast matters: isalnum is undefined for negative char values.
bool is_scheme_character(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
}

}  // namespace

std::string address_scheme_and_host(std::string_view address) {
  std::size_t colon = 0;
  while (colon < address.size() && is_scheme_character(address[colon])) ++colon;
  // A scheme must begin with a letter and end at a colon. "localhost:8080" meets that and gives
  // "localhost:".
  if (colon == 0 || colon == address.size() || address[colon] != ':' ||
      std::isalpha(static_cast<unsigned char>(address[0])) == 0) {
    return "(no scheme)";
  }
  std::string out(address.substr(0, colon + 1));
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string_view rest = address.substr(colon + 1);
  if (!rest.starts_with("//")) return out;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
  // The last "@" counts, so "a@b@host" leaves just "host" and no part of the user name.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  if (host.starts_with('[')) {
    const std::size_t close = host.find(']');
    // The colons inside the brackets belong to the host; a port behind them is dropped.
    host = close == std::string_view::npos ? host : host.substr(0, close + 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  out += "//";
  for (char c : host.substr(0, kHostLimit)) {
    const auto byte = static_cast<unsigned char>(c);
    out += byte >= 0x21 && byte < 0x7f ? c : '?';
  }
  return out;
}

}  // namespace tessaron
