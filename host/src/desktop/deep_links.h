// Deep links: the per-user scheme registration and the hand-over of a link from a second launch to the
// running instance.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/result.h"

namespace tessaron::desktop {

inline constexpr const char* kDeepLinkEvent = "deep-link://new-url";

// Writes a desktop entry that opens the schemes with this executable and makes it their default
// handler through xdg-mime; stops at the first scheme that fails.
Status<std::string> register_url_schemes(const std::vector<std::string>& schemes, const std::string& executable);

// The links among the arguments of the process that use one of the schemes.
std::vector<std::string> links_in_arguments(int argc, char** argv, const std::vector<std::string>& schemes);

// One instance per user: the first launch listens on a socket in the application's data folder; a
// later launch hands its links to it and ends.
class SingleInstance {
 public:
  // True when another instance took the links (this process should end); false when this process is
  // the first and now listens. on_links runs on the main thread for each later launch.
  static bool hand_over_or_listen(const std::string& socket_path, const std::vector<std::string>& links,
                                  std::function<void(std::vector<std::string>)> on_links);
};

}  // namespace tessaron::desktop
