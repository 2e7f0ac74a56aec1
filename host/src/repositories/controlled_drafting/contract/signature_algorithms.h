// The two signature schemes of the trust bundle, over OpenSSL: Ed25519 (RFC 8032) and ECDSA on P-256 with
// SHA-256. Each takes the key's public JWK, the signature bytes and the message, and fails with the
// bundle check's message for that step.
#pragma once

#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace tessaron::repositories {

Status<std::string> verify_ed25519(const Json& public_jwk, std::string_view signature, std::string_view message);
Status<std::string> verify_p256_sha256(const Json& public_jwk, std::string_view signature, std::string_view message);

// Whether the 32 bytes decode as an Ed25519 point (RFC 8032 section 5.1.3): y below the field prime and
// x recoverable with the given sign. OpenSSL checks nothing of the key when it is imported.
bool is_ed25519_point(std::string_view encoded);

}  // namespace tessaron::repositories
