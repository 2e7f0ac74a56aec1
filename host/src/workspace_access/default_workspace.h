// The default workspace folder under the user's Documents folder, taken over from an older default name
// when only that exists, and created when missing.
#pragma once

#include <string>
#include <vector>

#include "common/result.h"

namespace tessaron {

struct DefaultWorkspaceFolders {
  std::string folder;              // Documents/Tessaron Workspace
  std::vector<std::string> older;  // the older default names, in the order they are tried
};

// The folders formed from the home folder.
Result<DefaultWorkspaceFolders, std::string> default_workspace_folders();

// Chooses the folder (moving an older one to the default name when only it exists) and creates it with
// every missing folder above it on a blocking worker. The result is the chosen folder, not yet canonical.
Result<std::string, std::string> prepare_default_workspace();

}  // namespace tessaron
