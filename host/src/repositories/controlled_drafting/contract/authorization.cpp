// The drafting authorization receipt of a task and the model operation of a result.
#include "common/canonical_json.h"
#include "repositories/controlled_drafting/contract/check_steps.h"
#include "repositories/controlled_drafting/contract/contract.h"

namespace tessaron::repositories {

// Works on the task document alone, so it needs no database. Each binding is recomputed from the
// task's own members and compared with what the receipt states: selection, policy, the four
// identities, expiry, then the receipt's two digests and its signature. The first mismatch ends
// the check, so the signature is only looked at once everything it is meant to vouch for has
// matched.
Status<RepositoryError> verify_authorization_receipt(const Json& task, const UtcInstant& now,
                                                     const TrustAnchors& trust) {
  auto receipt_member = require_object_field(task, "authorizationReceipt");
  if (!receipt_member) return fail(std::move(receipt_member).error());
  const Json& receipt = *receipt_member.value();
  // Yields a pointer into the receipt, which itself lies inside the task. The pointers below hold
  // only while the task stays alive and unchanged.
  const auto text = [&receipt](std::string_view name) { return require_string_field(receipt, name); };

  // The selection digest covers every task member except the receipt, which has to be left out
  // because it carries the digest. A change to any other member of the task after the receipt was
  // issued therefore shows up as a mismatch.
  auto selection = contract_digest_without(task, {"authorizationReceipt"});
  if (!selection) return fail(std::move(selection).error());
  auto selection_digest = text("selectionDigest");
  if (!selection_digest) return fail(std::move(selection_digest).error());
  if (selection.value() != *selection_digest.value()) return fail(invalid("drafting authorization selection digest invalid"));

  auto policy = require_object_field(task, "policy");
  if (!policy) return fail(std::move(policy).error());
  auto policy_digest = contract_digest_without(*policy.value(), {"policyDigest"});
  if (!policy_digest) return fail(std::move(policy_digest).error());
  auto receipt_policy_digest = text("policyDigest");
  if (!receipt_policy_digest) return fail(std::move(receipt_policy_digest).error());
  auto own_policy_digest = require_string_field(*policy.value(), "policyDigest");
  if (!own_policy_digest) return fail(std::move(own_policy_digest).error());
  // Three values must agree: the digest recomputed from the policy, the receipt's copy and the
  // policy's own copy. Comparing only the two stated copies would accept a policy whose members
  // had changed while both strings stayed the same.
  if (policy_digest.value() != *receipt_policy_digest.value() ||
      *receipt_policy_digest.value() != *own_policy_digest.value()) {
    return fail(invalid("drafting authorization binding invalid"));
  }

  // An identity missing on either side fails in the accessor, so two absent values never count as
  // a match.
  for (const char* name : {"tenantId", "principalId", "organizationId", "matterReference"}) {
    auto theirs = text(name);
    if (!theirs) return fail(std::move(theirs).error());
    auto ours = require_string_field(task, name);
    if (!ours) return fail(std::move(ours).error());
    if (*theirs.value() != *ours.value()) return fail(invalid("drafting authorization binding invalid"));
  }

  auto expires_at = text("expiresAt");
  if (!expires_at) return fail(std::move(expires_at).error());
  const auto expiry = rfc3339_instant(*expires_at.value());
  if (!expiry) return fail(invalid("authorization expiry invalid"));
  // The comparison is strict: a receipt expiring at exactly `now` is already refused.
  if (!(*expiry > now)) return fail(invalid("drafting authorization binding invalid"));

  // The two receipt digests are nested. This one leaves out itself, the signature and the receipt
  // digest.
  auto signed_payload = contract_digest_without(receipt, {"signedPayloadDigest", "signature", "receiptDigest"});
  if (!signed_payload) return fail(std::move(signed_payload).error());
  auto signed_payload_digest = text("signedPayloadDigest");
  if (!signed_payload_digest) return fail(std::move(signed_payload_digest).error());
  if (signed_payload.value() != *signed_payload_digest.value()) {
    return fail(invalid("drafting authorization signed digest invalid"));
  }
  // The outer digest leaves out only itself, so it also covers the signature and the signed
  // payload digest. Changing either of those means a new receipt digest too.
  auto whole = contract_digest_without(receipt, {"receiptDigest"});
  if (!whole) return fail(std::move(whole).error());
  auto receipt_digest = text("receiptDigest");
  if (!receipt_digest) return fail(std::move(receipt_digest).error());
  if (whole.value() != *receipt_digest.value()) return fail(invalid("drafting authorization receipt digest invalid"));

  if (!verify_trusted_signature(receipt, kRuntimePurpose, trust.bundle_text, trust.build)) {
    return fail(invalid("drafting authorization signature is untrusted"));
  }
  return ok_unit();
}

Status<RepositoryError> verify_model_operation(const Json& result) {
  auto operation_member = require_object_field(result, "modelOperation");
  if (!operation_member) return fail(std::move(operation_member).error());
  const Json& operation = *operation_member.value();

  // Only the operation's own digest is skipped, so the usage and proposal digests compared further
  // down are themselves covered by this one.
  auto own = contract_digest_without(operation, {"operationDigest"});
  if (!own) return fail(std::move(own).error());
  auto operation_digest = require_string_field(operation, "operationDigest");
  if (!operation_digest) return fail(std::move(operation_digest).error());
  if (own.value() != *operation_digest.value()) return fail(invalid("drafting model operation digest invalid"));

  // The closures are objects of members copied from the documents (null for a missing one), digested
  // from the documents' own values: the sections are not copied.
  const auto closure_digest = [](const Json& from, std::initializer_list<std::string_view> names) {
    // The list holds pointers into `from`, which must be an object and must outlive the digest
    // call. Both uses below meet this, since the operation was taken as an object and a result
    // that is no object fails at the first accessor.
    std::vector<std::pair<std::string_view, const Json*>> members;
    for (std::string_view name : names) {
      const Json* value = nullptr;
      for (const auto& member : from.get_ref<const Json::object_t&>()) {
        if (member.first == name) value = &member.second;
      }
      members.emplace_back(name, value);
    }
    auto digest = canonical_digest_of_members(members);
    return digest ? RepositoryResult<std::string>(std::move(digest).value())
                  : RepositoryResult<std::string>(fail(repository_validation_error(std::move(digest).error())));
  };
  // Usage is taken from the operation, the proposal from the result around it. That second digest
  // is what ties the operation to the drafted content. A missing latencyMs is digested as null and
  // not skipped, so absence changes the digest.
  auto usage = closure_digest(operation, {"inputTokens", "outputTokens", "costMicros", "latencyMs"});
  if (!usage) return fail(std::move(usage).error());
  auto proposal = closure_digest(result, {"sections", "assertions", "authorities", "verificationStatus", "provenance",
                                          "confidence", "outstandingIssues", "redlineProposals"});
  if (!proposal) return fail(std::move(proposal).error());
  auto usage_digest = require_string_field(operation, "usageDigest");
  if (!usage_digest) return fail(std::move(usage_digest).error());
  auto proposal_digest = require_string_field(operation, "proposalDigest");
  if (!proposal_digest) return fail(std::move(proposal_digest).error());
  if (usage.value() != *usage_digest.value() || proposal.value() != *proposal_digest.value()) {
    return fail(invalid("drafting model operation closure invalid"));
  }
  return ok_unit();
}

}  // namespace tessaron::repositories
