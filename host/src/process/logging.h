// The host's log: records carry a target ("app_lib" or one of its module paths), have UTC time stamps
// and go to standard output and, once the log plug-in is added, to one size-limited file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tessaron {

void log_info(std::string_view target, std::string_view message);
void log_warn(std::string_view target, std::string_view message);
void log_error(std::string_view target, std::string_view message);

inline constexpr std::size_t kLogFileLimit = 40000;
inline constexpr const char* kLogFileName = "Tessaron.log";

// Adds the log file in the folder (made 0700, process/application_folders.h): at most 40,000 bytes, one
// old file kept, both 0600.
Status<std::string> start_file_log(const std::string& folder);

}  // namespace tessaron
