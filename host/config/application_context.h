// The application context: every setting the framework needs to build the application, fixed when
// the program is built.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "config/capability_grants.h"
#include "common/json.h"
#include "config/embedded_assets.h"

namespace tessaron {

struct WindowConfig {
  std::string label = "main";
  std::string url = "/";
  std::string title;
  int width = 1400;
  int height = 900;
  int min_width = 640;
  int min_height = 480;
  bool center = true;
  bool decorations = false;
  bool resizable = true;
  bool visible = true;
  bool focus = true;
};

struct SemanticVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  bool operator==(const SemanticVersion&) const = default;
  auto operator<=>(const SemanticVersion&) const = default;
};

// Parses "major.minor.patch"; nothing for any other text.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
};

struct SecurityConfig {
  std::string production_policy;
  std::string development_policy;
};

struct DevelopmentSettings {
  std::string dev_url;       // the loopback development server
  std::string frontend_dist;  // relative to the configuration folder
};

inline constexpr int kIconSize = 32;
using WindowIcon = std::array<std::uint8_t, kIconSize * kIconSize * 4>;

struct ApplicationContext {
  Identity identity;
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  DevelopmentSettings development;
  std::vector<std::string> bundle_icons;
  Json plugin_settings = Json::object();
  GrantTable grants;  // the main window's capability, resolved
  std::unique_ptr<AssetProvider> assets;
  const WindowIcon* default_window_icon = nullptr;
  PackageInfo package;
  // A test build's loopback origins of the tests' stand-in services, handed to the page before its scripts run;
  // empty otherwise (config/service_origins.h).
  Json page_service_origins = Json::object();
};

std::unique_ptr<ApplicationContext> generate_context(AssetTable assets);

const WindowConfig* find_window(const ApplicationContext& context, std::string_view label);

}  // namespace tessaron
