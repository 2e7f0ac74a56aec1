// The command dispatcher: matches a call's name exactly against the host's commands and starts the
// command as a task of its own on the runtime. It does none of a command's work itself.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_args.h"
#include "process/framework.h"

namespace tessaron {

// What a command's task sees of its call.
struct CommandContext {
  const CommandArgs& args;
  const ManagedState& managed;
  const std::string& window_label;
};

using CommandBody = std::function<CommandReply(CommandContext&)>;

struct CommandEntry {
  std::string_view name;
  CommandBody body;
};

// The commands the host answers, in the order of the command table.
const std::vector<CommandEntry>& command_table();

// Answers true and takes the call when its name is a command; false leaves it untouched.
bool invoke_handler(CommandCall&& call);

// The bridge's text for a name that is no command.
std::string command_not_found_text(std::string_view name);

}  // namespace tessaron
