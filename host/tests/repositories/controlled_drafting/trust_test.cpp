// The trust bundle and signature check, on keys made for each test and on the fixture bundle the test
// build carries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/base64.h"
#include "config/trust_bundle.h"
#include "repositories/controlled_drafting/contract/contract.h"
#include "repositories/controlled_drafting/contract/signature_algorithms.h"
#include "repositories/controlled_drafting/controlled_drafting_commands.h"
#include "support/signing_keys.h"

namespace tessaron::repositories {
namespace {

using testing_support::Signer;
using testing_support::SigningKey;
using testing_support::trust_bundle_text;

// Used both as the capability digest of each signer made here and as the default signed payload.
// The hex is lower case; the same digest in upper case selects no key.
const std::string kDigest = "sha256:" + std::string(64, 'a');

// The key id is derived from the issuer, for example "issuer-a-key-1", so signers of different
// issuers differ in both names. The key pair is new on each call, and so a signature must be
// checked against the bundle of the same signer.
Signer make_signer(const std::string& purpose, const std::string& algorithm, const std::string& issuer = "issuer-a") {
  return {purpose, issuer, issuer + "-key-1", kDigest, SigningKey::generate(algorithm)};
}

// A signed object: the signer's four names, a payload digest text and its signature.
Json signed_by(const Signer& signer, const std::string& payload = kDigest, bool der = false) {
  // The payload and the four names are in place before the object is handed over for signing. The
  // member "other" is there to show that further members do not disturb the check.
  Json object{{"signedPayloadDigest", payload}, {"other", 1}};
  signer.name_in(object);
  object["signature"] = signer.signature_of(object, der);
  return object;
}

// The error of this check is itself the message text, without an error code around it.
std::string check(const Json& value, const std::string& bundle, std::string_view purpose = kRuntimePurpose,
                  TrustBuild build = TrustBuild::development) {
  auto verified = verify_trusted_signature(value, purpose, bundle, build);
  return verified ? "ok" : verified.error();
}

// Takes the digits in pairs, so "af82" becomes the two bytes 0xaf and 0x82. An odd last digit is
// dropped, and a pair that does not start with a hex digit makes stoi throw.
std::string bytes_of_hex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

TEST(TrustBundle, UnreadableBundlesAndVersions) {
  // The object is signed properly, so each message in the table is due to the bundle. The last
  // bundle is readable, extra members included, and has no keys, so it gets as far as the key
  // selection.
  const Json object = signed_by(make_signer("runtime", "ed25519"));
  const struct {
    std::string bundle;
    std::string message;
  } cases[] = {
      {"not json", "native trust bundle invalid"},
      {R"({"version":1,"keys":[]} x)", "native trust bundle invalid"},
      {R"({"version":1,"version":1,"keys":[]})", "native trust bundle invalid"},
      {R"({"version":1})", "native trust bundle invalid"},
      {R"({"version":"1","keys":[]})", "native trust bundle invalid"},
      {R"({"version":1,"keys":{}})", "native trust bundle invalid"},
      {R"([1,[]])", "native trust bundle invalid"},
      {R"({"version":1,"keys":[[]]})", "native trust bundle invalid"},
      {R"({"version":1,"keys":[{"purpose":"runtime"}]})", "native trust bundle invalid"},
      {R"({"version":1,"keys":[{"purpose":1,"issuer":"a","signingKeyId":"b","issuerCapabilityDigest":"c",)"
       R"("signatureAlgorithm":"ed25519","publicJwk":null}]})",
       "native trust bundle invalid"},
      {R"({"version":1,"keys":[{"purpose":"runtime","purpose":"runtime","issuer":"a","signingKeyId":"b",)"
       R"("issuerCapabilityDigest":"c","signatureAlgorithm":"ed25519","publicJwk":null}]})",
       "native trust bundle invalid"},
      {R"({"version":2,"keys":[]})", "native trust bundle version invalid"},
      {R"({"version":1,"keys":[],"developmentOnly":true,"notes":"skipped"})", "signature key is not trusted"},
  };
  for (const auto& c : cases) EXPECT_EQ(check(object, c.bundle), c.message) << c.bundle;
  // The version is looked at before the signed object.
  EXPECT_EQ(check(Json::array(), R"({"version":0,"keys":[]})"), "native trust bundle version invalid");
}

TEST(TrustBundle, MissingSelectingMembersAndKeySelection) {
  const Signer runtime = make_signer("runtime", "ed25519");
  const std::string bundle = trust_bundle_text({runtime.trust_key()});
  Json good = signed_by(runtime);

  // Works on a copy, so the cases do not affect one another. The signature stays as it was made
  // for the complete object.
  const auto without = [&](const char* name) {
    Json copy = good;
    copy.erase(name);
    return copy;
  };
  const auto with = [&](const char* name, Json value) {
    Json copy = good;
    copy[name] = std::move(value);
    return copy;
  };
  // The rows follow the order of the check: the four selecting names, then the choice of the key,
  // then the signature and its base64url form, then the payload digest. An object with several
  // faults reports the earliest of them.
  const struct {
    Json value;
    std::string purpose;
    std::string message;
  } cases[] = {
      {Json::array(), "runtime", "signature field issuer missing"},
      {Json("text"), "runtime", "signature field issuer missing"},
      {Json(), "runtime", "signature field issuer missing"},
      {with("issuer", 7), "runtime", "signature field issuer missing"},
      {without("signingKeyId"), "runtime", "signature field signingKeyId missing"},
      {with("issuerCapabilityDigest", Json()), "runtime", "signature field issuerCapabilityDigest missing"},
      {without("signatureAlgorithm"), "runtime", "signature field signatureAlgorithm missing"},
      // Selection comes before the signature members are read.
      {Json{{"issuer", "nobody"}, {"signingKeyId", runtime.signing_key_id}, {"issuerCapabilityDigest", kDigest},
            {"signatureAlgorithm", "ed25519"}},
       "runtime", "signature key is not trusted"},
      {good, "controlled-approval", "signature key is not trusted"},
      {with("issuerCapabilityDigest", "sha256:" + std::string(64, 'A')), "runtime", "signature key is not trusted"},
      {with("issuer", " issuer-a"), "runtime", "signature key is not trusted"},
      {without("signature"), "runtime", "signature field signature missing"},
      {with("signature", good["signature"].get<std::string>() + "="), "runtime", "base64url value invalid"},
      {with("signature", "a"), "runtime", "base64url value invalid"},
      {with("signature", "ab cd"), "runtime", "base64url value invalid"},
      {without("signedPayloadDigest"), "runtime", "signature field signedPayloadDigest missing"},
      {good, "runtime", "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.value, bundle, c.purpose), c.message) << c.value.dump();

  // Padding is refused before a missing payload digest is noticed.
  Json padded = without("signedPayloadDigest");
  padded["signature"] = "AAAA==";
  EXPECT_EQ(check(padded, bundle), "base64url value invalid");
  // Two keys matching the same names are no single trusted key.
  EXPECT_EQ(check(good, trust_bundle_text({runtime.trust_key(), runtime.trust_key()})), "signature key is not trusted");
}

TEST(TrustBundle, SelectTrustKeyComparesAllFiveTexts) {
  // Issuers "a" and "b" give two keys that agree in purpose, capability digest and algorithm and
  // differ only in issuer and key id.
  const Signer a = make_signer("runtime", "ed25519", "a");
  auto bundle = read_trust_bundle(trust_bundle_text({a.trust_key(), make_signer("runtime", "ed25519", "b").trust_key()}),
                                  TrustBuild::development);
  ASSERT_TRUE(bundle);
  const auto& keys = bundle.value().keys;
  EXPECT_EQ(select_trust_key(keys, "runtime", "a", "a-key-1", kDigest, "ed25519").size(), 1u);
  // From here each call changes one text of the match above. The comparison is exact, so "Runtime"
  // does not find "runtime".
  EXPECT_TRUE(select_trust_key(keys, "runtime", "a", "a-key-1", kDigest, "ecdsa-p256-sha256").empty());
  EXPECT_TRUE(select_trust_key(keys, "Runtime", "a", "a-key-1", kDigest, "ed25519").empty());
  // Both names are in the bundle but belong to different keys. All five texts must match within
  // one key.
  EXPECT_TRUE(select_trust_key(keys, "runtime", "a", "b-key-1", kDigest, "ed25519").empty());
}

TEST(TrustBundle, UnsupportedAlgorithm) {
  Signer signer = make_signer("runtime", "ed25519");
  Json key = signer.trust_key();
  // The key and the object both name the unknown algorithm, so the selection succeeds and the
  // refusal is for the algorithm. Changing only one of them would end in "signature key is not
  // trusted".
  key["signatureAlgorithm"] = "rsa-pss";
  Json object = signed_by(signer);
  object["signatureAlgorithm"] = "rsa-pss";
  EXPECT_EQ(check(object, trust_bundle_text({key})), "signature algorithm unsupported");
}

TEST(TrustBundle, DevelopmentOnlyKeysAreDroppedInRelease) {
  const Signer signer = make_signer("runtime", "ed25519");
  Json key = signer.trust_key();
  key["developmentOnly"] = true;
  const Json object = signed_by(signer);
  // The same object and key are checked under both builds, so the build is the only difference
  // between the two answers.
  EXPECT_EQ(check(object, trust_bundle_text({key}), kRuntimePurpose, TrustBuild::development), "ok");
  EXPECT_EQ(check(object, trust_bundle_text({key}), kRuntimePurpose, TrustBuild::release),
            "signature key is not trusted");
  // A bundle marked as a whole drops every key in release.
  Json flagged = Json::parse(trust_bundle_text({signer.trust_key()}));
  flagged["developmentOnly"] = true;
  EXPECT_EQ(check(object, flagged.dump(), kRuntimePurpose, TrustBuild::release), "signature key is not trusted");
  // The counterpart without any flag: an ordinary key is trusted in release, so the refusals above
  // come from the flag and not from the build.
  EXPECT_EQ(check(object, trust_bundle_text({signer.trust_key()}), kRuntimePurpose, TrustBuild::release), "ok");
}

TEST(Ed25519Signatures, KeysSignaturesAndMessages) {
  const Signer signer = make_signer("runtime", "ed25519");
  const Json object = signed_by(signer);
  // Replaces only the key material and leaves the selecting names alone, so the key is still found
  // and the message is about the JWK.
  const auto with_jwk = [&](Json jwk) {
    Json key = signer.trust_key();
    key["publicJwk"] = std::move(jwk);
    return trust_bundle_text({key});
  };
  // An Ed25519 public key is y in 32 little-endian bytes, with the sign of x in the top bit of
  // byte 31. Hence 0x7f in that byte leaves the sign clear, and 0x80 sets the sign alone. This
  // value lies 18 above the prime 2^255 - 19.
  std::string y_too_big(32, '\xff');
  y_too_big[31] = '\x7f';  // 2^255 - 1, above the field prime
  std::string zero_x_negative(32, '\0');
  zero_x_negative[0] = 1;  // y = 1 has x = 0, which the sign bit cannot make negative
  zero_x_negative[31] = '\x80';
  std::string not_on_curve(32, '\0');
  not_on_curve[0] = 2;  // y = 2: (y^2-1)/(dy^2+1) is no square
  const struct {
    std::string bundle;
    std::string message;
  } cases[] = {
      {with_jwk(Json::array()), "Ed25519 JWK missing x"},
      {with_jwk(Json{{"kty", "OKP"}}), "Ed25519 JWK missing x"},
      {with_jwk(Json{{"x", 5}}), "Ed25519 JWK missing x"},
      {with_jwk(Json{{"x", "A=="}}), "base64url value invalid"},
      {with_jwk(Json{{"x", base64url_encode(std::string(31, 'a'))}}), "Ed25519 key length invalid"},
      {with_jwk(Json{{"x", base64url_encode(std::string(33, 'a'))}}), "Ed25519 key length invalid"},
      {with_jwk(Json{{"x", base64url_encode(y_too_big)}}), "Ed25519 key invalid"},
      {with_jwk(Json{{"x", base64url_encode(zero_x_negative)}}), "Ed25519 key invalid"},
      {with_jwk(Json{{"x", base64url_encode(not_on_curve)}}), "Ed25519 key invalid"},
      {with_jwk(signer.key.public_jwk()), "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(check(object, c.bundle), c.message) << c.bundle;

  const std::string bundle = trust_bundle_text({signer.trust_key()});
  const std::string signature = signer.key.sign(kDigest);
  // A signature has 64 bytes; 63 and 65 are refused as malformed. A signature of the right length
  // that does not fit gets the other message, "verification failed".
  for (const std::string& wrong_length : {signature.substr(0, 63), signature + "x"}) {
    Json copy = object;
    copy["signature"] = base64url_encode(wrong_length);
    EXPECT_EQ(check(copy, bundle), "Ed25519 signature invalid");
  }
  Json other_message = object;
  // Has the same length and form as the signed text and differs in the last character only.
  other_message["signedPayloadDigest"] = "sha256:" + std::string(63, 'a') + "b";
  EXPECT_EQ(check(other_message, bundle), "Ed25519 signature verification failed");
  Json other_key = object;
  other_key["signature"] = base64url_encode(SigningKey::generate("ed25519").sign(kDigest));
  EXPECT_EQ(check(other_key, bundle), "Ed25519 signature verification failed");
}

// Each vector is checked three ways: the secret must yield the public key, it must reproduce the
// signature, and the signature must pass the trust check. The middle one works because Ed25519
// signing is deterministic.
TEST(Ed25519Signatures, Rfc8032Vectors) {
  const struct {
    const char* secret;
    const char* public_key;
    const char* message;
    const char* signature;
  } vectors[] = {
      {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
       "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24"
       "655141438e7a100b"},
      {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
       "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aee"
       "b00d291612bb0c00"},
      {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
       "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28d"
       "c027beceea1ec40a"},
  };
  for (const auto& v : vectors) {
    const std::string public_key = bytes_of_hex(v.public_key);
    EXPECT_TRUE(is_ed25519_point(public_key));
    // The secret signs to the published signature: the vector is read as RFC 8032 prints it.
    const SigningKey key = SigningKey::ed25519_from_secret(bytes_of_hex(v.secret));
    EXPECT_EQ(key.public_jwk()["x"], base64url_encode(public_key));
    EXPECT_EQ(key.sign(bytes_of_hex(v.message)), bytes_of_hex(v.signature));

    // The JWK has only x, and that is enough; kty and crv are not asked for.
    Json trust_key{{"purpose", "runtime"},     {"issuer", "rfc"},
                   {"signingKeyId", "rfc-1"},  {"issuerCapabilityDigest", kDigest},
                   {"signatureAlgorithm", "ed25519"}, {"publicJwk", Json{{"x", base64url_encode(public_key)}}}};
    // The message goes into signedPayloadDigest as raw bytes, so the signature covers the member's
    // text exactly as it stands, and the member need not look like a digest. The bytes 0xaf 0x82
    // are not valid UTF-8, which a strict JSON dump refuses, so the failure label prints the
    // public key and not the object.
    Json object{{"issuer", "rfc"},
                {"signingKeyId", "rfc-1"},
                {"issuerCapabilityDigest", kDigest},
                {"signatureAlgorithm", "ed25519"},
                {"signedPayloadDigest", bytes_of_hex(v.message)},
                {"signature", base64url_encode(bytes_of_hex(v.signature))}};
    EXPECT_EQ(check(object, trust_bundle_text({trust_key})), "ok") << v.public_key;
  }
}

// A P-256 signature may come in raw form, r and s of 32 bytes each, or in DER; the same key
// accepts both.
TEST(P256Signatures, KeysAndSignatureForms) {
  const Signer signer = make_signer("document-egress-policy", "ecdsa-p256-sha256");
  const std::string bundle = trust_bundle_text({signer.trust_key()});
  const Json raw = signed_by(signer);
  const Json der = signed_by(signer, kDigest, true);
  EXPECT_EQ(check(raw, bundle, kDocumentEgressPolicyPurpose), "ok");
  EXPECT_EQ(check(der, bundle, kDocumentEgressPolicyPurpose), "ok");

  const Json jwk = signer.key.public_jwk();
  const std::string x = *base64url_decode(jwk["x"].get<std::string>());
  const std::string y = *base64url_decode(jwk["y"].get<std::string>());
  const auto with_jwk = [&](Json value) {
    Json key = signer.trust_key();
    key["publicJwk"] = std::move(value);
    return trust_bundle_text({key});
  };
  // Coordinates must be smaller than this prime. The value has the right 32 bytes, so it passes
  // the length check and is refused as a key.
  const std::string field_prime =
      bytes_of_hex("ffffffff00000001000000000000000000000000ffffffffffffffffffffffff");
  // Flips the lowest bit of y, which is big-endian here. For a given x only y and the prime minus
  // y lie on the curve, so the neighbouring value does not.
  std::string off_curve = y;
  off_curve[31] = static_cast<char>(off_curve[31] ^ 1);
  // x is read and decoded before y is looked for, as the first rows show. The length must be
  // exactly 32 bytes: x with a zero byte in front is the same number but has 33 bytes and is
  // refused.
  const struct {
    std::string bundle;
    std::string message;
  } cases[] = {
      {with_jwk(Json("text")), "P-256 JWK missing x"},
      {with_jwk(Json{{"y", jwk["y"]}}), "P-256 JWK missing x"},
      {with_jwk(Json{{"x", "bad="}, {"y", jwk["y"]}}), "base64url value invalid"},
      {with_jwk(Json{{"x", jwk["x"]}}), "P-256 JWK missing y"},
      {with_jwk(Json{{"x", jwk["x"]}, {"y", "a"}}), "base64url value invalid"},
      {with_jwk(Json{{"x", base64url_encode(std::string(1, '\0') + x)}, {"y", jwk["y"]}}), "P-256 key length invalid"},
      {with_jwk(Json{{"x", jwk["x"]}, {"y", base64url_encode(y.substr(1))}}), "P-256 key length invalid"},
      {with_jwk(Json{{"x", jwk["x"]}, {"y", base64url_encode(field_prime)}}), "P-256 key invalid"},
      {with_jwk(Json{{"x", jwk["x"]}, {"y", base64url_encode(off_curve)}}), "P-256 key invalid"},
      {with_jwk(Json{{"x", base64url_encode(std::string(32, '\0'))}, {"y", base64url_encode(std::string(32, '\0'))}}),
       "P-256 key invalid"},
  };
  for (const auto& c : cases) EXPECT_EQ(check(raw, c.bundle, kDocumentEgressPolicyPurpose), c.message) << c.bundle;

  // The bytes begin with the SEQUENCE tag at 0, its length at 1, the INTEGER tag at 2 and the
  // length of r at 3; r itself starts at 4. The edits below rely on these positions.
  const std::string der_bytes = *base64url_decode(der["signature"].get<std::string>());
  std::string long_length = der_bytes;  // the SEQUENCE length written in the long form
  // DER demands the shortest form of a length, and this one is below 128, so the extra 0x81 makes
  // it invalid although the length value is right.
  long_length.insert(1, 1, '\x81');
  std::string padded_integer = der_bytes;  // r with a needless leading zero byte
  padded_integer.insert(4, 1, '\0');
  // The inserted byte makes both the SEQUENCE and r one byte longer, so both lengths are raised.
  // The structure is then consistent, and only the needless zero is left to refuse.
  padded_integer[1] = static_cast<char>(padded_integer[1] + 1);
  padded_integer[3] = static_cast<char>(padded_integer[3] + 1);
  // A raw signature with r = 0 and s = 1. Both numbers must lie between 1 and the group order
  // minus 1, so r is just below the range.
  const std::string zero_r = std::string(32, '\0') + std::string(31, '\0') + "\x01";
  // The group order itself, used for both r and s, is the first value above the permitted range.
  const std::string order =
      bytes_of_hex("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");
  // All rows but the last are malformed or out of range and are refused before the arithmetic. The
  // last is a proper signature made by another key, so it fails only in the verification.
  const struct {
    std::string signature;
    std::string message;
  } signatures[] = {
      {long_length, "P-256 signature invalid"},
      {padded_integer, "P-256 signature invalid"},
      {der_bytes + std::string(1, '\0'), "P-256 signature invalid"},
      {std::string(10, '\x01'), "P-256 signature invalid"},
      {zero_r, "P-256 signature invalid"},
      {order + order, "P-256 signature invalid"},
      {SigningKey::generate("ecdsa-p256-sha256").sign(kDigest), "P-256 signature verification failed"},
  };
  for (const auto& s : signatures) {
    Json copy = raw;
    copy["signature"] = base64url_encode(s.signature);
    EXPECT_EQ(check(copy, bundle, kDocumentEgressPolicyPurpose), s.message);
  }
  Json other_message = raw;
  other_message["signedPayloadDigest"] = "sha256:" + std::string(64, 'b');
  EXPECT_EQ(check(other_message, bundle, kDocumentEgressPolicyPurpose), "P-256 signature verification failed");
}

// Goes through all three purposes with the bundle built into the test build, first under the
// build's own setting and then as a release build would see it.
TEST(TrustBundle, TheTestBuildTrustsTheFixtureKeys) {
  for (const char* purpose : {"runtime", "controlled-approval", "document-egress-policy"}) {
    const Signer signer = testing_support::fixture_signer(purpose);
    const Json object = signed_by(signer);
    EXPECT_TRUE(verify_trusted_signature(object, purpose)) << purpose;
    // Each fixture key is marked development-only, so a release build would trust none of them.
    EXPECT_EQ(check(object, trust::kTrustBundleText, purpose, TrustBuild::release), "signature key is not trusted");
  }
}

// Success answers null, and failure answers the message as a bare JSON string, not an object with
// a code.
TEST(EgressPolicyCommand, AnswersNullOrThePlainMessage) {
  const Signer signer = testing_support::fixture_signer("document-egress-policy");
  const Signer runtime = testing_support::fixture_signer("runtime");
  // A null value and a missing one are different failures: null reaches the signature check and
  // lacks an issuer, while a missing value is refused when the arguments are read.
  const struct {
    Json args;
    bool ok;
    Json answer;
  } cases[] = {
      {Json{{"value", signed_by(signer)}}, true, Json()},
      {Json{{"value", signed_by(runtime)}}, false, Json("signature key is not trusted")},
      {Json{{"value", Json()}}, false, Json("signature field issuer missing")},
      {Json::object(), false,
       Json("invalid args `value` for command `verify_document_egress_policy_signature`: command "
            "verify_document_egress_policy_signature missing required key value")},
  };
  for (const auto& c : cases) {
    const CommandArgs args(kVerifyDocumentEgressPolicySignature, c.args);
    const auto reply = verify_document_egress_policy_signature(args);
    EXPECT_EQ(reply.ok, c.ok) << c.args.dump();
    EXPECT_EQ(reply.value, c.answer) << c.args.dump();
  }
}

}  // namespace
}  // namespace tessaron::repositories
