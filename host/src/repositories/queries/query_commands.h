// The repository's read door, the host command execute_repository_query {workspacePath, envelope}: the
// arguments are decoded before anything is opened (a failure is the bridge's own "invalid args ..."
// text), the version must be 1, and the query runs on the window's locked workspace connection. It
// answers the query's result as JSON text (CommandReply::text) or the repository error object; every
// failure to open or lock the workspace is the persistence error, whatever its cause.
#pragma once

#include <string>

#include "commands/command_types.h"
#include "native_state.h"
#include "secure_storage/credential_store.h"

namespace tessaron::repositories {

inline constexpr const char* kExecuteRepositoryQuery = "execute_repository_query";

::tessaron::CommandReply execute_repository_query(NativeState& state, CredentialStore& store,
                                                  const std::string& window_label, const CommandArgs& args);

}  // namespace tessaron::repositories

namespace tessaron {

// execute_repository_query, with the system's credential store.
void add_repository_query_commands(CommandTable& table);

}  // namespace tessaron
