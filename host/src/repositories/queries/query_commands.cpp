/*
 * Carries one read request from the command table to the query executor and its answer back. The
 * handler decodes the arguments, and a helper then checks the version, opens and locks the
 * window's workspace connection and runs the query. Each step returns at its first failure, so a
 * later step can rely on the earlier ones.
 */
#include "repositories/queries/query_commands.h"

#include "repositories/queries/query_executor.h"
#include "secure_storage/secret_service_store.h"
#include "secure_storage/workspace_connection.h"

namespace tessaron::repositories {

namespace {

RepositoryResult<std::string> run_query(NativeState& state, CredentialStore& store, const std::string& window_label,
                                 const std::string& workspace_path, const QueryEnvelope& envelope) {
  // Checked before the workspace is opened, so an envelope with version 2 gets the validation
  // error even if the workspace could not be opened.
  if (envelope.version != 1) return fail(repository_validation_error("query version must be 1"));
  auto handle = open_workspace_connection(state, store, window_label, workspace_path);
  if (!handle) return fail(repository_persistence_error());
  // The lock lives until the function returns, so it covers the whole query; the result is an
  // owned string and can outlive it.
  auto lock = handle.value()->lock();
  if (!lock) return fail(repository_persistence_error());
  return run_repository_query(lock.value().connection(), envelope.query);
}

}  // namespace

::tessaron::CommandReply execute_repository_query(NativeState& state, CredentialStore& store,
                                                  const std::string& window_label, const CommandArgs& args) {
  // With both arguments bad, only the failure of workspacePath is answered.
  auto workspace = args.text("workspacePath");
  if (!workspace) return ::tessaron::CommandReply::rejection(Json(std::move(workspace).error()));
  auto envelope = args.required<QueryEnvelope>("envelope", &query_envelope_from_value);
  if (!envelope) return ::tessaron::CommandReply::rejection(Json(std::move(envelope).error()));
  auto result = run_query(state, store, window_label, workspace.value(), envelope.value());
  if (!result) return ::tessaron::CommandReply::rejection(repository_error_to_json(result.error()));
  // The result is already JSON text and is moved into the reply without being parsed again.
  return ::tessaron::CommandReply::success_text(std::move(result).value());
}

}  // namespace tessaron::repositories

namespace tessaron {

void add_repository_query_commands(CommandTable& table) {
  table.push_back({repositories::kExecuteRepositoryQuery, [](CommandContext& context) {
                     return repositories::execute_repository_query(context.managed.get<NativeState>(),
                                                                   system_credential_store(), context.window_label,
                                                                   context.args);
                   }});
}

}  // namespace tessaron
