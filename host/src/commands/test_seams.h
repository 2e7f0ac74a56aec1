// Commands that exist only in test builds, so that end-to-end tests can reach states a user cannot.
#pragma once

#include "commands/command_types.h"

namespace tessaron {

// test_break_state_lock, test_fail_in_task and test_echo; adds nothing outside test builds.
void add_test_seam_commands(CommandTable& table);

}  // namespace tessaron
