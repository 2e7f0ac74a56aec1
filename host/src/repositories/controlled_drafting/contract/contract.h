// The checks between a remote drafting run and the documents it left: the trust bundle and signatures,
// the strict task/result contract, the drafting authorization, the model operation and the runtime
// receipt graph. Every check is a pure function of parsed JSON values (and of "now", passed in); each
// stops at its first failure, a validation RepositoryError with the contract's message.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/rfc3339.h"
#include "repositories/controlled_drafting/contract/trust.h"
#include "repositories/repository_types.h"

namespace tessaron::repositories {

// Which bundle the signatures are checked against (the built-in one outside tests).
struct TrustAnchors {
  std::string_view bundle_text;
  TrustBuild build = TrustBuild::release;
};
TrustAnchors built_in_trust_anchors();

// A value has the strict shape when it is an object holding every required name and no name outside
// the two lists: "M8 object invalid" / "M8 strict shape invalid".
Status<RepositoryError> check_strict_shape(const Json& value, const std::vector<std::string_view>& required,
                                           const std::vector<std::string_view>& optional = {});

// Member accessors: the member of an object, or the contract's message when the value is no object or
// the member is missing or of another type. The results point into the given value.
RepositoryResult<const std::string*> require_string_field(const Json& object, std::string_view name);
RepositoryResult<const Json*> require_object_field(const Json& object, std::string_view name);
RepositoryResult<const Json*> require_array_field(const Json& object, std::string_view name);
// For members of an object already taken (a version binding, a receipt).
RepositoryResult<const std::string*> require_nested_string_field(const Json& object, std::string_view name);

// The canonical digest as a repository result ("controlled drafting canonical encoding failed").
RepositoryResult<std::string> contract_digest(const Json& value);
RepositoryResult<std::string> contract_digest_without(const Json& value, const std::vector<std::string_view>& skipped);

// The shapes of the task and the result and of the objects they hold, in the contract's order.
Status<RepositoryError> check_contract_shapes(const Json& task, const Json& result);

// The task's drafting authorization receipt: its selection, policy and matter bindings, its expiry
// strictly after now, both digests and the runtime signature. After check_contract_shapes.
Status<RepositoryError> verify_authorization_receipt(const Json& task, const UtcInstant& now,
                                                     const TrustAnchors& trust);

// The result's model operation: its own digest, then its usage and proposal digests.
Status<RepositoryError> verify_model_operation(const Json& result);

// What every runtime receipt of a result repeats.
struct ReceiptBinding {
  const Json* task = nullptr;
  std::string_view matter_reference;
  std::string_view task_digest;
  std::string_view execution_manifest_digest;
  std::string_view run_id;
  std::string_view model_operation_digest;
};

// One receipt: its kind, subject and bindings, its parents exactly, both digests and the signature.
Status<RepositoryError> verify_drafting_receipt(const Json& receipt, std::string_view kind,
                                                std::string_view subject_id, std::string_view subject_digest,
                                                const std::vector<std::string>& parents, const ReceiptBinding& binding,
                                                const TrustAnchors& trust);

// The result's receipt graph: one component receipt per section (at least one), the subject receipt over
// them and the terminal receipt over the subject, all from the terminal receipt's signer, bound to the
// task, the run and the already checked result digest.
Status<RepositoryError> verify_component_receipts(const Json& result, const Json& task, std::string_view run_id,
                                                  std::string_view result_digest, const TrustAnchors& trust);

}  // namespace tessaron::repositories
