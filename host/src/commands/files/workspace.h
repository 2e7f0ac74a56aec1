// The host commands through which the web user interface approves a workspace folder for its window.
#pragma once

#include <optional>
#include <string>

#include "common/result.h"
#include "native_state.h"
#include "workspace_access/remembered_workspaces.h"

namespace tessaron {

// Approves a folder that the user picked in the native folder dialog, the default workspace folder, the
// window's current folder, or a folder the host approved before (remembered). A folder that the page
// merely names is refused. The result is the path text of the approved canonical folder.
Result<std::string, std::string> allow_workspace_path(NativeState& state, const std::string& window_label,
                                                      const std::string& path,
                                                      const std::optional<RememberedWorkspaces>& remembered);

// Finds, takes over or creates the default workspace folder and approves it for the window.
Result<std::string, std::string> get_default_workspace(NativeState& state, const std::string& window_label,
                                                       const std::optional<RememberedWorkspaces>& remembered);

}  // namespace tessaron
