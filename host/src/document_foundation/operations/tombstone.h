// Tombstones one document version: the version (and its document, when it is the current one) is marked
// tombstoned, its rows leave the full-text index (its spans stay), the matter's revision moves on by one with
// an audit event "document.tombstoned", and the bytes of a version in custody leave for the trash unless
// another live version uses the same custody file. The file move cannot share the transaction, so a journal
// row "document-delete:<32 hex>" is written first at 'intent', set to 'custody' once the bytes are in the
// trash and to 'finalized' inside the transaction; a failed transaction moves the bytes back and leaves the
// row at the stage it reached for the recovery command.
//
// The trash file is ".tessaron/trash/<source hash>.deleted", or, when that name is taken (the same bytes of
// another matter, or of an earlier tombstone), ".tessaron/trash/<source hash>-<32 hex of the journal id>.deleted";
// the move never replaces a file. A version that never entered custody (no finalized_at) changes rows only:
// no journal, no move, and a null trash path, so the user's own file never goes to the trash.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/result.h"
#include "db/sqlite.h"
#include "document_foundation/operations/command_inputs.h"
#include "document_foundation/operations/matter_change.h"
#include "native_error.h"
#include "native_state.h"
#include "secure_storage/credential_store.h"

namespace tessaron {

inline constexpr const char* kTombstoneVersionNotFound = "Document version was not found";
inline constexpr const char* kTombstoneRevisionChanged = "Revision changed while tombstoning document";

// The points after which a tombstone may be stopped dead by a test, in order.
enum class TombstoneStep {
  journaled,      // the journal row is at 'intent'
  moved,          // the bytes are in the trash; the journal is still at 'intent'
  custody_stage,  // the journal row is at 'custody'
  committed,      // the transaction is committed
};

struct TombstoneOptions {
  std::function<void(TombstoneStep)> after_step;  // tests only
};

// The body, on a connection whose lock the caller holds throughout; the workspace folder is the canonical
// approved one.
Result<std::int64_t, DocumentChangeFailure> tombstone_version(const std::string& workspace_folder,
                                                              const DeleteInput& input, db::Connection& connection,
                                                              const TombstoneOptions& options = {});

// The command: the matter's new revision, or NATIVE_COMMAND_FAILED (workspace, connection),
// REVISION_CONFLICT or DOCUMENT_FOUNDATION_FAILED.
Result<std::int64_t, NativeError> tombstone_document_version(NativeState& state, CredentialStore& store,
                                                             const std::string& window_label, const DeleteInput& input,
                                                             const TombstoneOptions& options = {});

}  // namespace tessaron
