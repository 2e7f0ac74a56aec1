// The workspace's signed document egress policy bundle, as the organisation issued it: imported from a file
// the user picked in the open dialog, and kept whole as ".tessaron/document-egress-policy.json" in the folder
// approved for the window (common/workspace_files.h), replaced by the next import through a draft that is
// flushed and renamed into place.
//
// The import refuses a text over the limit, one that is not a JSON object, one whose "signedPayloadDigest" is
// not the canonical digest of the rest, and one that no key of the trust bundle with the purpose
// "document-egress-policy" signed; nothing is written then. The reader answers the kept text as it is, or
// null when there is none: whoever uses it checks it again, so a file planted or edited in the folder is
// judged there and fails closed. A link, a folder or a FIFO in the place of the file or of ".tessaron" is
// refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/result.h"
#include "native_state.h"

namespace tessaron {

inline constexpr std::uint64_t kEgressPolicyMaxBytes = 1048576;
inline constexpr const char* kEgressPolicyTooLarge = "Document egress policy exceeds the 1 MiB limit";
inline constexpr const char* kEgressPolicyNotAFile = "Document egress policy is not a plain file";
inline constexpr const char* kEgressPolicyNotAnObject = "Document egress policy is not a JSON object";
inline constexpr const char* kEgressPolicyDigestMismatch =
    "Document egress policy signedPayloadDigest does not match its contents";
inline constexpr const char* kEgressPolicyNotPicked =
    "Document egress policy file must be selected with the native file picker";

// Checks the picked file and keeps it for the workspace; answers the kept text. Signature failures are
// "Document egress policy signature is not valid: " + the check's message.
Result<std::string, std::string> import_document_egress_policy(NativeState& state, const std::string& window_label,
                                                               const std::string& workspace_path,
                                                               const std::string& source_path);

// The kept text of the workspace, or nothing when none was imported.
Result<std::optional<std::string>, std::string> read_document_egress_policy(NativeState& state,
                                                                            const std::string& window_label,
                                                                            const std::string& workspace_path);

}  // namespace tessaron
