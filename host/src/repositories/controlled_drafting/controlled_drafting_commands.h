// The host commands of controlled drafting: verify_document_egress_policy_signature {value}, which checks a
// signed document egress policy against the built-in trust bundle and answers null, or rejects with the
// check's message as a plain JSON string; it takes no workspace and no managed state. And the workspace's kept
// bundle of that policy (repositories/controlled_drafting/egress_policy_file.h): import_document_egress_policy
// {workspacePath, sourcePath} and read_document_egress_policy {workspacePath}, which answer the kept text (or
// null) and a failure as its message.
#pragma once

#include "commands/command_types.h"

namespace tessaron::repositories {

inline constexpr const char* kVerifyDocumentEgressPolicySignature = "verify_document_egress_policy_signature";

::tessaron::CommandReply verify_document_egress_policy_signature(const CommandArgs& args);

}  // namespace tessaron::repositories

namespace tessaron {

void add_controlled_drafting_commands(CommandTable& table);

}  // namespace tessaron
