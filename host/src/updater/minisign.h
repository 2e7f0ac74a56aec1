// Verification of minisign signatures (Ed25519, plain or over the BLAKE2b-512 digest of the file).
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace tessaron::updater {

// pubkey: the base64 text of a minisign public-key file; signature: the base64 text of a signature file.
// Checks the key id, the signature over the content and the signature over the trusted comment, and
// answers the trusted comment.
Result<std::string, std::string> verify_minisign(std::string_view pubkey, std::string_view signature,
                                                 std::string_view content);

}  // namespace tessaron::updater
