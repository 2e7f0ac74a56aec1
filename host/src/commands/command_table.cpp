// The host's commands by name, each a thin wrapper that reads its arguments and calls its body.
#include "commands/files/workspace.h"
#include "dispatcher.h"
#include "document_foundation/ocr_capabilities.h"
#include "native_state.h"

namespace tessaron {

namespace {

CommandReply ocr_capabilities_command(CommandContext& context) {
  const auto& application = context.managed.get<NativeApplication>();
  return CommandReply::success(application.execute([] { return get_ocr_capabilities(); }));
}

// The workspace commands answer a failure with the message itself as a JSON string.
CommandReply message_reply(Result<std::string, std::string> result) {
  if (!result) return CommandReply::rejection(Json(std::move(result).error()));
  return CommandReply::success(Json(std::move(result).value()));
}

std::optional<RememberedWorkspaces> remembered_workspaces() {
  auto list = RememberedWorkspaces::in_application_data();
  if (!list) return std::nullopt;
  return std::move(list).value();
}

CommandReply allow_workspace_path_command(CommandContext& context) {
  auto path = context.args.text("path");
  if (!path) return CommandReply::rejection(Json(path.error()));
  auto& state = context.managed.get<NativeState>();
  const auto& application = context.managed.get<NativeApplication>();
  return message_reply(application.execute(
      [&] { return allow_workspace_path(state, context.window_label, path.value(), remembered_workspaces()); }));
}

CommandReply get_default_workspace_command(CommandContext& context) {
  auto& state = context.managed.get<NativeState>();
  const auto& application = context.managed.get<NativeApplication>();
  return message_reply(application.execute(
      [&] { return get_default_workspace(state, context.window_label, remembered_workspaces()); }));
}

}  // namespace

const std::vector<CommandEntry>& command_table() {
  static const std::vector<CommandEntry> table = {
      {"get_ocr_capabilities", ocr_capabilities_command},
      {"allow_workspace_path", allow_workspace_path_command},
      {"get_default_workspace", get_default_workspace_command},
  };
  return table;
}

}  // namespace tessaron
