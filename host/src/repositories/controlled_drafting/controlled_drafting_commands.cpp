/*
 * Connects three host commands to the functions that do their work: each handler takes its
 * arguments by name, rejects with the first error it meets and turns the outcome into a reply. The
 * signature check needs nothing but its argument, while the import and the read also pass on the
 * managed NativeState and the label of the calling window, which the workspace authorization
 * depends on.
 */
#include "repositories/controlled_drafting/controlled_drafting_commands.h"

#include "native_state.h"
#include "repositories/controlled_drafting/contract/contract.h"
#include "repositories/controlled_drafting/egress_policy_file.h"

namespace tessaron::repositories {

::tessaron::CommandReply verify_document_egress_policy_signature(const CommandArgs& args) {
  auto value = args.value("value");
  if (!value) return ::tessaron::CommandReply::rejection(Json(std::move(value).error()));
  // Success speaks for the signed digest text alone; comparing that digest with the other members
  // is a separate step, done for imports in check_bundle.
  auto verified = verify_trusted_signature(value.value(), kDocumentEgressPolicyPurpose);
  if (!verified) return ::tessaron::CommandReply::rejection(Json(std::move(verified).error()));
  return ::tessaron::CommandReply::success(Json());
}

}  // namespace tessaron::repositories

namespace tessaron {

namespace {

CommandReply import_document_egress_policy_command(CommandContext& context) {
  auto workspace = context.args.text("workspacePath");
  if (!workspace) return CommandReply::rejection(Json(workspace.error()));
  auto source = context.args.text("sourcePath");
  if (!source) return CommandReply::rejection(Json(source.error()));
  return message_reply(import_document_egress_policy(context.managed.get<NativeState>(), context.window_label,
                                                     workspace.value(), source.value()));
}

CommandReply read_document_egress_policy_command(CommandContext& context) {
  auto workspace = context.args.text("workspacePath");
  if (!workspace) return CommandReply::rejection(Json(workspace.error()));
  auto text = read_document_egress_policy(context.managed.get<NativeState>(), context.window_label, workspace.value());
  if (!text) return CommandReply::rejection(Json(std::move(text).error()));
  // The test asks whether a text exists, not whether it has characters: an empty kept file answers
  // "", and only a missing one answers null.
  return CommandReply::success(text.value() ? Json(*text.value()) : Json(nullptr));
}

}  // namespace

void add_controlled_drafting_commands(CommandTable& table) {
  // The wrapper is needed because table entries take the whole CommandContext, while this function
  // takes just its arguments.
  table.push_back({repositories::kVerifyDocumentEgressPolicySignature, [](CommandContext& context) {
                     return repositories::verify_document_egress_policy_signature(context.args);
                   }});
  table.push_back({"import_document_egress_policy", import_document_egress_policy_command});
  table.push_back({"read_document_egress_policy", read_document_egress_policy_command});
}

}  // namespace tessaron
