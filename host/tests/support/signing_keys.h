// Test signing keys: Ed25519 and P-256 pairs made with OpenSSL (or read from the PEM files of the trust
// fixtures), their public JWKs, trust-bundle entries naming them, and signatures over the text of an
// object's "signedPayloadDigest".
#pragma once

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/base64.h"
#include "common/json.h"

namespace tessaron::testing_support {

class SigningKey {
 public:
  // "ed25519" or "ecdsa-p256-sha256".
  static SigningKey generate(const std::string& algorithm) {
    EVP_PKEY* key = algorithm == "ed25519" ? EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")
                                           : EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    if (key == nullptr) throw std::runtime_error("key generation failed");
    return SigningKey(key, algorithm);
  }
  static SigningKey from_pem(const std::string& path, const std::string& algorithm) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) throw std::runtime_error("cannot open " + path);
    EVP_PKEY* key = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    if (key == nullptr) throw std::runtime_error("cannot read " + path);
    return SigningKey(key, algorithm);
  }
  // An Ed25519 key from its 32-byte secret (RFC 8032's test keys).
  static SigningKey ed25519_from_secret(std::string_view secret) {
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                                 reinterpret_cast<const unsigned char*>(secret.data()), secret.size());
    if (key == nullptr) throw std::runtime_error("bad Ed25519 secret");
    return SigningKey(key, "ed25519");
  }

  const std::string& algorithm() const { return algorithm_; }

  // The public key as a JWK: {"kty","crv","x"} or {"kty","crv","x","y"}.
  Json public_jwk() const {
    if (algorithm_ == "ed25519") {
      unsigned char raw[32];
      std::size_t size = sizeof raw;
      EVP_PKEY_get_raw_public_key(key_.get(), raw, &size);
      return Json{{"kty", "OKP"}, {"crv", "Ed25519"}, {"x", base64url_encode(std::string_view(reinterpret_cast<const char*>(raw), size))}};
    }
    unsigned char point[65];
    std::size_t size = 0;
    EVP_PKEY_get_octet_string_param(key_.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &size);
    const std::string_view bytes(reinterpret_cast<const char*>(point), size);
    return Json{{"kty", "EC"},
                {"crv", "P-256"},
                {"x", base64url_encode(bytes.substr(1, 32))},
                {"y", base64url_encode(bytes.substr(33, 32))}};
  }

  // Ed25519: the 64 signature bytes. P-256: r and s of 32 bytes each, or the DER form.
  std::string sign(std::string_view message, bool der = false) const {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    const EVP_MD* digest = algorithm_ == "ed25519" ? nullptr : EVP_sha256();
    std::size_t size = 0;
    std::string out;
    if (EVP_DigestSignInit(context, nullptr, digest, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(context, nullptr, &size, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1) {
      EVP_MD_CTX_free(context);
      throw std::runtime_error("signing failed");
    }
    out.resize(size);
    EVP_DigestSign(context, reinterpret_cast<unsigned char*>(out.data()), &size,
                   reinterpret_cast<const unsigned char*>(message.data()), message.size());
    out.resize(size);
    EVP_MD_CTX_free(context);
    if (algorithm_ == "ed25519" || der) return out;
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(out.data());
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(out.size()));
    unsigned char raw[64];
    BN_bn2binpad(ECDSA_SIG_get0_r(sig), raw, 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig), raw + 32, 32);
    ECDSA_SIG_free(sig);
    return std::string(reinterpret_cast<const char*>(raw), 64);
  }

 private:
  struct Free {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  };
  SigningKey(EVP_PKEY* key, std::string algorithm) : key_(key, Free()), algorithm_(std::move(algorithm)) {}

  std::shared_ptr<EVP_PKEY> key_;
  std::string algorithm_;
};

// Who signs: the four selecting texts of a signed object and the key behind them.
struct Signer {
  std::string purpose;
  std::string issuer;
  std::string signing_key_id;
  std::string issuer_capability_digest;
  SigningKey key;

  Json trust_key() const {
    return Json{{"purpose", purpose},
                {"issuer", issuer},
                {"signingKeyId", signing_key_id},
                {"issuerCapabilityDigest", issuer_capability_digest},
                {"signatureAlgorithm", key.algorithm()},
                {"publicJwk", key.public_jwk()}};
  }
  // Writes the four selecting members into the object.
  void name_in(Json& object) const {
    object["issuer"] = issuer;
    object["signingKeyId"] = signing_key_id;
    object["issuerCapabilityDigest"] = issuer_capability_digest;
    object["signatureAlgorithm"] = key.algorithm();
  }
  // The base64url signature over the UTF-8 text of the object's "signedPayloadDigest".
  std::string signature_of(const Json& object, bool der = false) const {
    return base64url_encode(key.sign(object.at("signedPayloadDigest").get<std::string>(), der));
  }
};

inline std::string trust_bundle_text(const std::vector<Json>& keys) {
  Json bundle{{"version", 1}, {"keys", Json::array()}};
  for (const Json& key : keys) bundle["keys"].push_back(key);
  return bundle.dump();
}

// The signer of the test build's trust bundle for the purpose, its private half read from beside it.
inline Signer fixture_signer(const std::string& purpose) {
  const std::string folder = std::string(TESSARON_TEST_FIXTURES) + "/trust/";
  std::ifstream file(folder + "bundle.json");
  const Json bundle = Json::parse(file);
  for (const Json& key : bundle.at("keys")) {
    if (key.at("purpose") != purpose) continue;
    const std::string algorithm = key.at("signatureAlgorithm").get<std::string>();
    return {purpose, key.at("issuer").get<std::string>(), key.at("signingKeyId").get<std::string>(),
            key.at("issuerCapabilityDigest").get<std::string>(),
            SigningKey::from_pem(folder + purpose + ".key", algorithm)};
  }
  throw std::runtime_error("no fixture key for " + purpose);
}

}  // namespace tessaron::testing_support
