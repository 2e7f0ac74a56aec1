// The host's log: records carry a target ("app_lib" or one of its module paths) and go to standard
// output.
#pragma once

#include <string_view>

namespace tessaron {

void log_info(std::string_view target, std::string_view message);
void log_warn(std::string_view target, std::string_view message);
void log_error(std::string_view target, std::string_view message);

}  // namespace tessaron
