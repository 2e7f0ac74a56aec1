/*
 * Builds the application context from the embedded asset table and pins the values that the rest
 * of the host reads from it: identity, main window, package data, plugin settings and icon. The
 * version parser and the content security policy builders are tested on their own, with no
 * context. Expected values are written out in full, so a changed product value has to be changed
 * here as well. The service hosts in the policies are the exception: they are taken from the
 * endpoint constants.
 */
#include "config/application_context.h"

#include <gtest/gtest.h>

#include "config/content_security_policy.h"
#include "config/service_endpoints.h"

namespace tessaron {
namespace {

// The version is held twice, as text in the identity and as three numbers in the package, and both
// are pinned, so a release changes both expectations. Settings are compared as whole Json values:
// an added URL scheme or a second shell key fails just as a missing one does.
TEST(ApplicationContext, IdentityWindowAndPackage) {
  auto context = generate_context(embedded_asset_table());
  EXPECT_EQ(context->identity.product_name, "Tessaron");
  EXPECT_EQ(context->identity.version, "1.2.9");
  EXPECT_EQ(context->identity.identifier, "com.ombra.ai.pro");
  ASSERT_EQ(context->windows.size(), 1u);
  const WindowConfig* main = find_window(*context, "main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->url, "/");
  EXPECT_EQ(main->title, "Tessaron");
  EXPECT_EQ(std::make_pair(main->width, main->height), std::make_pair(1400, 900));
  EXPECT_EQ(std::make_pair(main->min_width, main->min_height), std::make_pair(640, 480));
  EXPECT_TRUE(main->center);
  EXPECT_FALSE(main->decorations);
  EXPECT_EQ(context->package.version, (SemanticVersion{1, 2, 9}));
  EXPECT_EQ(context->package.description.size(), 72u);
  EXPECT_EQ(context->package.package_name, "tessaron-workstation");
  EXPECT_EQ(context->plugin_settings["deepLink"]["desktop"]["schemes"], Json::array({"ombra-workstation"}));
  EXPECT_EQ(context->plugin_settings["shell"], Json({{"open", true}}));
  ASSERT_NE(context->default_window_icon, nullptr);
  EXPECT_EQ(context->default_window_icon->size(), 4096u);
  // Starting at 3 and stepping by 4 visits the last byte of each four-byte group, 3, 7 and so on
  // up to 4095, which makes 1024 groups. ASSERT ends the test at the first wrong byte instead of
  // reporting up to 1024 failures.
  for (std::size_t i = 3; i < 4096; i += 4) ASSERT_EQ((*context->default_window_icon)[i], 0xff);
}

TEST(ApplicationContext, BuildingTwiceGivesEqualValues) {
  auto a = generate_context(embedded_asset_table());
  auto b = generate_context(embedded_asset_table());
  EXPECT_EQ(a->security.production_policy, b->security.production_policy);
  EXPECT_EQ(a->plugin_settings, b->plugin_settings);
  EXPECT_EQ(a->assets->list(), b->assets->list());
}

// A version is exactly three dot-separated numbers. The refused texts cover an empty text, too few
// and too many parts, a leading zero, a letter as a part, a prefix and an empty middle part. A
// lone zero is a valid part, as 10.0.0 shows.
TEST(SemanticVersion, Parsing) {
  EXPECT_EQ(parse_semantic_version("1.2.9"), (SemanticVersion{1, 2, 9}));
  EXPECT_EQ(parse_semantic_version("10.0.0"), (SemanticVersion{10, 0, 0}));
  for (const char* bad : {"", "1.2", "1.2.9.1", "01.2.3", "1.2.x", "v1.2.3", "1..3"}) {
    EXPECT_FALSE(parse_semantic_version(bad).has_value()) << bad;
  }
  // The minor number outranks the patch number: 1.2.9 sorts below 1.3.0 although 9 is greater than
  // 0.
  EXPECT_LT(*parse_semantic_version("1.2.9"), *parse_semantic_version("1.3.0"));
}

TEST(ContentSecurityPolicy, ProductionDirectivesInOrder) {
  const std::string cloud = endpoints::kCloudOrigin;
  const std::string auth = endpoints::kAuthDomain;
  // The whole string is compared, so the order of directives, the order of sources and each
  // separator count. The auth domain stands in it twice, once for https and once for wss, both as
  // subdomain wildcards.
  const std::string expected =
      "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
      "img-src 'self' data: blob:; connect-src 'self' " + cloud + " https://*." +
      auth + " wss://*." + auth + " " + endpoints::kInferenceOrigin + " " + endpoints::kGenerativeLanguageOrigin + " " +
      endpoints::kVectorControlOrigin + " https://*." + endpoints::kVectorIndexDomain +
      "; frame-src 'none'; media-src 'self' blob:; object-src 'none'; base-uri 'self'; form-action 'self'; "
      "frame-ancestors 'none'";
  EXPECT_EQ(production_content_security_policy(), expected);
}

TEST(ContentSecurityPolicy, DevelopmentDiffersInScriptAndConnectSources) {
  const std::string dev = development_content_security_policy();
  // The closing "; " is part of the search text, which proves that no further source follows
  // 'unsafe-eval'.
  EXPECT_NE(dev.find("script-src 'self' 'unsafe-inline' 'unsafe-eval'; "), std::string::npos);
  EXPECT_NE(dev.find(std::string("connect-src 'self' http://localhost:3000 ws://localhost:3000 http://localhost:5173 "
                                 "ws://localhost:5173 http://localhost:9876 http://127.0.0.1:9876 ") +
                     endpoints::kCloudOrigin),
            std::string::npos);
  std::string prod = production_content_security_policy();
  // From frame-src to the end both policies must be identical. Were that directive absent, find
  // would give npos and substr would throw, so the test would still fail.
  EXPECT_EQ(dev.substr(dev.find("; frame-src")), prod.substr(prod.find("; frame-src")));
}

TEST(ContentSecurityPolicy, PagePolicyAddsHashesAfterScriptSources) {
  const std::string policy = "default-src 'self'; script-src 'self'; object-src 'none'";
  EXPECT_EQ(page_content_security_policy(policy, {"'sha256-a'", "'sha256-b'"}),
            "default-src 'self'; script-src 'self' 'sha256-a' 'sha256-b'; object-src 'none'");
  // With no hashes the policy comes back unchanged, without a stray space after the script
  // sources.
  EXPECT_EQ(page_content_security_policy(policy, {}), policy);
}

}  // namespace
}  // namespace tessaron
