// The reader of a trust bundle's text, on its own so that the build's check of the bundle it builds in
// (tools/trust_bundle_check.cpp) reads it as the host does.
#include "repositories/controlled_drafting/contract/trust.h"

#include "common/strict_json.h"

namespace tessaron::repositories {

namespace {

constexpr char kBundleInvalid[] = "native trust bundle invalid";

Result<TrustKey, std::string> read_trust_key(const Json& value) {
  if (!value.is_object()) return fail(std::string(kBundleInvalid));
  auto members = record_members(value, "struct TrustKey",
                                {"purpose", "issuer", "signingKeyId", "issuerCapabilityDigest", "signatureAlgorithm",
                                 "publicJwk"},
                                UnknownMembers::skip);
  if (!members) return fail(std::string(kBundleInvalid));
  const auto& m = members.value();
  TrustKey key;
  // These targets stand in the same order as the member names above, since m[i] is stored through
  // texts[i]: m[2], "signingKeyId", lands in signing_key_id. All five are strings, so a swapped
  // pair would still compile and only make later key selections miss.
  std::string* texts[] = {&key.purpose, &key.issuer, &key.signing_key_id, &key.issuer_capability_digest,
                          &key.signature_algorithm};
  for (std::size_t i = 0; i < 5; ++i) {
    auto text = json_string(*m[i]);
    if (!text) return fail(std::string(kBundleInvalid));
    *texts[i] = std::move(text).value();
  }
  key.public_jwk = *m[5];
  return key;
}

}  // namespace

// Only the JSON boolean true counts as the mark; an absent member, false or the text "true" leaves
// the object unmarked.
bool marked_development_only(const Json& object) {
  const auto found = object.find("developmentOnly");
  return found != object.end() && found->is_boolean() && found->get<bool>();
}

Result<Bundle, std::string> read_trust_bundle(std::string_view text, TrustBuild build) {
  auto parsed = read_strict_json(text);
  if (!parsed) return fail(std::string(kBundleInvalid));
  const Json& root = parsed.value();
  auto members = record_members(root, "struct Bundle", {"version", "keys"}, UnknownMembers::skip);
  if (!members || !root.is_object()) return fail(std::string(kBundleInvalid));
  auto version = json_i64(*members.value()[0]);
  const Json& keys = *members.value()[1];
  if (!version || !keys.is_array()) return fail(std::string(kBundleInvalid));
  Bundle bundle;
  bundle.version = version.value();
  // The marks matter in a release build alone. With three keys of which one is marked, release
  // keeps two and development three; a mark on the bundle itself leaves release with none, which
  // is still a successful read.
  const bool drop_all = build == TrustBuild::release && marked_development_only(root);
  for (const Json& item : keys) {
    // Each key is read before it may be dropped, so a malformed development key makes the whole
    // bundle invalid in both builds and not just in the one that would use it.
    auto key = read_trust_key(item);
    if (!key) return fail(std::move(key).error());
    if (drop_all || (build == TrustBuild::release && marked_development_only(item))) continue;
    bundle.keys.push_back(std::move(key).value());
  }
  return bundle;
}

}  // namespace tessaron::repositories
