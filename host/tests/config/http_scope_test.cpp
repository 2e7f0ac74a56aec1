/*
 * Runs addresses through the two outgoing filters: the URL scope of the HTTP plugin and the check
 * on addresses that the shell may open. The HTTP scope is a list of allow patterns and a list of
 * deny patterns, and a URL passes if an allow pattern matches and no deny pattern does. Its
 * allow-list is built with or without the loopback entries, which is what separates test from
 * release builds. The shell check takes no list and judges the address by its form.
 */
#include "config/http_scope.h"

#include <gtest/gtest.h>

#include "config/service_endpoints.h"
#include "config/shell_scope.h"

namespace tessaron {
namespace {

ScopeValues scope(bool loopback) { return ScopeValues{http_allow_list(loopback), {}}; }

TEST(HttpScope, AllowListOfTestAndReleaseBuilds) {
  const std::string cloud = endpoints::kCloudOrigin;  // https://host, no port
  // Cutting off the scheme leaves the bare host, from which the cases build addresses with another
  // scheme, port, user part or suffix.
  const std::string cloud_host = cloud.substr(std::string("https://").size());
  const std::string vector_control = endpoints::kVectorControlOrigin;
  const std::string index_domain = endpoints::kVectorIndexDomain;
  const std::string auth_domain = endpoints::kAuthDomain;
  // Each row gives the verdict with and without loopback entries. URLs are compared by their
  // parts: port 443 equals no port for https, and an upper-case scheme matches. A host in the
  // path, before an @ or as the start of a longer name doesn't count as the host. A subdomain
  // wildcard needs a label and a dot, so neither the bare auth domain nor "x" put straight before
  // it passes. Port 99999 is above 65535 and makes the URL invalid.
  const struct {
    std::string url;
    bool test_build;
    bool release_build;
  } cases[] = {
      {cloud + "/api/matters?x=1", true, true},
      {cloud, true, true},
      {cloud + ":443/api", true, true},
      {"HTTPS://" + cloud_host + "/api", true, true},
      {cloud + ":8443/api", false, false},
      {"http://" + cloud_host + "/api", false, false},
      {"https://evil.example/" + cloud_host, false, false},
      {"https://" + cloud_host + ".evil.example/api", false, false},
      {"https://" + cloud_host + "@evil.example/api", false, false},
      {"https://user@" + cloud_host + "/api", false, false},
      {"https://project1." + auth_domain + "/auth/v1/token", true, true},
      {"https://" + auth_domain + "/auth/v1/token", false, false},
      {"https://x" + auth_domain + "/", false, false},
      {std::string(endpoints::kInferenceOrigin) + "/v1/chat", true, true},
      {std::string(endpoints::kGenerativeLanguageOrigin) + "/v1beta/models", true, true},
      {vector_control + "/indexes", true, true},
      {"https://idx-1." + index_domain + "/query", true, true},
      {"https://a.b." + index_domain + "/query", true, true},
      {"http://idx-1." + index_domain + "/query", false, false},
      {"http://127.0.0.1:9876/log", true, false},
      {"http://127.0.0.1/", true, false},
      {"http://localhost:5173/x?y", true, false},
      {"https://127.0.0.1:9876/log", false, false},
      {"https://localhost/", false, false},
      {"http://127.0.0.2:80/", false, false},
      {"http://[::1]:80/", false, false},
      {"ftp://127.0.0.1/", false, false},
      {"http://localhost\\@evil.example/", false, false},
      {"http://localhost:99999/", false, false},
      {"not a url", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    for (bool loopback : {true, false}) {
      Status<std::string> result = check_http_url(scope(loopback), c.url);
      // The loopback flag picks the column: true stands for the test build, false for the release
      // build.
      EXPECT_EQ(result.ok(), loopback ? c.test_build : c.release_build) << c.url << " loopback=" << loopback;
      if (!result.ok()) {
        // The error repeats the address exactly as it was passed in, even when it can't be parsed
        // as a URL.
        EXPECT_EQ(result.error(), "url not allowed on the configured scope: " + c.url);
      }
    }
  }
}

TEST(HttpScope, TheVectorControlHostMatchesTwoEntries) {
  const std::string url = std::string(endpoints::kVectorControlOrigin) + "/indexes";
  int matches = 0;
  // Each match adds 1 to the sum, since the bool converts to int.
  for (const Json& entry : http_allow_list(false)) matches += url_matches_pattern(entry["url"].get<std::string>(), url);
  // If the control host lies under the index domain, its exact entry and the subdomain wildcard
  // both match, which gives 2. Otherwise only the exact entry does. Deriving the number keeps the
  // test right when the endpoints change.
  EXPECT_EQ(matches, std::string(endpoints::kVectorControlOrigin).find(endpoints::kVectorIndexDomain) ==
                             std::string::npos
                         ? 1
                         : 2);
}

TEST(HttpScope, DenyEntriesWin) {
  ScopeValues values = scope(true);
  // The allow-list matches both addresses, as the first check shows for port 1, so the second is
  // refused by the deny entry alone. The trailing * covers "/x".
  values.deny.push_back(Json{{"url", "http://localhost:*/secret*"}});
  EXPECT_TRUE(check_http_url(values, "http://localhost:1/open").ok());
  EXPECT_FALSE(check_http_url(values, "http://localhost:1/secret/x").ok());
}

TEST(ShellScope, OpensWebAddressesOnly) {
  const std::pair<const char*, bool> cases[] = {
      {"https://example.com/sign-in", true}, {"http://example.com", true}, {"mailto:someone@example.com", false},
      {"mailto:a@example.com?attach=/home/me/.ssh/id_rsa", false},
      {"tel:5551234", false},               {"file:///etc/passwd", false}, {"example.com", false},
      {"https://", false},                   {"javascript:alert(1)", false}, {"ftp://example.com/x", false},
      {"https:///etc/passwd", false},
  };
  for (const auto& [address, allowed] : cases) EXPECT_EQ(shell_open_allowed(address), allowed) << address;
}

TEST(ShellScope, RefusesLongAddressesAndControlCharactersWithoutRecursing) {
  const std::string start = "https://example.com/";
  const std::pair<std::string, bool> cases[] = {
      {start + std::string(kShellOpenAddressLimit - start.size(), 'a'), true},
      {start + std::string(kShellOpenAddressLimit - start.size() + 1, 'a'), false},
      {start + std::string(30000, 'a'), false},
      {start + std::string(1 << 20, 'a'), false},
      {"https://a\nb", false},
      {std::string("https://example.com/\0x", 22), false},
      {"https://a\x7f", false},
      {"https:/", false},
      {"https://_5", true},
  };
  for (const auto& [address, allowed] : cases) {
    // Only the first 40 characters are printed, since one address is over a megabyte long.
    EXPECT_EQ(shell_open_allowed(address), allowed) << address.substr(0, 40) << " (" << address.size() << " bytes)";
  }
}

}  // namespace
}  // namespace tessaron
