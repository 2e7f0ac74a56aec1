#include "process/application_folders.h"

#include <cstdlib>

namespace tessaron {

Result<std::string, std::string> home_folder() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return fail(std::string("Could not determine user home directory"));
  return std::string(home);
}

Result<std::string, std::string> application_data_folder() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home != nullptr && data_home[0] == '/') return std::string(data_home) + "/" + kApplicationIdentifier;
  auto home = home_folder();
  if (!home) return home;
  return home.value() + "/.local/share/" + kApplicationIdentifier;
}

}  // namespace tessaron
