// The two context commands: each reads its arguments (the bridge's texts when one is missing or does not
// read), opens the window's workspace connection, and holds its lock for the whole read.
#include "context_assembler/assembler.h"
#include "secure_storage/secret_service_store.h"
#include "secure_storage/workspace_connection.h"

namespace tessaron::context_assembler {

namespace {

// Opens the window's connection, takes its lock and runs `read` on it, so both commands share one
// order of steps and one form of failure. Each failure becomes a native_command_failed: the open
// error keeps its message, a lock that cannot be taken gives broken_lock_text, and a failed read
// gives its own text. `read` must therefore return a result whose error is a text.
template <class Answer, class Read>
Result<Answer, NativeError> on_locked_connection(NativeState& state, CredentialStore& store,
                                                 const std::string& window_label, const std::string& workspace_path,
                                                 std::string_view broken_lock_text, Read read) {
  auto connection = open_workspace_connection(state, store, window_label, workspace_path);
  if (!connection) return fail(native_command_failed(connection.error().message));
  auto lock = connection.value()->lock();
  if (!lock) return fail(native_command_failed(std::string(broken_lock_text)));
  // The lock is a local declared after the connection, so it is still held while `read` runs and
  // the answer is moved out, and is released before the connection handle goes.
  auto answer = read(lock.value().connection());
  if (!answer) return fail(native_command_failed(answer.error()));
  return std::move(answer).value();
}

// An error is rejected as the JSON of a NativeError, whereas the commands reject an argument that
// does not read with the bare argument error. The answer's text is passed on unchanged.
CommandReply reply_of(Result<std::string, NativeError> answer) {
  if (!answer) return CommandReply::rejection(native_error_to_json(std::move(answer).error()));
  return CommandReply::success_text(std::move(answer).value());
}

// The arguments are read in a fixed order, and the first that fails decides the rejection. No
// connection is opened until both have read.
CommandReply assemble_command(CommandContext& context) {
  auto workspace_path = context.args.text("workspacePath");
  if (!workspace_path) return CommandReply::rejection(Json(std::move(workspace_path).error()));
  auto request = context.args.required<ContextAssemblyRequest>("request", &read_context_assembly_request);
  if (!request) return CommandReply::rejection(Json(std::move(request).error()));
  return reply_of(assemble_local_context(context.managed.get<NativeState>(), system_credential_store(),
                                         context.window_label, workspace_path.value(), request.value()));
}

// Follows the same pattern with three arguments; the length of the list is not checked here but in
// resolve_local_input_revisions.
CommandReply resolve_command(CommandContext& context) {
  auto workspace_path = context.args.text("workspacePath");
  if (!workspace_path) return CommandReply::rejection(Json(std::move(workspace_path).error()));
  auto matter_id = context.args.text("matterId");
  if (!matter_id) return CommandReply::rejection(Json(std::move(matter_id).error()));
  auto revisions = context.args.required<std::vector<InputRevision>>("revisions", &read_input_revisions);
  if (!revisions) return CommandReply::rejection(Json(std::move(revisions).error()));
  return reply_of(resolve_local_input_revisions(context.managed.get<NativeState>(), system_credential_store(),
                                                context.window_label, workspace_path.value(), matter_id.value(),
                                                revisions.value()));
}

}  // namespace

// The fixed text covers only a lock that cannot be taken; a failure of assemble_context keeps its
// own text.
Result<std::string, NativeError> assemble_local_context(NativeState& state, CredentialStore& store,
                                                        const std::string& window_label,
                                                        const std::string& workspace_path,
                                                        const ContextAssemblyRequest& request) {
  return on_locked_connection<std::string>(state, store, window_label, workspace_path, "context persistence error",
                                           [&](db::Connection& c) { return assemble_context(c, request); });
}

// A list of exactly kMaxResolvedInputRevisions entries still passes. An empty one is not refused:
// it goes through the lock and the snapshot and is answered as "[]".
Result<std::string, NativeError> resolve_local_input_revisions(NativeState& state, CredentialStore& store,
                                                               const std::string& window_label,
                                                               const std::string& workspace_path,
                                                               const std::string& matter_id,
                                                               const std::vector<InputRevision>& revisions) {
  // Every other command of the window waits while the connection is held: a longer list is refused first.
  if (revisions.size() > kMaxResolvedInputRevisions) return fail(native_command_failed(std::string(kTooManyInputRevisions)));
  return on_locked_connection<std::string>(state, store, window_label, workspace_path,
                                           "local revision persistence error",
                              [&](db::Connection& c) { return resolve_input_revisions(c, matter_id, revisions); });
}

// Appends both rows without looking for a name that is already in the table.
void add_context_commands(CommandTable& table) {
  table.push_back({"assemble_local_context", &assemble_command});
  table.push_back({"resolve_local_input_revisions", &resolve_command});
}

}  // namespace tessaron::context_assembler
