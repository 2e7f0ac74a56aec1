// The one checked resolver for what the host opens, creates or renames under a folder it was given: an
// approved workspace folder, or the folder of an export the user picked. The folder is held open, and
// every path below it is resolved from that descriptor by the kernel without following a symbolic link
// anywhere on the way, so a folder that is swapped for a link after a check is refused at the open instead
// of followed out of the folder. Paths never travel by name from the root of the file system again.
//
// Relative paths are screened first: an absolute path, a ".." component and a null byte are refused.
// Failures are messages for the caller's answer:
//   Path "notes/a.md" contains a symbolic link
//   Path "notes/a.md" is not a regular file
//   Path "notes" is not a folder
//   Unable to open "notes/a.md": No such file or directory (os error 2)
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/unique_fd.h"

namespace tessaron {

// Opens the folder at an absolute path from the root of the file system, refusing a link on the way: the
// approved folders are canonical, so a link in one means it changed since it was checked.
Result<UniqueFd, std::string> open_folder(const std::string& absolute_path);

// Opens the folder at the relative path beneath the root folder, for listing; "" is the root itself.
Result<UniqueFd, std::string> open_folder_beneath(int root_fd, std::string_view relative);

// Opens the regular file at the relative path beneath the root folder, for reading. A FIFO, a device, a
// socket or a folder is refused without blocking on it.
Result<UniqueFd, std::string> open_file_beneath(int root_fd, std::string_view relative);

// Creates a new file at the relative path beneath the root folder, for writing, with the permission bits
// mode (less the process's umask); an existing item of that name, a link included, makes it fail.
Result<UniqueFd, std::string> create_file_beneath(int root_fd, std::string_view relative, mode_t mode);

// Opens the folder at the relative path beneath the root folder, creating each missing folder on the way
// with the permission bits mode (less the umask). Every folder, found or made, is opened without following
// a link, so a link put in the place of a made folder is refused as any other.
Result<UniqueFd, std::string> make_folders_beneath(int root_fd, std::string_view relative, mode_t mode);

// Renames one item beneath the root folder to another path beneath it, replacing what is there. The two
// folders are resolved beneath the root; the names themselves are renamed, never what a link names.
Status<std::string> rename_beneath(int root_fd, std::string_view from, std::string_view to);

// For tests only: a call made at the start of every resolution beneath a folder, with the relative path
// (open_folder's path without its leading "/"), so that a test can change the folder between a check and
// the open; and resolution one component after another, as on kernels without openat2. Null and false
// restore the normal behaviour.
void set_beneath_hook_for_testing(std::function<void(std::string_view relative)> hook);
void set_component_resolution_for_testing(bool by_component);

}  // namespace tessaron
