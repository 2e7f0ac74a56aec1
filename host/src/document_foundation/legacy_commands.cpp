/*
 * Connects three document commands to the command table: each handler reads its arguments, calls
 * the operation that does the work and turns the result into a CommandReply. An argument that
 * cannot be read is rejected with the reader's own error, a failed operation with a NativeError as
 * JSON. The hash that prepare answers is the one finalize has to be given.
 */
#include "document_foundation/legacy_commands.h"

#include "document_foundation/legacy_matter_file.h"
#include "document_foundation/operations/recovery.h"
#include "native_state.h"
#include "secure_storage/secret_service_store.h"
#include "workspace_security.h"

namespace tessaron {

namespace {

CommandReply recover_document_operations_command(CommandContext& context) {
  auto workspace = context.args.text("workspacePath");
  if (!workspace) return CommandReply::rejection(Json(std::move(workspace).error()));
  // The path goes on as the caller gave it, together with the window label; this handler does not
  // authorize the folder itself.
  auto recovered = recover_document_operations(context.managed.get<NativeState>(), system_credential_store(),
                                               context.window_label, workspace.value());
  if (!recovered) return CommandReply::rejection(native_error_to_json(std::move(recovered).error()));
  return CommandReply::success(recovery_report_json(recovered.value()));
}

CommandReply failed(const std::string& message) {
  return CommandReply::rejection(native_error_to_json(native_command_failed(message)));
}

// The window's approved folder for the argument workspacePath, or the rejection.
Result<std::string, CommandReply> approved_folder(CommandContext& context) {
  auto workspace = context.args.text("workspacePath");
  // The error side is already a finished reply, so callers return it unchanged and need not know
  // which step failed.
  if (!workspace) return fail(CommandReply::rejection(Json(std::move(workspace).error())));
  auto folder = authorize_workspace_path(*context.managed.get<NativeState>().authorizations, context.window_label,
                                         workspace.value());
  if (!folder) return fail(failed(folder.error()));
  return std::move(folder).value();
}

CommandReply prepare_legacy_matter_import_command(CommandContext& context) {
  auto folder = approved_folder(context);
  if (!folder) return std::move(folder).error();
  auto snapshot = prepare_legacy_matter_file(folder.value());
  if (!snapshot) return failed(snapshot.error());
  // A workspace without a legacy file is a success as well: the empty snapshot becomes JSON null.
  return CommandReply::success(legacy_matter_snapshot_json(snapshot.value()));
}

CommandReply finalize_legacy_matter_import_command(CommandContext& context) {
  auto hash = context.args.text("sourceHash");
  if (!hash) return CommandReply::rejection(Json(std::move(hash).error()));
  auto folder = approved_folder(context);
  if (!folder) return std::move(folder).error();
  // A hash that is not 64 hexadecimal digits, or that the file or its backup no longer matches, is
  // rejected here with nothing removed.
  if (auto removed = finalize_legacy_matter_file(folder.value(), hash.value()); !removed) return failed(removed.error());
  return CommandReply::success(Json(nullptr));
}

}  // namespace

void add_legacy_commands(CommandTable& table) {
  table.push_back({"recover_document_operations", recover_document_operations_command});
  table.push_back({"prepare_legacy_matter_import", prepare_legacy_matter_import_command});
  table.push_back({"finalize_legacy_matter_import", finalize_legacy_matter_import_command});
}

}  // namespace tessaron
