// The command dispatcher: matches a call's name exactly against the host's commands and starts the
// command as a task of its own on the runtime. It does none of a command's work itself.
#pragma once

#include <string>
#include <string_view>

#include "commands/command_types.h"

namespace tessaron {

// Answers true and takes the call when its name is a command, byte for byte over its whole length; false
// leaves it untouched.
bool invoke_handler(CommandCall&& call);

// The bridge's text for a name that is no command; it shows at most the name's first 256 characters.
std::string command_not_found_text(std::string_view name);

}  // namespace tessaron
