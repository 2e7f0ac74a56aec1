// The updater: reads the release manifest from the configured endpoint, reports a newer version, and
// downloads its package and verifies its minisign signature with the configured key before anything else.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace tessaron::updater {

// The manifest's key for the platform this program runs on.
inline constexpr const char* kPlatformKey = "linux-x86_64";

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;
  std::string current_version;
};

// From the "updater" plug-in settings.
UpdaterSettings read_updater_settings(const Json& settings, const std::string& current_version);

struct Release {
  std::string version;
  std::string notes;
  std::string pub_date;
  std::string url;
  std::string signature;
};

Result<Release, std::string> read_release_manifest(const Json& manifest, const std::string& platform_key);

// Asks the first endpoint; nothing when the published version is not newer than the running one.
Result<std::optional<Release>, std::string> check_for_update(const UpdaterSettings& settings);

// Called with the content length (0 when unknown) once, then with each chunk's length.
struct DownloadProgress {
  std::function<void(std::uint64_t content_length)> started;
  std::function<void(std::uint64_t chunk_length)> chunk;
};

// The package's bytes, only when its signature verifies with the configured key.
Result<std::string, std::string> download_verified(const UpdaterSettings& settings, const Release& release,
                                                   const DownloadProgress& progress);

}  // namespace tessaron::updater
