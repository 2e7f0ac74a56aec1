// The commands the host answers by name. Each folder with commands registers its own
// (add_<area>_commands); the table lists the folders in a fixed order.
#pragma once

#include "commands/command_types.h"

namespace tessaron {

const CommandTable& command_table();

}  // namespace tessaron
