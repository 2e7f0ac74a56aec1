// The document review queue of a matter: the listing of its entries (open ones first) and the decision that
// closes one open entry as resolved or dismissed, moving the matter's revision on by one with an audit event
// "document.reviewDecided" in the same transaction.
#pragma once

#include <cstdint>

#include "common/json.h"
#include "common/result.h"
#include "document_foundation/operations/command_inputs.h"
#include "native_error.h"
#include "native_state.h"
#include "secure_storage/credential_store.h"

namespace tessaron {

inline constexpr const char* kReviewStatusInvalid = "Document review status must be resolved or dismissed";
inline constexpr const char* kOpenReviewNotFound = "Open document review was not found";

// The matter's entries as an array of DocumentReviewEntry objects; failures NATIVE_COMMAND_FAILED.
Result<Json, NativeError> list_document_reviews(NativeState& state, CredentialStore& store,
                                                const std::string& window_label, const ReviewQueryInput& input);

// The matter's new revision. The status is checked before anything else; a closed, unknown or foreign entry
// is DOCUMENT_FOUNDATION_FAILED kOpenReviewNotFound, a stale revision REVISION_CONFLICT.
Result<std::int64_t, NativeError> resolve_document_review(NativeState& state, CredentialStore& store,
                                                          const std::string& window_label,
                                                          const ReviewDecisionInput& input);

}  // namespace tessaron
