// The user's folders that the host reads: the home folder and the application's own data folder, and
// the private folders the host makes for its own files.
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

// Makes the folder and any missing folders above it with mode 0700, and gives the folder itself mode
// 0700 when it already exists: log lines and the instance socket name client folders. The failure
// names the folder and the system's error text.
Status<std::string> make_private_folder(const std::string& path);

// The application data folder, made private when missing (make_private_folder).
Result<std::string, std::string> private_application_data_folder();

// A private folder for files of this run when there is no data folder (HOME unset):
// $XDG_RUNTIME_DIR/com.ombra.ai.pro when XDG_RUNTIME_DIR is absolute, else a new folder of its own
// under the temporary folder (mkdtemp), never a fixed name there.
Result<std::string, std::string> private_run_folder();

}  // namespace tessaron
