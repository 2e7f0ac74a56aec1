/*
 * Decides whether an HTTP request may go to a URL by comparing it with allow and deny patterns.
 * Pattern and URL both pass through split_url, which brings them to one normal form, so that host,
 * port and path can then be compared as plain strings. check_http_url asks the deny entries first
 * and then needs a match among the allow entries. http_allow_list builds its patterns from the
 * built-in endpoints and from service_origins(), so replaced origins appear in the list as well.
 */
#include "config/http_scope.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "config/service_endpoints.h"
#include "config/service_origins.h"

namespace tessaron {

namespace {

struct UrlParts {
  std::string scheme;
  std::string host;
  std::string port;  // empty: the scheme's default; "*" in a pattern: any
  std::string path;  // from the first "/" on, query included
};

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for bytes above 0x7f.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string default_port(const std::string& scheme) {
  if (scheme == "http") return "80";
  if (scheme == "https") return "443";
  return "";
}

// The limit of five digits keeps the later std::stoul from overflowing; the range itself is
// checked after the conversion.
bool all_digits(std::string_view text) {
  return !text.empty() && text.size() <= 5 &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// Splits an absolute http(s) URL. Anything unusual (credentials, escapes or back slashes in the host,
// white space or control characters anywhere) makes it not parse, and so not match.
std::optional<UrlParts> split_url(std::string_view url, bool pattern) {
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f || c == '\\') return std::nullopt;
  }
  const std::size_t sep = url.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  UrlParts parts;
  parts.scheme = lower(url.substr(0, sep));
  if (parts.scheme != "http" && parts.scheme != "https") return std::nullopt;
  std::string_view rest = url.substr(sep + 3);
  const std::size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  if (authority.find('@') != std::string_view::npos || authority.find('%') != std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view host = authority;
  std::string_view port;
  // A bracketed IPv6 host contains colons itself, so the port is looked for only after the closing
  // bracket: "[::1]:8080" gives "[::1]" and "8080".
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return std::nullopt;
  parts.host = lower(host);
  if (!parts.host.empty() && parts.host.back() == '.') parts.host.pop_back();  // "example.com." is example.com
  // Only a pattern may use "*" as its port; in a URL it falls to the digit check and the URL does
  // not parse.
  if (pattern && port == "*") {
    parts.port = "*";
  } else if (!port.empty()) {
    if (!all_digits(port)) return std::nullopt;
    const unsigned long number = std::stoul(std::string(port));
    if (number > 65535) return std::nullopt;
    // Writing the number back removes leading zeros, so "0443" becomes "443" and compares equal to
    // it.
    parts.port = std::to_string(number);
  }
  if (parts.port == default_port(parts.scheme)) parts.port.clear();
  const std::size_t fragment = tail.find('#');
  // The fragment is cut off and plays no part in matching, while the query stays in the path.
  parts.path = std::string(tail.substr(0, fragment));
  if (parts.path.empty() || parts.path.front() == '?') parts.path = "/" + parts.path;
  return parts;
}

bool host_matches(const std::string& pattern, const std::string& host) {
  if (pattern.size() > 2 && pattern.compare(0, 2, "*.") == 0) {
    // Keeping the dot in the suffix makes the match stop at a label boundary: "*.example.com"
    // matches "a.example.com" and "a.b.example.com", but neither "example.com" nor
    // "badexample.com".
    const std::string suffix = pattern.substr(1);  // ".domain"
    return host.size() > suffix.size() && host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0;
  }
  return pattern == host;
}

bool path_matches(const std::string& pattern, const std::string& path) {
  if (pattern == "/*") return true;
  if (!pattern.empty() && pattern.back() == '*') {
    const std::string prefix = pattern.substr(0, pattern.size() - 1);
    return path.compare(0, prefix.size(), prefix) == 0;
  }
  return pattern == path;
}

std::string origin_pattern(std::string_view origin) { return std::string(origin) + "/*"; }

Json entry(std::string pattern) { return Json{{"url", std::move(pattern)}}; }

bool any_entry_matches(const std::vector<Json>& entries, std::string_view url) {
  for (const Json& e : entries) {
    // The type checks come before get, so an entry without a text "url" is passed over and matches
    // nothing.
    if (e.is_object() && e.contains("url") && e["url"].is_string() &&
        url_matches_pattern(e["url"].get<std::string>(), url)) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<Json> http_allow_list(bool include_loopback) {
  const ServiceOrigins& vendors = service_origins();
  std::vector<Json> list{
      entry(origin_pattern(endpoints::kCloudOrigin)),
      entry(std::string("https://*.") + endpoints::kAuthDomain + "/*"),
      entry(origin_pattern(vendors.inference)),
      entry(origin_pattern(vendors.generative_language)),
      entry(origin_pattern(endpoints::kVectorControlOrigin)),
      entry(std::string("https://*.") + endpoints::kVectorIndexDomain + "/*"),
  };
  if (include_loopback) {
    list.push_back(entry("http://127.0.0.1:*/*"));
    list.push_back(entry("http://localhost:*/*"));
  }
  return list;
}

bool url_matches_pattern(std::string_view pattern, std::string_view url) {
  const std::optional<UrlParts> p = split_url(pattern, true);
  const std::optional<UrlParts> u = split_url(url, false);
  if (!p || !u) return false;
  if (p->scheme != u->scheme || !host_matches(p->host, u->host)) return false;
  if (p->port != "*" && p->port != u->port) return false;
  return path_matches(p->path, u->path);
}

Status<std::string> check_http_url(const ScopeValues& scope, std::string_view url) {
  // A URL that does not parse matches no entry on either side and is refused because no allow
  // entry admits it.
  if (any_entry_matches(scope.deny, url) || !any_entry_matches(scope.allow, url)) {
    return fail("url not allowed on the configured scope: " + std::string(url));
  }
  return ok_unit();
}

}  // namespace tessaron
