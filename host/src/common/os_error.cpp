/*
 * Words an error number without the shared buffer of strerror.
 */
#include "common/os_error.h"

#include <cstring>

namespace tessaron {

std::string os_error_text(int error_number) {
  char buffer[256];
  // Relies on the GNU strerror_r, which returns the text's address and may leave buffer unused.
  const char* description = strerror_r(error_number, buffer, sizeof buffer);
  return std::string(description) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace tessaron
