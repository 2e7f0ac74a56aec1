// The repository's write door, the host command execute_repository_command {workspacePath, envelope}: the
// arguments are decoded before anything is opened (a failure is the bridge's own "invalid args ..." text),
// then the pipeline of dispatch.h answers the reply or the repository error object.
#pragma once

#include <string>

#include "commands/command_types.h"
#include "native_state.h"
#include "repositories/dispatch.h"
#include "secure_storage/credential_store.h"

namespace tessaron::repositories {

inline constexpr const char* kExecuteRepositoryCommand = "execute_repository_command";

::tessaron::CommandReply execute_repository_command(NativeState& state, CredentialStore& store,
                                                    const std::string& window_label, const CommandArgs& args,
                                                    const ExecutorTable& executors);

}  // namespace tessaron::repositories

namespace tessaron {

// execute_repository_command, with the process's executors and the system's credential store.
void add_repository_commands(CommandTable& table);

}  // namespace tessaron
