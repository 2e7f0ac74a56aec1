/*
 * Carries one write call from the bridge to the dispatcher and back. The workspace path is decoded
 * first and then the envelope, and the first failure is returned as plain text, so the dispatcher
 * only sees arguments of the right shape. A dispatcher failure becomes an error object instead,
 * and a success becomes the reply's JSON.
 */
#include "repositories/repository_commands.h"

#include "secure_storage/secret_service_store.h"

namespace tessaron::repositories {

::tessaron::CommandReply execute_repository_command(NativeState& state, CredentialStore& store,
                                                    const std::string& window_label, const CommandArgs& args,
                                                    const ExecutorTable& executors) {
  auto workspace = args.text("workspacePath");
  if (!workspace) return ::tessaron::CommandReply::rejection(Json(std::move(workspace).error()));
  // The cast is needed because the name stands for two overloads; it picks the one that consumes
  // the JSON, so long texts are moved.
  auto envelope = args.take<CommandEnvelope>(
      "envelope", static_cast<Result<CommandEnvelope, std::string> (*)(Json&&)>(&command_envelope_from_value));
  if (!envelope) return ::tessaron::CommandReply::rejection(Json(std::move(envelope).error()));
  auto reply = dispatch_repository_command(state, store, window_label, workspace.value(), envelope.value(), executors);
  if (!reply) return ::tessaron::CommandReply::rejection(repository_error_to_json(reply.error()));
  return ::tessaron::CommandReply::success(command_reply_to_json(reply.value()));
}

}  // namespace tessaron::repositories

namespace tessaron {

void add_repository_commands(CommandTable& table) {
  // The state, the store and the executors are looked up on each call, since the lambda captures
  // nothing.
  table.push_back({repositories::kExecuteRepositoryCommand, [](CommandContext& context) {
                     return repositories::execute_repository_command(
                         context.managed.get<NativeState>(), system_credential_store(), context.window_label,
                         context.args, repositories::repository_executors());
                   }});
}

}  // namespace tessaron
