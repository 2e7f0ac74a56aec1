// Copies the bytes of one document version out of custody to the file that the user picked in the save
// dialog. The copy goes to a new private temporary file ".tmp-<32 hex>.tessaron-export" in the destination's
// folder (opened once; every later step works beneath it), is hashed while it is written, flushed, hashed
// again, and only then renamed over the destination in one step; the folder is flushed after. A file already
// at the destination keeps its bytes until the verified copy takes its place, and a copy that fails its hash
// is removed. Nothing in the database changes.
#pragma once

#include "common/json.h"
#include "common/result.h"
#include "document_foundation/operations/command_inputs.h"
#include "native_error.h"
#include "native_state.h"
#include "secure_storage/credential_store.h"

namespace tessaron {

inline constexpr const char* kExportNeedsDestination = "Export requires a destination path";
inline constexpr const char* kActiveVersionNotFound = "Active document version was not found";
inline constexpr const char* kVersionNotInCustody = "Document version is not in custody yet";
inline constexpr const char* kExportHashMismatch = "Custody hash verification failed during export";

// {destinationPath (the picker's normalised path), sourceHash}; every failure NATIVE_COMMAND_FAILED. The
// workspace and the dialog's grant are checked before the database is read; the copy and its hashing run on
// the blocking pool.
Result<Json, NativeError> export_document_version(NativeState& state, CredentialStore& store,
                                                  const std::string& window_label, const VersionPathInput& input);

}  // namespace tessaron
