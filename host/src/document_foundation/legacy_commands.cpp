#include "document_foundation/legacy_commands.h"

#include "document_foundation/operations/recovery.h"
#include "native_state.h"
#include "secure_storage/secret_service_store.h"

namespace tessaron {

namespace {

CommandReply recover_document_operations_command(CommandContext& context) {
  auto workspace = context.args.text("workspacePath");
  if (!workspace) return CommandReply::rejection(Json(std::move(workspace).error()));
  auto recovered = recover_document_operations(context.managed.get<NativeState>(), system_credential_store(),
                                               context.window_label, workspace.value());
  if (!recovered) return CommandReply::rejection(native_error_to_json(std::move(recovered).error()));
  return CommandReply::success(recovery_report_json(recovered.value()));
}

}  // namespace

void add_legacy_commands(CommandTable& table) {
  table.push_back({"recover_document_operations", recover_document_operations_command});
}

}  // namespace tessaron
