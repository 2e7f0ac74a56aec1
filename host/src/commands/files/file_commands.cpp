/*
 * Connects the command names that callers use to the functions that do the work. Each handler
 * reads its arguments first and answers a rejection at the first bad one, before it touches the
 * managed state; then it calls one function with the window's label and turns the result into a
 * reply. The two workspace commands run their work through NativeApplication::execute() and answer
 * with message_reply(), the others call directly and answer with json_reply(). add_file_commands()
 * is the way in to all of them.
 */
#include "commands/files/file_commands.h"

#include <optional>

#include "commands/files/directory_scan.h"
#include "commands/files/selected_export.h"
#include "commands/files/workspace.h"
#include "commands/files/workspace_excerpts.h"
#include "native_application.h"
#include "native_state.h"
#include "workspace_access/remembered_workspaces.h"

namespace tessaron {

namespace {

// A list that cannot be opened is no failure of the command: the error is dropped and the callee
// receives nullopt in place of a list.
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
  // The work captures path and state by reference, so it must finish before this handler returns.
  // The remembered list is opened inside it, afresh for each call.
  return message_reply(application.execute(
      [&] { return allow_workspace_path(state, context.window_label, path.value(), remembered_workspaces()); }));
}

CommandReply get_default_workspace_command(CommandContext& context) {
  auto& state = context.managed.get<NativeState>();
  const auto& application = context.managed.get<NativeApplication>();
  return message_reply(application.execute(
      [&] { return get_default_workspace(state, context.window_label, remembered_workspaces()); }));
}

CommandReply write_selected_export_command(CommandContext& context) {
  auto path = context.args.text("path");
  if (!path) return CommandReply::rejection(Json(path.error()));
  // Decoded here, so the export size limit applies to the decoded bytes and not to the longer
  // base64 text.
  auto contents = context.args.base64_bytes("contents");
  if (!contents) return CommandReply::rejection(Json(contents.error()));
  auto& state = context.managed.get<NativeState>();
  return json_reply(write_selected_export(state, context.window_label, path.value(), contents.value()));
}

CommandReply scan_directory_command(CommandContext& context) {
  auto path = context.args.text("path");
  if (!path) return CommandReply::rejection(Json(path.error()));
  return json_reply(scan_directory(context.managed.get<NativeState>(), context.window_label, path.value()));
}

CommandReply scan_directory_paginated_command(CommandContext& context) {
  auto path = context.args.text("path");
  if (!path) return CommandReply::rejection(Json(path.error()));
  // Two levels: the outer result fails on an unusable argument, while the optional inside is
  // passed on as it is. scan_directory_paginated() turns an absent cursor into 0 and an absent
  // page size into 2,000.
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

}  // namespace

// The strings are what callers send, so renaming a handler is free but changing a string breaks
// its callers.
void add_file_commands(CommandTable& table) {
  table.push_back({"allow_workspace_path", allow_workspace_path_command});
  table.push_back({"get_default_workspace", get_default_workspace_command});
  table.push_back({"write_selected_export", write_selected_export_command});
  table.push_back({"scan_directory", scan_directory_command});
  table.push_back({"scan_directory_paginated", scan_directory_paginated_command});
  table.push_back({"list_workspace_text_excerpts", list_workspace_text_excerpts_command});
}

}  // namespace tessaron
