// The host commands of the native services: the draft recovery checkpoints and the controlled export.
#pragma once

#include "commands/command_types.h"

namespace tessaron {

void add_native_service_commands(CommandTable& table);

}  // namespace tessaron
