#include "repositories/controlled_drafting/controlled_drafting_commands.h"

#include "repositories/controlled_drafting/contract/contract.h"

namespace tessaron::repositories {

::tessaron::CommandReply verify_document_egress_policy_signature(const CommandArgs& args) {
  auto value = args.value("value");
  if (!value) return ::tessaron::CommandReply::rejection(Json(std::move(value).error()));
  auto verified = verify_trusted_signature(value.value(), kDocumentEgressPolicyPurpose);
  if (!verified) return ::tessaron::CommandReply::rejection(Json(std::move(verified).error()));
  return ::tessaron::CommandReply::success(Json());
}

}  // namespace tessaron::repositories

namespace tessaron {

void add_controlled_drafting_commands(CommandTable& table) {
  table.push_back({repositories::kVerifyDocumentEgressPolicySignature, [](CommandContext& context) {
                     return repositories::verify_document_egress_policy_signature(context.args);
                   }});
}

}  // namespace tessaron
