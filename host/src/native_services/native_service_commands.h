// The host commands of the native services: the draft recovery checkpoints and the controlled export.
#pragma once

#include "commands/command_types.h"

namespace tessaron {

void add_native_service_commands(CommandTable& table);

// Adds what the native services settle at a workspace's open (secure_storage/open_settlements.h): the
// controlled exports that killed consumes left.
void add_native_service_open_settlements();

}  // namespace tessaron
