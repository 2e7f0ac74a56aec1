// Opens web addresses in the user's browser, for the shell plug-in and for the page's links that ask for a
// new window. The test build can stand in for the browser: when TESSARON_TEST_OPENED_ADDRESSES names a file,
// each address that would open is appended to it as a line instead. Other builds read no such variable.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "config/build_flavor.h"
#include "config/shell_scope.h"
#include "desktop/desktop_internal.h"

namespace tessaron::desktop {

namespace {

// Appends the address as one line; an allowed address holds no control character, so no line break.
Result<Unit, std::string> record_opened_address(const char* file, const std::string& address) {
  const int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return fail(std::string("the test build could not record the address"));
  const std::string line = address + "\n";
  const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ::close(fd);
  if (!written) return fail(std::string("the test build could not record the address"));
  return Unit{};
}

}  // namespace

Result<Unit, std::string> open_in_browser(const ApplicationContext& context, const std::string& address) {
  // A long address is refused before anything reads it, and is not echoed back.
  if (address.size() > kShellOpenAddressLimit) {
    return fail("Not allowed to open the address: it is longer than " + std::to_string(kShellOpenAddressLimit) +
                " bytes");
  }
  const Json& settings = context.plugin_settings;
  const bool enabled = settings.contains("shell") && settings["shell"].value("open", false);
  if (!enabled || !shell_open_allowed(address)) return fail("Not allowed to open the address: " + address);
  if constexpr (build::kTest) {
    if (const char* file = std::getenv("TESSARON_TEST_OPENED_ADDRESSES"); file && *file) {
      return record_opened_address(file, address);
    }
  }
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) {
    std::string message = error ? error->message : "the address could not be opened";
    if (error) g_error_free(error);
    return fail(message);
  }
  return Unit{};
}

}  // namespace tessaron::desktop
