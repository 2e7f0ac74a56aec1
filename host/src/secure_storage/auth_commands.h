// The commands of the protected sign-in state: secure_auth_set {value}, secure_auth_get {} and
// secure_auth_remove {}. Each answers a failure with a NativeError whose message never carries the state.
#pragma once

#include "commands/command_types.h"

namespace tessaron {

void add_auth_commands(CommandTable& table);

}  // namespace tessaron
