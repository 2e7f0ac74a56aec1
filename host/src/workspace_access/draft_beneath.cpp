/*
 * Writes the next contents of a file to a draft in the same folder, and flushes folders after a
 * rename. The caller renames the draft that write_flushed_draft names, then calls sync_directory
 * so that the new name also reaches the disk.
 */
#include "workspace_access/draft_beneath.h"

#include <unistd.h>

#include <cerrno>
#include <exception>

#include "common/atomic_file.h"
#include "common/os_error.h"
#include "workspace_access/beneath.h"

namespace tessaron {

Result<std::string, std::string> write_flushed_draft(int folder, const DraftKind& kind, std::string_view bytes,
                                                     std::string_view what) {
  const auto failure = [&](std::string_view step, const std::string& cause) {
    return std::string("Unable to ") + std::string(step) + " " + std::string(what) + ": " + cause;
  };
  remove_stale_drafts(folder, kind);
  std::string draft;
  try {
    draft = draft_name(kind);
  } catch (const std::exception& error) {
    return fail(failure("create", error.what()));
  }
  // Mode 0600 keeps the draft to its owner, and creation fails if the name is taken.
  auto file = create_file_beneath(folder, draft, 0600);
  if (!file) return fail(failure("create", file.error()));
  // Takes the error as a value, so the unlink cannot overwrite the errno being reported.
  const auto abandon = [&](std::string_view step, int error) -> Result<std::string, std::string> {
    ::unlinkat(folder, draft.c_str(), 0);
    return fail(failure(step, os_error_text(error)));
  };
  if (const int error = write_all(file.value().get(), bytes); error != 0) return abandon("write", error);
  // Flushed before the name is handed out; otherwise a crash after the rename could leave the
  // file's name on incomplete contents.
  if (::fsync(file.value().get()) != 0) return abandon("sync", errno);
  return draft;
}

Status<std::string> sync_directory(int folder_fd) { return directory_sync_outcome(::fsync(folder_fd) == 0 ? 0 : errno); }

Status<std::string> directory_sync_outcome(int error) {
  if (error == 0 || error == EACCES || error == EPERM) return ok_unit();
  return fail("Unable to sync custody directory: " + os_error_text(error));
}

}  // namespace tessaron
