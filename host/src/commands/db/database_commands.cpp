#include "commands/db/database_commands.h"

#include "commands/db/database_maintenance.h"
#include "native_application.h"
#include "native_error.h"
#include "native_state.h"
#include "secure_storage/secret_service_store.h"

namespace tessaron {

namespace {

CommandReply initialize_database_command(CommandContext& context) {
  auto workspace = context.args.text("workspacePath");
  if (!workspace) return CommandReply::rejection(Json(workspace.error()));
  return message_reply(initialize_database(context.managed.get<NativeState>(), system_credential_store(),
                                           context.window_label, workspace.value()));
}

CommandReply check_database_integrity_command(CommandContext& context) {
  auto workspace = context.args.text("workspacePath");
  if (!workspace) return CommandReply::rejection(Json(workspace.error()));
  auto report = check_database_integrity(context.managed.get<NativeState>(), system_credential_store(),
                                         context.window_label, workspace.value());
  if (!report) return CommandReply::rejection(Json(std::move(report).error()));
  return CommandReply::success(to_json(report.value()));
}

CommandReply get_workspace_encryption_status_command(CommandContext& context) {
  auto workspace = context.args.text("workspacePath");
  if (!workspace) return CommandReply::rejection(Json(workspace.error()));
  auto& state = context.managed.get<NativeState>();
  const auto& application = context.managed.get<NativeApplication>();
  auto status = application.execute([&] {
    return get_workspace_encryption_status(state, system_credential_store(), context.window_label, workspace.value());
  });
  if (!status) return CommandReply::rejection(native_error_to_json(std::move(status).error()));
  return CommandReply::success(to_json(status.value()));
}

}  // namespace

void add_database_commands(CommandTable& table) {
  table.push_back({"initialize_database", initialize_database_command});
  table.push_back({"check_database_integrity", check_database_integrity_command});
  table.push_back({"get_workspace_encryption_status", get_workspace_encryption_status_command});
}

}  // namespace tessaron
