// The trust bundle and the check of signed objects against it: which issuer key may sign for which
// purpose ("runtime", "controlled-approval", "document-egress-policy"), and whether that key signed the
// UTF-8 text of an object's "signedPayloadDigest". The check computes no digest: binding that text to the
// object is the caller's work. Pure functions; the bundle is read afresh on every call.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace tessaron::repositories {

inline constexpr std::string_view kRuntimePurpose = "runtime";
inline constexpr std::string_view kControlledApprovalPurpose = "controlled-approval";
inline constexpr std::string_view kDocumentEgressPolicyPurpose = "document-egress-policy";

struct TrustKey {
  std::string purpose;
  std::string issuer;
  std::string signing_key_id;
  std::string issuer_capability_digest;
  std::string signature_algorithm;
  Json public_jwk;  // only its text members "x" and "y" are read
};

struct Bundle {
  std::int64_t version = 0;
  std::vector<TrustKey> keys;
};

// Which build reads the bundle: a release build drops every key marked "developmentOnly": true (all of
// them when the bundle itself is so marked) before any selection.
enum class TrustBuild { release, development };

// The build this program is.
TrustBuild this_trust_build();

// Whether the object (the bundle, or one of its keys) is marked "developmentOnly": true.
bool marked_development_only(const Json& object);

// The bundle's "version" and "keys" (other members skipped); "native trust bundle invalid" for text that
// is not such an object: trailing text, a repeated member, a missing member or one of the wrong type.
Result<Bundle, std::string> read_trust_bundle(std::string_view text, TrustBuild build);

// Unpadded url-safe base64 (RFC 4648 section 5); "base64url value invalid" otherwise.
Result<std::string, std::string> decode_base64url(std::string_view text);

// The keys whose purpose, issuer, signing key id, capability digest and algorithm equal the given texts
// byte for byte.
std::vector<const TrustKey*> select_trust_key(const std::vector<TrustKey>& keys, std::string_view purpose,
                                              std::string_view issuer, std::string_view signing_key_id,
                                              std::string_view issuer_capability_digest,
                                              std::string_view signature_algorithm);

// Success, or the one message text of the first failure ("signature key is not trusted",
// "Ed25519 signature verification failed", ...), against the given bundle text.
Status<std::string> verify_trusted_signature(const Json& signed_value, std::string_view purpose,
                                             std::string_view bundle_text, TrustBuild build);

// The same against the bundle built into this program.
Status<std::string> verify_trusted_signature(const Json& signed_value, std::string_view purpose);

}  // namespace tessaron::repositories
