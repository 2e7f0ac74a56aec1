/*
 * Connects the review, export, tombstone and consistency commands to the operations behind them.
 * Four of the handlers share one template, which reads a typed input, calls the operation with the
 * process state, the system credential store and the window label, and converts the outcome to a
 * reply. The consistency check takes a bare path and follows the same steps by hand.
 */
#include "document_foundation/lifecycle_commands.h"

#include "document_foundation/operations/command_inputs.h"
#include "document_foundation/operations/consistency.h"
#include "document_foundation/operations/review_queue.h"
#include "document_foundation/operations/tombstone.h"
#include "document_foundation/operations/version_export.h"
#include "native_state.h"
#include "secure_storage/secret_service_store.h"

namespace tessaron {

namespace {

// Reads the command's "input" member, runs the body with the process state, and answers its value or its
// NativeError.
template <class Input, class Body>
CommandReply with_input(CommandContext& context, JsonValueReader<Input> read, Body body) {
  // The body runs only on an input that was read completely; otherwise the reader's error is the
  // rejection, without the NativeError form used below.
  auto input = context.args.required<Input>("input", read);
  if (!input) return CommandReply::rejection(Json(std::move(input).error()));
  // Body may be a function pointer or a lambda, as long as it accepts these four arguments and
  // returns a Result whose error is a NativeError.
  auto answer = body(context.managed.get<NativeState>(), system_credential_store(), context.window_label, input.value());
  if (!answer) return CommandReply::rejection(native_error_to_json(std::move(answer).error()));
  // The explicit Json conversion lets operations answer different value types, provided that Json
  // can be built from each.
  return CommandReply::success(Json(std::move(answer).value()));
}

CommandReply list_reviews_command(CommandContext& context) {
  return with_input<ReviewQueryInput>(context, &read_review_query_input, &list_document_reviews);
}

CommandReply resolve_review_command(CommandContext& context) {
  return with_input<ReviewDecisionInput>(context, &read_review_decision_input, &resolve_document_review);
}

CommandReply export_version_command(CommandContext& context) {
  return with_input<VersionPathInput>(context, &read_version_path_input, &export_document_version);
}

CommandReply tombstone_version_command(CommandContext& context) {
  return with_input<DeleteInput>(context, &read_delete_input,
                                 [](NativeState& state, CredentialStore& store, const std::string& window,
                                    const DeleteInput& input) {
                                   return tombstone_document_version(state, store, window, input);
                                 });
}

CommandReply consistency_command(CommandContext& context) {
  // The path is an argument of its own here, not a member of "input", so with_input does not fit.
  auto workspace = context.args.text("workspacePath");
  if (!workspace) return CommandReply::rejection(Json(std::move(workspace).error()));
  auto report = validate_document_consistency(context.managed.get<NativeState>(), system_credential_store(),
                                              context.window_label, workspace.value());
  if (!report) return CommandReply::rejection(native_error_to_json(std::move(report).error()));
  return CommandReply::success(std::move(report).value());
}

}  // namespace

// Each name is the key callers use, so it has to stay paired with the handler that reads that
// command's input shape.
void add_lifecycle_commands(CommandTable& table) {
  table.push_back({"list_document_reviews", list_reviews_command});
  table.push_back({"resolve_document_review", resolve_review_command});
  table.push_back({"export_document_version", export_version_command});
  table.push_back({"tombstone_document_version", tombstone_version_command});
  table.push_back({"validate_document_consistency", consistency_command});
}

}  // namespace tessaron
