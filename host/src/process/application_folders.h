// The user's folders that the host reads: the home folder and the application's own data folder.
#pragma once

#include <string>

#include "common/result.h"

namespace tessaron {

inline constexpr const char* kApplicationIdentifier = "com.ombra.ai.pro";

// The value of HOME; unset or empty is "Could not determine user home directory".
Result<std::string, std::string> home_folder();

// $XDG_DATA_HOME/com.ombra.ai.pro, or ~/.local/share/com.ombra.ai.pro when XDG_DATA_HOME is unset or
// not absolute. The folder need not exist.
Result<std::string, std::string> application_data_folder();

}  // namespace tessaron
