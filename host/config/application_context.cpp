/*
 * Assembles the application's settings into one heap-allocated context, and offers the version
 * parser and window lookup that go with it. The identity is filled in first because the window
 * title and the package version are taken from it. The grants are resolved from the capability and
 * the plug-in manifests along the way. A setting that fails its check throws, so a context that is
 * returned has resolved grants and a parsed version.
 */
#include "config/application_context.h"

#include <charconv>
#include <stdexcept>

#include "config/build_flavor.h"
#include "config/content_security_policy.h"
#include "config/http_scope.h"
#include "config/service_endpoints.h"
#include "config/service_origins.h"
#include "config/updater_key.h"

namespace tessaron {

namespace {

// Draws a T at compile time: the bar covers rows 8 to 11 and columns 7 to 24, the stem rows 12 to
// 24 and columns 14 to 17.
constexpr WindowIcon make_icon() {
  WindowIcon pixels{};
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      const bool bar = y >= 8 && y < 12 && x >= 7 && x < 25;
      const bool stem = y >= 12 && y < 25 && x >= 14 && x < 18;
      // Pixels lie row by row at four bytes each: row 8, column 7 starts at (8 * 32 + 7) * 4 =
      // 1052.
      const int i = (y * kIconSize + x) * 4;
      pixels[i + 0] = (bar || stem) ? 0xf4 : 0x1f;
      pixels[i + 1] = (bar || stem) ? 0xf1 : 0x3a;
      pixels[i + 2] = (bar || stem) ? 0xea : 0x5f;
      pixels[i + 3] = 0xff;
    }
  }
  return pixels;
}

// Lives as long as the program, which the context relies on, as it keeps only a pointer to it.
constexpr WindowIcon kWindowIcon = make_icon();

// Accepts plain decimal digits only. "0" passes but "01" does not; a sign, trailing text as in
// "9-beta", or a value beyond 64 bits also fails.
bool parse_number(std::string_view text, std::uint64_t& out) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

bool is_loopback_http_url(std::string_view url) {
  // The colon is part of each prefix, so a longer host name that merely begins with localhost does
  // not match.
  for (std::string_view prefix : {"http://localhost:", "http://127.0.0.1:"}) {
    if (url.substr(0, prefix.size()) == prefix) return url.size() > prefix.size();
  }
  return false;
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion v;
  const std::size_t a = text.find('.');
  if (a == std::string_view::npos) return std::nullopt;
  const std::size_t b = text.find('.', a + 1);
  if (b == std::string_view::npos) return std::nullopt;
  if (!parse_number(text.substr(0, a), v.major) || !parse_number(text.substr(a + 1, b - a - 1), v.minor) ||
      !parse_number(text.substr(b + 1), v.patch)) {
    return std::nullopt;
  }
  return v;
}

std::unique_ptr<ApplicationContext> generate_context(AssetTable assets) {
  auto context = std::make_unique<ApplicationContext>();
  context->identity = {"Tessaron", "1.2.9", "com.ombra.ai.pro"};

  // The label keeps its default, "main", which is the window name the capability grants to;
  // changing one without the other would leave the page without its plug-in commands.
  WindowConfig window;
  window.title = context->identity.product_name;
  context->windows.push_back(window);

  context->page_service_origins = service_origins().page;
  context->security.production_policy = production_content_security_policy();
  context->security.development_policy = development_content_security_policy();

  context->development.dev_url = "http://localhost:5173/";
  if (!is_loopback_http_url(context->development.dev_url)) {
    throw std::runtime_error("the development server URL does not parse");
  }
  context->development.frontend_dist = "../dist";

  context->bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                           "icons/icon.ico"};

  context->plugin_settings["deepLink"] = {{"desktop", {{"schemes", {"ombra-workstation"}}}},
                                          {"mobile", Json::array()}};
  context->plugin_settings["shell"] = {{"open", true}};
  context->plugin_settings["updater"] = {
      {"endpoints", Json::array({endpoints::kUpdateEndpoint})},
      {"pubkey", endpoints::kUpdaterPublicKey},
      {"windows", {{"installMode", "passive"}}}};

  // Loopback addresses are reachable through the HTTP plug-in only in test and development builds.
  Result<GrantTable, std::string> grants =
      resolve_capability(main_window_capability(http_allow_list(!build::kRelease)), plugin_manifests());
  if (!grants) throw std::runtime_error("the capability does not resolve: " + grants.error());
  context->grants = std::move(grants).value();

  context->assets = std::make_unique<AssetProvider>(std::move(assets));
  context->default_window_icon = &kWindowIcon;

  // Parsed from the identity's text, so the package version cannot drift from it.
  const std::optional<SemanticVersion> version = parse_semantic_version(context->identity.version);
  if (!version) throw std::runtime_error("the package version is not a semantic version");
  context->package = {"Tessaron", *version, "Tessaron",
                      "Tessaron \xE2\x80\x94 local-first legal intelligence workstation for solo lawyers",
                      "tessaron-workstation"};
  return context;
}

// The pointer refers into the context's own vector and holds only while that vector is unchanged.
// An unknown label gives null.
const WindowConfig* find_window(const ApplicationContext& context, std::string_view label) {
  for (const WindowConfig& w : context.windows) {
    if (w.label == label) return &w;
  }
  return nullptr;
}

}  // namespace tessaron
