// Registers the document commands of this file: search_document_spans. The body takes the credential
// store, so that tests can run it on a workspace keyed in a fake one.
#pragma once

#include <string>

#include "commands/command_types.h"
#include "common/json.h"
#include "common/result.h"
#include "document_foundation/operations/span_search.h"
#include "native_error.h"
#include "native_state.h"
#include "secure_storage/credential_store.h"

namespace tessaron {

// The JSON text of the array of the hits, on the input's workspace connection opened for the window and
// locked.
Result<std::string, NativeError> search_spans_of_workspace(NativeState& state, CredentialStore& store,
                                                    const std::string& window_label, const SearchInput& input);

void add_search_commands(CommandTable& table);

}  // namespace tessaron
