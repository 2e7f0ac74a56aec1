// The commands that look after the workspace database of the folder approved for the window. They
// answer a failure with its text as a JSON string, except the encryption status, which answers a
// NativeError.
#pragma once

#include "commands/command_types.h"

namespace tessaron {

// initialize_database, check_database_integrity, get_workspace_encryption_status
void add_database_commands(CommandTable& table);

}  // namespace tessaron
