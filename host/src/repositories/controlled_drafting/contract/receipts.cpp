// The runtime receipt graph of a result: a component receipt per section, a subject receipt over them and
// a terminal receipt over the subject, all signed by one runtime issuer.
#include "repositories/controlled_drafting/contract/check_steps.h"
#include "repositories/controlled_drafting/contract/contract.h"

namespace tessaron::repositories {

// Proves one receipt in three stages and stops at the first failure: its fields must equal what
// the caller expects, its digests must match its own content, and its signature must be trusted.
// The caller supplies kind, subject and parents, so the same code serves component, subject and
// terminal receipts.
Status<RepositoryError> verify_drafting_receipt(const Json& receipt, std::string_view kind,
                                                std::string_view subject_id, std::string_view subject_digest,
                                                const std::vector<std::string>& parents, const ReceiptBinding& binding,
                                                const TrustAnchors& trust) {
  // Subject and terminal receipts are checked with the same subjectId and subjectDigest, so
  // receiptKind and the parents are what tell them apart. The run and task fields stop a correctly
  // signed receipt of another run or task from being accepted here.
  const std::pair<const char*, std::string_view> bound[] = {
      {"receiptKind", kind},
      {"subjectId", subject_id},
      {"subjectDigest", subject_digest},
      {"taskDigest", binding.task_digest},
      {"executionManifestDigest", binding.execution_manifest_digest},
      {"runId", binding.run_id},
      {"modelOperationDigest", binding.model_operation_digest},
      {"matterReference", binding.matter_reference},
  };
  for (const auto& [name, expected] : bound) {
    TESSARON_TAKE(value, require_string_field(receipt, name));
    if (value != expected) return fail(invalid("controlled drafting receipt binding is invalid"));
  }
  // These three are held against the task itself, not against values copied into the result.
  for (const char* name : {"tenantId", "principalId", "organizationId"}) {
    TESSARON_TAKE(value, require_string_field(receipt, name));
    TESSARON_TAKE(expected, require_string_field(*binding.task, name));
    if (value != expected) return fail(invalid("controlled drafting receipt binding is invalid"));
  }

  TESSARON_TAKE(listed, require_array_field(receipt, "parentReceiptDigests"));
  // Order counts: parents A, B do not match a listed B, A. Comparing the sizes first keeps
  // listed[i] in range, and an item that is not text is compared as empty text instead of being
  // read as a string.
  bool same_parents = listed.size() == parents.size();
  for (std::size_t i = 0; same_parents && i < parents.size(); ++i) {
    const Json& item = listed[i];
    same_parents = (item.is_string() ? std::string_view(item.get_ref<const std::string&>()) : std::string_view()) ==
                   parents[i];
  }
  if (!same_parents) return fail(invalid("controlled drafting receipt parents are invalid"));

  // The signed payload leaves out the three members that depend on it: its own digest, the
  // signature, and the digest over the finished receipt.
  auto payload = contract_digest_without(receipt, {"signedPayloadDigest", "signature", "receiptDigest"});
  if (!payload) return fail(std::move(payload).error());
  TESSARON_TAKE(signed_payload_digest, require_string_field(receipt, "signedPayloadDigest"));
  if (payload.value() != signed_payload_digest) {
    return fail(invalid("controlled drafting signed payload digest is invalid"));
  }
  // This digest leaves out itself alone, so it also covers signedPayloadDigest and signature.
  // Parent links name this value, which ties a child to the signed form of its parent.
  auto whole = contract_digest_without(receipt, {"receiptDigest"});
  if (!whole) return fail(std::move(whole).error());
  TESSARON_TAKE(receipt_digest, require_string_field(receipt, "receiptDigest"));
  if (whole.value() != receipt_digest) return fail(invalid("controlled drafting receipt digest is invalid"));

  // Whatever the cause of refusal, the caller sees this one message.
  if (!verify_trusted_signature(receipt, kRuntimePurpose, trust.bundle_text, trust.build)) {
    return fail(invalid("controlled drafting receipt signature is untrusted"));
  }
  return ok_unit();
}

// Walks the graph from the leaves up, because each level's parents are the receiptDigest values of
// the level below. The run id and result digest come from the caller and are not read from the
// result here.
Status<RepositoryError> verify_component_receipts(const Json& result, const Json& task, std::string_view run_id,
                                                  std::string_view result_digest, const TrustAnchors& trust) {
  TESSARON_TAKE(sections, require_array_field(result, "sections"));
  TESSARON_TAKE(components, require_array_field(result, "componentReceipts"));
  // One receipt per section, and at least one section: an empty candidate is nothing to approve.
  if (sections.size() != components.size() || sections.empty()) {
    return fail(invalid("controlled drafting component receipt count is invalid"));
  }

  TESSARON_TAKE(task_digest, require_string_field(result, "taskDigest"));
  TESSARON_TAKE(manifest_digest, require_string_field(result, "executionManifestDigest"));
  TESSARON_TAKE(operation, require_object_field(result, "modelOperation"));
  TESSARON_TAKE(operation_digest, require_string_field(operation, "operationDigest"));
  TESSARON_TAKE(matter_reference, require_string_field(task, "matterReference"));
  const ReceiptBinding binding{&task, matter_reference, task_digest, manifest_digest, run_id, operation_digest};

  TESSARON_TAKE(terminal, require_object_field(result, "terminalReceipt"));
  TESSARON_TAKE(subject, require_object_field(result, "subjectReceipt"));

  const char* signer_names[] = {"issuer", "issuerCapabilityDigest", "signingKeyId", "signatureAlgorithm"};
  // Comparing each receipt with the terminal one is enough: if they all equal it, they equal each
  // other. This runs before any signature is verified.
  const auto same_signer = [&](const Json& receipt) -> Status<RepositoryError> {
    for (const char* name : signer_names) {
      TESSARON_TAKE(theirs, require_string_field(receipt, name));
      TESSARON_TAKE(terminal_value, require_string_field(terminal, name));
      if (theirs != terminal_value) return fail(invalid("controlled drafting signer relationship is invalid"));
    }
    return ok_unit();
  };
  for (const Json& receipt : components) {
    if (auto same = same_signer(receipt); !same) return same;
  }
  if (auto same = same_signer(subject); !same) return same;
  if (auto same = same_signer(terminal); !same) return same;

  std::vector<std::string> parents;
  parents.reserve(components.size());
  // Sections and receipts pair by position. With sections s1, s2 and receipts for s2, s1, the
  // first pass fails on subjectId.
  for (std::size_t i = 0; i < sections.size(); ++i) {
    TESSARON_TAKE(section_id, require_string_field(sections[i], "sectionId"));
    // The digest is computed from the section as delivered, so a changed clause text no longer
    // matches the receipt's subjectDigest.
    auto section_digest = contract_digest(sections[i]);
    if (!section_digest) return fail(std::move(section_digest).error());
    if (auto checked =
            verify_drafting_receipt(components[i], "component", section_id, section_digest.value(), {}, binding, trust);
        !checked) {
      return checked;
    }
    // Read after the receipt has passed, so the parent list holds digests already matched to their
    // content. Section order becomes the order the subject receipt must list.
    TESSARON_TAKE(component_digest, require_string_field(components[i], "receiptDigest"));
    parents.push_back(component_digest);
  }

  TESSARON_TAKE(result_id, require_string_field(result, "resultId"));
  if (auto checked = verify_drafting_receipt(subject, "subject", result_id, result_digest, parents, binding, trust);
      !checked) {
    return checked;
  }
  TESSARON_TAKE(subject_digest, require_string_field(subject, "receiptDigest"));
  if (auto checked =
          verify_drafting_receipt(terminal, "terminal", result_id, result_digest, {subject_digest}, binding, trust);
      !checked) {
    return checked;
  }
  // Only the JSON value true passes; a missing member, false, 1 or the text "true" is refused.
  const auto flag = terminal.find("terminal");
  if (flag == terminal.end() || !flag->is_boolean() || !flag->get<bool>()) {
    return fail(invalid("controlled drafting terminal receipt is not terminal"));
  }
  return ok_unit();
}


}  // namespace tessaron::repositories
