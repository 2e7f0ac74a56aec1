// The updater: reads the release manifest from the configured endpoint, reports a newer version, and
// downloads its package and verifies its minisign signature with the configured key before anything else.
//
// A release's package address must be https (test and development builds also take http on the
// loopback host, where their fake release servers listen). The package is signed with a trusted comment
// whose last word is its version ("Tessaron 1.3.0", minisign -t), and that version must be the one the
// manifest names: an older signed package cannot pass as a newer release.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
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
  // Each request ends by these times, however slowly its server sends.
  std::chrono::milliseconds manifest_timeout{std::chrono::seconds(30)};
  std::chrono::milliseconds package_timeout{std::chrono::minutes(30)};
  // Where the package is written while it arrives; the system's temporary folder when empty.
  std::string download_folder;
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

// A downloaded package: a file of mode 0600 that has no name (it goes when the last holder closes it).
class PackageFile {
 public:
  explicit PackageFile(int fd) : fd_(fd) {}
  PackageFile(PackageFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  PackageFile& operator=(PackageFile&&) = delete;
  PackageFile(const PackageFile&) = delete;
  ~PackageFile();

  int fd() const { return fd_; }

 private:
  int fd_;
};

// The package, only when its signature verifies with the configured key and names the release's version.
Result<PackageFile, std::string> download_verified(const UpdaterSettings& settings, const Release& release,
                                                   const DownloadProgress& progress);

}  // namespace tessaron::updater
