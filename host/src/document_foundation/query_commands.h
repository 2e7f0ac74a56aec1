// Registers the document commands of this file: list_matter_intelligence_spans, list_document_versions,
// get_document_preview. Each reads on the calling window's workspace connection under its lock and changes
// nothing; every failure is NATIVE_COMMAND_FAILED with the failure's text.
#pragma once

#include <string>

#include "commands/command_types.h"
#include "document_foundation/operations/command_inputs.h"
#include "document_foundation/operations/exact_spans.h"
#include "document_foundation/operations/preview.h"
#include "document_foundation/operations/version_list.h"
#include "native_error.h"
#include "native_state.h"
#include "secure_storage/credential_store.h"

namespace tessaron {

Result<MatterSpanSelection, NativeError> list_matter_intelligence_spans(NativeState& state, CredentialStore& store,
                                                                        const std::string& window_label,
                                                                        const MatterSpanQueryInput& input);
Result<std::vector<DocumentVersionRecord>, NativeError> list_document_versions(NativeState& state,
                                                                               CredentialStore& store,
                                                                               const std::string& window_label,
                                                                               const DocumentQueryInput& input);
Result<DocumentVersionPreview, NativeError> get_document_preview(NativeState& state, CredentialStore& store,
                                                                 const std::string& window_label,
                                                                 const VersionPathInput& input);

void add_query_commands(CommandTable& table);

}  // namespace tessaron
