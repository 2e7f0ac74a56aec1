/*
 * Decides whether a JSON object was signed by a key that the trust bundle allows for one purpose.
 * The bundle text is read first, the object's own identifying texts then pick the key, and only
 * after that are the signature bytes decoded and handed with the key to the verifier of the
 * scheme. Failures come back as message texts, so the order of the steps decides which message a
 * caller sees when several things are wrong.
 */
#include "repositories/controlled_drafting/contract/trust.h"

#include "common/base64.h"
#include "config/build_flavor.h"
#include "config/trust_bundle.h"
#include "repositories/controlled_drafting/contract/signature_algorithms.h"

namespace tessaron::repositories {

namespace {

// A text member of the signed object; "signature field <name> missing" when it is absent, not a text, or
// the value is not an object at all.
Result<std::string_view, std::string> signed_text(const Json& value, const char* name) {
  if (value.is_object()) {
    const auto found = value.find(name);
    // The view points into the string held by value and copies nothing, so it may be used only
    // while that JSON object lives unchanged.
    if (found != value.end() && found->is_string()) return std::string_view(found->get_ref<const std::string&>());
  }
  return fail("signature field " + std::string(name) + " missing");
}

}  // namespace

TrustBuild this_trust_build() { return build::kRelease ? TrustBuild::release : TrustBuild::development; }

Result<std::string, std::string> decode_base64url(std::string_view text) {
  auto bytes = base64url_decode(text);
  if (!bytes) return fail(std::string("base64url value invalid"));
  return std::move(*bytes);
}

std::vector<const TrustKey*> select_trust_key(const std::vector<TrustKey>& keys, std::string_view purpose,
                                              std::string_view issuer, std::string_view signing_key_id,
                                              std::string_view issuer_capability_digest,
                                              std::string_view signature_algorithm) {
  // Every match is collected instead of stopping at the first, so that the caller can tell a
  // unique key from a repeated one. The pointers lead into keys, which must outlive them and not
  // be resized meanwhile.
  std::vector<const TrustKey*> selected;
  for (const TrustKey& key : keys) {
    if (key.purpose == purpose && key.issuer == issuer && key.signing_key_id == signing_key_id &&
        key.issuer_capability_digest == issuer_capability_digest && key.signature_algorithm == signature_algorithm) {
      selected.push_back(&key);
    }
  }
  return selected;
}

Status<std::string> verify_trusted_signature(const Json& signed_value, std::string_view purpose,
                                             std::string_view bundle_text, TrustBuild build) {
  auto bundle = read_trust_bundle(bundle_text, build);
  if (!bundle) return fail(std::move(bundle).error());
  if (bundle.value().version != 1) return fail(std::string("native trust bundle version invalid"));

  std::string_view selecting[4];
  // The order follows the parameters of select_trust_key, and slot 3, the algorithm, is read again
  // below to choose the verifier.
  const char* names[] = {"issuer", "signingKeyId", "issuerCapabilityDigest", "signatureAlgorithm"};
  for (std::size_t i = 0; i < 4; ++i) {
    auto text = signed_text(signed_value, names[i]);
    if (!text) return fail(std::move(text).error());
    selecting[i] = text.value();
  }
  const auto keys =
      select_trust_key(bundle.value().keys, purpose, selecting[0], selecting[1], selecting[2], selecting[3]);
  // Exactly one key must match: two bundle entries with the same five texts give size 2 and are
  // refused with the same message as no match at all.
  if (keys.size() != 1) return fail(std::string("signature key is not trusted"));
  const TrustKey& key = *keys.front();

  auto signature_text = signed_text(signed_value, "signature");
  if (!signature_text) return fail(std::move(signature_text).error());
  auto signature = decode_base64url(signature_text.value());
  if (!signature) return fail(std::move(signature).error());
  auto message = signed_text(signed_value, "signedPayloadDigest");
  if (!message) return fail(std::move(message).error());

  // The selection already required this text to equal the key's own algorithm, so the object
  // cannot steer a key to another scheme. A bundle key with a different algorithm name can be
  // selected, but ends at the last line.
  if (selecting[3] == "ecdsa-p256-sha256") return verify_p256_sha256(key.public_jwk, signature.value(), message.value());
  if (selecting[3] == "ed25519") return verify_ed25519(key.public_jwk, signature.value(), message.value());
  return fail(std::string("signature algorithm unsupported"));
}

Status<std::string> verify_trusted_signature(const Json& signed_value, std::string_view purpose) {
  return verify_trusted_signature(signed_value, purpose, trust::kTrustBundleText, this_trust_build());
}

}  // namespace tessaron::repositories
