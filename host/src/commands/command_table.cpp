// The host's commands by name, each a thin wrapper that reads its arguments and calls its body.
#include "commands/command_table.h"

#include "commands/db/database_maintenance.h"
#include "commands/files/directory_scan.h"
#include "commands/files/selected_export.h"
#include "commands/files/workspace.h"
#include "commands/files/workspace_excerpts.h"
#include "commands/test_seams.h"
#include "document_foundation/ocr_capabilities.h"
#include "native_error.h"
#include "native_application.h"
#include "native_state.h"
#include "secure_storage/secret_service_store.h"

namespace tessaron {

namespace {

// Reads no arguments and has no rejection branch: whatever the call through execute returns
// becomes the success value.
CommandReply ocr_capabilities_command(CommandContext& context) {
  const auto& application = context.managed.get<NativeApplication>();
  return CommandReply::success(application.execute([] { return get_ocr_capabilities(); }));
}

// A failure to get the list is turned into nullopt and its error is dropped, so the two commands
// that use this still run their bodies, with an empty optional in place of the list.
std::optional<RememberedWorkspaces> remembered_workspaces() {
  auto list = RememberedWorkspaces::in_application_data();
  if (!list) return std::nullopt;
  return std::move(list).value();
}

// The path is read before any state is fetched, so an argument that cannot be read is answered
// with the reader's own error and the body does not run. The lambda holds the locals by reference,
// which works because the result of execute is turned into the reply before this function returns.
CommandReply allow_workspace_path_command(CommandContext& context) {
  auto path = context.args.text("path");
  if (!path) return CommandReply::rejection(Json(path.error()));
  auto& state = context.managed.get<NativeState>();
  const auto& application = context.managed.get<NativeApplication>();
  return message_reply(application.execute(
      [&] { return allow_workspace_path(state, context.window_label, path.value(), remembered_workspaces()); }));
}

// Reads no arguments: the body works from the state, the calling window's label and the remembered
// list alone.
CommandReply get_default_workspace_command(CommandContext& context) {
  auto& state = context.managed.get<NativeState>();
  const auto& application = context.managed.get<NativeApplication>();
  return message_reply(application.execute(
      [&] { return get_default_workspace(state, context.window_label, remembered_workspaces()); }));
}

// Both arguments are read before the body is called, so a bad "contents" is refused before the
// export starts. If both are bad, the reply carries the error of "path", which is read first. This
// body is called directly, not through the application's execute.
CommandReply write_selected_export_command(CommandContext& context) {
  auto path = context.args.text("path");
  if (!path) return CommandReply::rejection(Json(path.error()));
  auto contents = context.args.byte_array("contents");
  if (!contents) return CommandReply::rejection(Json(contents.error()));
  auto& state = context.managed.get<NativeState>();
  return json_reply(write_selected_export(state, context.window_label, path.value(), contents.value()));
}

CommandReply scan_directory_command(CommandContext& context) {
  auto path = context.args.text("path");
  if (!path) return CommandReply::rejection(Json(path.error()));
  return json_reply(scan_directory(context.managed.get<NativeState>(), context.window_label, path.value()));
}

// The web view's names are the keys here, hence "pageSize" in camel case beside page_size. The
// tests on cursor and page_size ask whether the reading failed; what was read is handed to the
// scan as it is, and this wrapper sets no default or limit of its own.
CommandReply scan_directory_paginated_command(CommandContext& context) {
  auto path = context.args.text("path");
  if (!path) return CommandReply::rejection(Json(path.error()));
  auto cursor = context.args.optional_unsigned("cursor");
  if (!cursor) return CommandReply::rejection(Json(cursor.error()));
  auto page_size = context.args.optional_unsigned("pageSize");
  if (!page_size) return CommandReply::rejection(Json(page_size.error()));
  return json_reply(scan_directory_paginated(context.managed.get<NativeState>(), context.window_label, path.value(),
                                             cursor.value(), page_size.value()));
}

CommandReply list_workspace_text_excerpts_command(CommandContext& context) {
  auto workspace = context.args.text("workspacePath");
  if (!workspace) return CommandReply::rejection(Json(workspace.error()));
  return json_reply(
      list_workspace_text_excerpts(context.managed.get<NativeState>(), context.window_label, workspace.value()));
}

// The database commands below answer a failure with its text as a JSON string, except the encryption
// status, which answers a NativeError.
CommandReply initialize_database_command(CommandContext& context) {
  auto workspace = context.args.text("workspacePath");
  if (!workspace) return CommandReply::rejection(Json(workspace.error()));
  // message_reply makes a JSON string of both the result and the failure, so only the reply's ok
  // flag tells them apart.
  return message_reply(initialize_database(context.managed.get<NativeState>(), system_credential_store(),
                                           context.window_label, workspace.value()));
}

CommandReply check_database_integrity_command(CommandContext& context) {
  auto workspace = context.args.text("workspacePath");
  if (!workspace) return CommandReply::rejection(Json(workspace.error()));
  auto report = check_database_integrity(context.managed.get<NativeState>(), system_credential_store(),
                                         context.window_label, workspace.value());
  // Only a check that gave no report is a rejection. What a report says about the database travels
  // inside the success value, so a caller has to read the report and not just the ok flag.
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
  // Rejections of this command have two shapes: a workspacePath that cannot be read is answered
  // above with the reader's error, and a failure of the body here with a NativeError turned into
  // JSON.
  if (!status) return CommandReply::rejection(native_error_to_json(std::move(status).error()));
  return CommandReply::success(to_json(status.value()));
}

}  // namespace

// The table is built on the first call and kept for the life of the process. The language runs the
// initializer of a local static once even when threads race to it, so later calls only hand back
// the same reference. The entries' names are views onto string literals, which outlive the table;
// a name built at run time would need storage that lasts as long.
const CommandTable& command_table() {
  static const CommandTable table = [] {
    CommandTable commands = {
      {"get_ocr_capabilities", ocr_capabilities_command},
      {"allow_workspace_path", allow_workspace_path_command},
      {"get_default_workspace", get_default_workspace_command},
      {"write_selected_export", write_selected_export_command},
      {"scan_directory", scan_directory_command},
      {"scan_directory_paginated", scan_directory_paginated_command},
      {"list_workspace_text_excerpts", list_workspace_text_excerpts_command},
      {"initialize_database", initialize_database_command},
      {"check_database_integrity", check_database_integrity_command},
      {"get_workspace_encryption_status", get_workspace_encryption_status_command},
    };
    // The seams are moved in after the ten entries above, so the registration order of those ten
    // does not depend on which seams there are.
    for (CommandEntry& seam : test_seam_commands()) commands.push_back(std::move(seam));
    return commands;
  }();
  return table;
}

}  // namespace tessaron
