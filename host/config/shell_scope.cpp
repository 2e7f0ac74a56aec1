#include "config/shell_scope.h"

#include <regex>
#include <string>

namespace tessaron {

bool shell_open_allowed(std::string_view address) {
  static const std::regex pattern(kShellOpenPattern, std::regex::ECMAScript);
  const std::string text(address);
  return std::regex_search(text, pattern);
}

}  // namespace tessaron
