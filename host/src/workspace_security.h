// The workspace folder approved per window, the tests that a command's path is that folder or lies
// inside it, and the removal of what belonged to a window's former folder. Each operation holds at most
// one of the state's locks at a time, and none while it reads the file system.
#pragma once

#include <string>

#include "common/result.h"
#include "native_state.h"

namespace tessaron {

inline constexpr const char* kWorkspaceNotApproved =
    "Workspace access has not been approved for this application session";

// The canonical path of an existing folder.
Result<std::string, std::string> resolve_workspace_directory(const std::string& path);

// The canonical path when it is exactly the folder approved for the window (a folder inside it fails).
Result<std::string, std::string> authorize_workspace_path(AuthorizationRegistry& registry,
                                                          const std::string& window_label,
                                                          const std::string& requested);

// Makes the folder the window's approved folder; a different former folder loses the window's cached
// connection, picker grants and rate-limit bucket. A failure of that removal leaves the new entry.
Result<std::string, std::string> approve_workspace_for_window(NativeState& state, const std::string& window_label,
                                                              const std::string& path);

struct ScanAuthorization {
  std::string path;       // canonical path of the scanned item
  std::string workspace;  // the window's approved folder
};

// Admits the approved folder and everything inside it; the path need not be a folder.
Result<ScanAuthorization, std::string> authorize_scan_path(NativeState& state, const std::string& window_label,
                                                           const std::string& path_text);

// Drops the cached connection of (window, folder).
Status<std::string> clear_connection_cache(ConnectionCache& cache, const std::string& window_label,
                                           const std::string& workspace_path);

// Drops the window's own picker grants, then its bucket. Dialog grants that no window took stay.
Status<std::string> clear_picker_grants(NativeState& state, const std::string& window_label);

// Ends everything kept for a destroyed window: registry entry, then the cached connection of its folder,
// then its picker grants and bucket. Stops at the first failure, undoing nothing.
Status<std::string> revoke_window_state(NativeState& state, const std::string& window_label);

}  // namespace tessaron
