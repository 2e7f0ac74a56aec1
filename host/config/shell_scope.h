// Which addresses the shell plug-in may hand to the user's default application: e-mail addresses,
// telephone numbers and web pages over http or https.
#pragma once

#include <string_view>

namespace tessaron {

inline constexpr const char* kShellOpenPattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

bool shell_open_allowed(std::string_view address);

}  // namespace tessaron
