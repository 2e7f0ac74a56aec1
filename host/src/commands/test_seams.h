// Commands that exist only in test builds, so that end-to-end tests can reach states a user cannot.
#pragma once

#include <vector>

#include "commands/command_types.h"

namespace tessaron {

// Empty outside test builds.
std::vector<CommandEntry> test_seam_commands();

}  // namespace tessaron
