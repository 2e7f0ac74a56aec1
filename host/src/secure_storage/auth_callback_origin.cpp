/*
 * Decides whether an Origin value may hand over tokens, by trying three rules in turn: an exact
 * match, an https subdomain of the service domain, and a loopback origin on a known port.
 * application_origin_policy fills the policy those rules read, from the build's cloud origin and
 * the port the server really got.
 */
#include "secure_storage/auth_callback_origin.h"

#include "common/white_space.h"
#include "config/build_flavor.h"
#include "config/service_endpoints.h"

namespace tessaron {

namespace {

bool is_label_byte(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

// One or more DNS labels joined by dots: 1 to 63 lowercase letters, digits or hyphens each, no hyphen
// at either end.
bool is_dns_labels(std::string_view text) {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view label = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
      if (!is_label_byte(c)) return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

bool is_service_subdomain(const CallbackOriginPolicy& policy, std::string_view origin) {
  constexpr std::string_view scheme = "https://";
  const std::string suffix = "." + policy.service_domain;
  if (policy.service_domain.empty() || origin.size() <= scheme.size() + suffix.size()) return false;
  if (!origin.starts_with(scheme) || !origin.ends_with(suffix)) return false;
  return is_dns_labels(origin.substr(scheme.size(), origin.size() - scheme.size() - suffix.size()));
}

bool is_loopback_origin(const CallbackOriginPolicy& policy, std::string_view origin) {
  std::vector<int> ports{policy.bound_port};
  if (policy.development_ports) ports.insert(ports.end(), {3000, 4173, 5173});
  for (int port : ports) {
    for (const char* host : {"http://127.0.0.1:", "http://localhost:"}) {
      // A port of 0, the policy's default, matches nothing.
      if (port > 0 && origin == host + std::to_string(port)) return true;
    }
  }
  return false;
}

}  // namespace

CallbackOriginPolicy application_origin_policy(int bound_port) {
  CallbackOriginPolicy policy;
  policy.default_origin = endpoints::kCloudOrigin;
  policy.exact_origins = {endpoints::kCloudOrigin};
  const std::string_view cloud = endpoints::kCloudOrigin;
  if (cloud.starts_with("https://")) policy.service_domain = std::string(cloud.substr(8));
  policy.bound_port = bound_port;
  policy.development_ports = build::kDevelopment;
  return policy;
}

bool is_allowed_origin(const CallbackOriginPolicy& policy, std::string_view origin) {
  const std::string_view value = trim_unicode_white_space(origin);
  if (value.empty()) return false;
  for (const std::string& exact : policy.exact_origins) {
    if (value == exact) return true;
  }
  return is_service_subdomain(policy, value) || is_loopback_origin(policy, value);
}

}  // namespace tessaron
