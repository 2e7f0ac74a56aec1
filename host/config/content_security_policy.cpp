/*
 * Builds the content security policy strings for the web interface, one for production and a
 * looser one for development. While a policy is edited it is an ordered list of directives, and
 * join turns that list into text at the end. The development policy starts from the production
 * list and changes two directives, so the others stay the same in both. For a single page, split
 * first reads a finished policy back into the list so that script hashes can be added before join
 * writes it again.
 */
#include "config/content_security_policy.h"

#include <sstream>

#include "config/service_endpoints.h"
#include "config/service_origins.h"

namespace tessaron {

namespace {

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

std::string join(const std::vector<Directive>& directives) {
  std::string out;
  for (const Directive& d : directives) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const std::string& s : d.sources) out += " " + s;
  }
  return out;
}

std::vector<Directive> production_directives() {
  const std::string cloud = endpoints::kCloudOrigin;
  const std::string auth = std::string("https://*.") + endpoints::kAuthDomain;
  // An https source does not admit a wss connection, so the socket form of the same domain is
  // listed as a source of its own.
  const std::string auth_socket = std::string("wss://*.") + endpoints::kAuthDomain;
  const ServiceOrigins& vendors = service_origins();
  return {
      {"default-src", {"'self'"}},
      {"script-src", {"'self'"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"font-src", {"'self'", "data:"}},
      // No image from outside the page: pasted or remote text that names one must not reach any host.
      {"img-src", {"'self'", "data:", "blob:"}},
      {"connect-src",
       {"'self'", cloud, auth, auth_socket, vendors.inference, vendors.generative_language,
        endpoints::kVectorControlOrigin, std::string("https://*.") + endpoints::kVectorIndexDomain}},
      {"frame-src", {"'none'"}},
      {"media-src", {"'self'", "blob:"}},
      {"object-src", {"'none'"}},
      {"base-uri", {"'self'"}},
      {"form-action", {"'self'"}},
      {"frame-ancestors", {"'none'"}},
  };
}

std::vector<Directive> split(const std::string& policy) {
  std::vector<Directive> out;
  std::size_t start = 0;
  while (start <= policy.size()) {
    std::size_t end = policy.find("; ", start);
    // The last directive has no separator after it and runs to the end; start then becomes size()
    // + 2, which ends the loop.
    if (end == std::string::npos) end = policy.size();
    std::istringstream words(policy.substr(start, end - start));
    Directive d;
    words >> d.name;
    for (std::string s; words >> s;) d.sources.push_back(s);
    // Drops empty pieces, so an empty policy gives an empty list.
    if (!d.name.empty()) out.push_back(std::move(d));
    start = end + 2;
  }
  return out;
}

}  // namespace

std::string production_content_security_policy() { return join(production_directives()); }

std::string development_content_security_policy() {
  std::vector<Directive> d = production_directives();
  for (Directive& directive : d) {
    if (directive.name == "script-src") {
      directive.sources = {"'self'", "'unsafe-inline'", "'unsafe-eval'"};
    } else if (directive.name == "connect-src") {
      const std::vector<std::string> loopback = {"http://localhost:3000", "ws://localhost:3000",
                                                 "http://localhost:5173", "ws://localhost:5173",
                                                 "http://localhost:9876", "http://127.0.0.1:9876"};
      // The loopback sources go in directly after 'self'. The position begin() + 1 needs
      // connect-src to hold at least one source already.
      directive.sources.insert(directive.sources.begin() + 1, loopback.begin(), loopback.end());
    }
  }
  return join(d);
}

// No directive is created here: a policy without script-src comes back with no hash added.
std::string page_content_security_policy(const std::string& policy, const std::vector<std::string_view>& hashes) {
  std::vector<Directive> d = split(policy);
  for (Directive& directive : d) {
    if (directive.name == "script-src") {
      for (std::string_view h : hashes) directive.sources.emplace_back(h);
    }
  }
  return join(d);
}

}  // namespace tessaron
