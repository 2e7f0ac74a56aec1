#include "commands/files/selected_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/draft_files.h"
#include "common/os_error.h"
#include "common/sha256.h"
#include "common/unique_fd.h"
#include "workspace_access/beneath.h"
#include "workspace_access/file_operation_limiter.h"
#include "workspace_access/picker_grants.h"
#include "workspace_access/workspace_paths.h"

namespace tessaron {

namespace {

// Partial copies of an export are drafts beside the destination; a killed run's are removed at the next
// export into that folder.
constexpr DraftKind kExportDrafts{".tessaron-export-", ".tmp"};

std::string parent_folder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return slash == 0 && path.size() > 1 ? "/" : "";
  return path.substr(0, slash);
}

std::string last_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

Status<std::string> write_whole(int fd, const std::string& contents) {
  std::size_t written = 0;
  while (written < contents.size()) {
    const ssize_t n = write(fd, contents.data() + written, contents.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("Unable to write export: " + os_error_text(errno));
    if (n == 0) return fail(std::string("Unable to write export: failed to write whole buffer"));
    written += static_cast<std::size_t>(n);
  }
  return ok_unit();
}

// Writes a draft in the destination's folder (0600, then the mode of the file it replaces), flushes it
// and renames it onto the destination, all relative to the folder's descriptor; removes the draft on
// every failure.
Status<std::string> replace_destination(int folder_fd, const std::string& name, const std::string& contents) {
  remove_stale_drafts(folder_fd, kExportDrafts);
  const std::string draft = draft_name(kExportDrafts);
  auto created = create_file_beneath(folder_fd, draft, 0600);
  if (!created) return fail("Unable to create temporary export: " + created.error());
  UniqueFd fd = std::move(created).value();
  auto abandon = [&](std::string failure) {
    fd.reset();
    unlinkat(folder_fd, draft.c_str(), 0);
    return fail(std::move(failure));
  };
  if (Status<std::string> written = write_whole(fd.get(), contents); !written) {
    return abandon(std::move(written).error());
  }
  struct stat replaced {};
  if (fstatat(folder_fd, name.c_str(), &replaced, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(replaced.st_mode) &&
      fchmod(fd.get(), replaced.st_mode & 0777) != 0) {
    return abandon("Unable to set the export's mode: " + os_error_text(errno));
  }
  if (fsync(fd.get()) != 0) return abandon("Unable to flush export: " + os_error_text(errno));
  if (renameat(folder_fd, draft.c_str(), folder_fd, name.c_str()) != 0) {
    return abandon("Unable to finalize export: " + os_error_text(errno));
  }
  fd.reset();
  // The rename is durable only once the folder itself is on the device.
  fsync(folder_fd);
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
  // The folder was resolved when the grant was checked; opened beneath the root with no link followed,
  // it is still that folder.
  auto folder_fd = open_folder(folder);
  if (!folder_fd) return fail("Unable to open the export folder: " + folder_fd.error());
  Status<std::string> replaced =
      replace_destination(folder_fd.value().get(), last_name(destination.value()), contents);
  if (!replaced) return fail(std::move(replaced).error());

  Json result = Json::object();
  result["path"] = path_text(destination.value());
  result["bytes_written"] = static_cast<std::uint64_t>(contents.size());
  result["fingerprint"] = fingerprint;
  return result;
}

}  // namespace tessaron
