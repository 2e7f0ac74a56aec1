// The import_document command: checks that the window may read the source, then runs the custody import
// on a blocking worker while it waits.
#pragma once

#include <functional>
#include <string>

#include "common/json.h"
#include "common/result.h"
#include "document_foundation/custody_import.h"
#include "native_error.h"
#include "native_state.h"
#include "secure_storage/credential_store.h"

namespace tessaron {

inline constexpr const char* kImportProgressEvent = "document-import-progress";
inline constexpr const char* kImportSourceNotAllowed =
    "Import source must be inside the active workspace or selected with the native file picker";

inline constexpr const char* kImportSourceIsWorkspaceFile =
    "This file belongs to the workspace itself (its database or its document store), not to a matter, so it cannot "
    "be imported as a case document";

// `emit` hears the progress events ({sourcePath, bytesCopied, totalBytes}); it may be empty.
Result<ImportResult, NativeError> import_document(NativeState& state, CredentialStore& store,
                                                  const std::string& window_label, const ImportInput& input,
                                                  const std::function<void(const std::string&, const Json&)>& emit);

}  // namespace tessaron
