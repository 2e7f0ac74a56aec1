// Runs one entry of a command table as the dispatcher's task does: the named arguments read by CommandArgs,
// the managed state and the calling window "main".
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "commands/command_types.h"

namespace tessaron::testing_support {

inline CommandReply call_command(CommandTable& table, const ManagedState& managed, std::string_view name,
                                 const Json& args, const std::string& window = "main") {
  for (CommandEntry& entry : table) {
    if (entry.name != name) continue;
    const CommandArgs reader(std::string(name), args);
    CommandContext context{reader, managed, window};
    return entry.body(context);
  }
  ADD_FAILURE() << "no command " << name;
  return CommandReply::rejection(Json());
}

}  // namespace tessaron::testing_support
