/*
 * Finds the default workspace folder and makes sure it exists. prepare_default_workspace forms the
 * candidate names from the home folder, lets choose_folder pick one, moving an older folder if
 * needed, and creates the result only when nothing is there yet.
 */
#include "workspace_access/default_workspace.h"

#include <fcntl.h>
#include <stdio.h>

#include <exception>
#include <filesystem>

#include "process/application_folders.h"
#include "process/runtime.h"
#include "workspace_access/workspace_paths.h"

namespace tessaron {

namespace {

// Moves the folder to the new name, refusing to replace anything that appeared there meanwhile.
bool move_without_replacing(const std::string& from, const std::string& to) {
  // RENAME_NOREPLACE makes the check and the move one step in the kernel; a plain rename would
  // silently replace an empty folder of the new name.
  return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

// The default name wins whenever it exists, and older folders are then left alone. Otherwise the
// first older one found settles it: later names are not tried, even if its move fails. With none,
// the default name is answered although it does not exist yet.
std::string choose_folder(const DefaultWorkspaceFolders& folders) {
  if (path_exists(folders.folder)) return folders.folder;
  for (const std::string& older : folders.older) {
    if (!path_exists(older)) continue;
    // A failed move is no failure: the older folder is used under its own name and moved next time.
    return move_without_replacing(older, folders.folder) ? folders.folder : older;
  }
  return folders.folder;
}

Status<std::string> create_folder_chain(const std::string& folder) {
  Result<int, std::string> created = [&]() -> Result<int, std::string> {
    try {
      // The folder is captured by copy, so the worker does not depend on the caller's string.
      return runtime::run_blocking([folder] {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        // The worker answers a plain error number, 0 for success, which keeps a failed creation
        // apart from a failed task.
        return error ? error.value() : 0;
      });
    } catch (const std::exception&) {
      return fail(std::string("background task failed"));
    }
  }();
  if (!created) return fail("Failed to create workspace directory: " + created.error());
  if (created.value() != 0) return fail("Failed to create workspace directory: " + os_error_text(created.value()));
  return ok_unit();
}

}  // namespace

Result<DefaultWorkspaceFolders, std::string> default_workspace_folders() {
  auto home = home_folder();
  if (!home) return fail(std::move(home).error());
  const std::string documents = home.value() + "/Documents";
  return DefaultWorkspaceFolders{documents + "/Tessaron Workspace",
                                 {documents + "/Tarn Workspace", documents + "/Ombra Workspace"}};
}

Result<std::string, std::string> prepare_default_workspace() {
  auto folders = default_workspace_folders();
  if (!folders) return fail(std::move(folders).error());
  std::string chosen = choose_folder(folders.value());
  if (!path_exists(chosen)) {
    Status<std::string> created = create_folder_chain(chosen);
    if (!created) return fail(std::move(created).error());
  }
  return chosen;
}

}  // namespace tessaron
