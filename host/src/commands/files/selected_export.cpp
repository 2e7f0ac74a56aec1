#include "commands/files/selected_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "common/os_error.h"
#include "common/sha256.h"
#include "workspace_access/file_operation_limiter.h"
#include "workspace_access/picker_grants.h"
#include "workspace_access/workspace_paths.h"

namespace tessaron {

namespace {

std::string parent_folder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return slash == 0 && path.size() > 1 ? "/" : "";
  return path.substr(0, slash);
}

// Writes, flushes and moves the temporary file onto the destination; removes it on every failure.
Status<std::string> replace_destination(const std::string& temp, const std::string& destination,
                                        const std::string& contents) {
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return fail("Unable to create temporary export: " + os_error_text(errno));
  auto abandon = [&](const std::string& failure) {
    close(fd);
    unlink(temp.c_str());
    return fail(failure);
  };
  std::size_t written = 0;
  while (written < contents.size()) {
    const ssize_t n = write(fd, contents.data() + written, contents.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return abandon("Unable to write export: " + os_error_text(errno));
    if (n == 0) return abandon("Unable to write export: failed to write whole buffer");
    written += static_cast<std::size_t>(n);
  }
  if (fsync(fd) != 0) return abandon("Unable to flush export: " + os_error_text(errno));
  if (rename(temp.c_str(), destination.c_str()) != 0) {
    return abandon("Unable to finalize export: " + os_error_text(errno));
  }
  close(fd);
  // The rename is durable only once the folder itself is on the device.
  const int folder = open(parent_folder(destination).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
  return ok_unit();
}

}  // namespace

Result<Json, std::string> write_selected_export(NativeState& state, const std::string& window_label,
                                                const std::string& path, const std::string& contents) {
  Status<std::string> charged = check_rate_limit(state, window_label);
  if (!charged) return fail(std::move(charged).error());
  auto validated = validate_path_input(path);
  if (!validated) return fail(std::move(validated).error());
  if (contents.size() > kExportLimitBytes) return fail(std::string("Export exceeds the 100 MiB limit"));
  auto destination = authorize_picker_path(state.picker_grants, window_label, path);
  if (!destination) return fail(std::string("Export path was not approved by the native save dialog"));

  const std::string fingerprint = sha256_hex(contents);
  const std::string folder = parent_folder(destination.value());
  if (folder.empty()) return fail(std::string("Selected export path has no parent directory"));
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0) {
    return fail(std::string("System clock is unavailable"));
  }
  const unsigned long long nanoseconds =
      static_cast<unsigned long long>(now.tv_sec) * 1000000000ULL + static_cast<unsigned long long>(now.tv_nsec);
  const std::string temp = folder + (folder == "/" ? "" : "/") + ".tessaron-export-" + std::to_string(getpid()) + "-" +
                           std::to_string(nanoseconds) + ".tmp";
  Status<std::string> replaced = replace_destination(temp, destination.value(), contents);
  if (!replaced) return fail(std::move(replaced).error());

  Json result = Json::object();
  result["path"] = path_text(destination.value());
  result["bytes_written"] = static_cast<std::uint64_t>(contents.size());
  result["fingerprint"] = fingerprint;
  return result;
}

}  // namespace tessaron
