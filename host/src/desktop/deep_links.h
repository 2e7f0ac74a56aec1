// Deep links: the per-user scheme registration and the links among a launch's arguments. A later
// launch hands its links to the running instance through process/single_instance.h.
#pragma once

#include <string>
#include <vector>

#include "common/result.h"

namespace tessaron::desktop {

inline constexpr const char* kDeepLinkEvent = "deep-link://new-url";

// Writes a desktop entry that opens the schemes with this executable and makes it their default
// handler through xdg-mime; stops at the first scheme that fails.
Status<std::string> register_url_schemes(const std::vector<std::string>& schemes, const std::string& executable);

// The arguments of the process that are links of one of the schemes (is_deep_link).
std::vector<std::string> links_in_arguments(int argc, char** argv, const std::vector<std::string>& schemes);

}  // namespace tessaron::desktop
