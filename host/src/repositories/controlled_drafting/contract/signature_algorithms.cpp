/*
 * Verifies Ed25519 signatures and ECDSA P-256 signatures with SHA-256 through OpenSSL, against a
 * public key given as a JWK. Both verifiers take the same path: decode the base64url coordinates,
 * check their length and that they name a point on the curve, build an EVP key, and pass it to
 * digest_verify. A malformed key is refused before the signature is looked at, and each kind of
 * refusal has its own text. Nothing is kept between calls.
 */
#include "repositories/controlled_drafting/contract/signature_algorithms.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include <memory>
#include <optional>

#include "repositories/controlled_drafting/contract/trust.h"

namespace tessaron::repositories {

namespace {

// The free function is a template argument, so the deleter holds no state and every early return
// releases its objects. OPENSSL_free is a macro and cannot be used this way, which is why the DER
// buffers below are freed by hand.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using BigNum = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
using BnContext = std::unique_ptr<BN_CTX, Deleter<BN_CTX, BN_CTX_free>>;
using EcGroup = std::unique_ptr<EC_GROUP, Deleter<EC_GROUP, EC_GROUP_free>>;
using EcPoint = std::unique_ptr<EC_POINT, Deleter<EC_POINT, EC_POINT_free>>;
using EcdsaSig = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG, ECDSA_SIG_free>>;
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using PKeyContext = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using ParamBuilder = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>>;

const auto* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// The decoded text member of a JWK object, or nothing when the JWK is no object or lacks a text member.
std::optional<std::string_view> jwk_text(const Json& jwk, const char* name) {
  if (!jwk.is_object()) return std::nullopt;
  const auto found = jwk.find(name);
  if (found == jwk.end() || !found->is_string()) return std::nullopt;
  return std::string_view(found->get_ref<const std::string&>());
}

// Pass a null digest for Ed25519, which hashes internally and works in one call, and SHA-256 for
// P-256. OpenSSL can return 0 or a negative number on failure, so only a comparison with 1 counts
// as success.
bool digest_verify(EVP_PKEY* key, const EVP_MD* digest, std::string_view signature, std::string_view message) {
  DigestContext context(EVP_MD_CTX_new());
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, digest, nullptr, key) != 1) return false;
  return EVP_DigestVerify(context.get(), bytes_of(signature), signature.size(), bytes_of(message), message.size()) ==
         1;
}

// The DER form of a P-256 signature: 64 bytes of r and s each in 1..n-1, else a DER ECDSA-Sig-Value that
// re-encodes to the same bytes and whose integers have at most 32 significant bytes.
std::optional<std::string> p256_signature_der(const EC_GROUP* group, std::string_view signature) {
  const BIGNUM* order = EC_GROUP_get0_order(group);
  // The raw reading comes first. A 64-byte input with a half outside 1..n-1 is not refused at once
  // but falls through to the DER reading, since DER can also be 64 bytes long: two 29-byte
  // integers give 2 + 31 + 31.
  if (signature.size() == 64) {
    BigNum r(BN_bin2bn(bytes_of(signature), 32, nullptr));
    BigNum s(BN_bin2bn(bytes_of(signature) + 32, 32, nullptr));
    const auto in_range = [order](const BIGNUM* v) { return !BN_is_zero(v) && BN_cmp(v, order) < 0; };
    if (r && s && in_range(r.get()) && in_range(s.get())) {
      EcdsaSig sig(ECDSA_SIG_new());
      if (sig && ECDSA_SIG_set0(sig.get(), r.get(), s.get()) == 1) {
        // A successful ECDSA_SIG_set0 takes ownership of both numbers. Releasing them earlier
        // would leak on failure; not releasing them would free them twice.
        r.release();
        s.release();
        unsigned char* der = nullptr;
        const int length = i2d_ECDSA_SIG(sig.get(), &der);
        if (length > 0) {
          std::string out(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
          OPENSSL_free(der);
          return out;
        }
      }
    }
  }
  const unsigned char* cursor = bytes_of(signature);
  EcdsaSig sig(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(signature.size())));
  // The cursor must stop exactly at the end, which refuses bytes trailing a valid signature.
  if (!sig || cursor != bytes_of(signature) + signature.size()) return std::nullopt;
  if (BN_num_bytes(ECDSA_SIG_get0_r(sig.get())) > 32 || BN_num_bytes(ECDSA_SIG_get0_s(sig.get())) > 32) {
    return std::nullopt;
  }
  unsigned char* der = nullptr;
  const int length = i2d_ECDSA_SIG(sig.get(), &der);
  if (length <= 0) return std::nullopt;
  std::string out(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
  OPENSSL_free(der);
  if (out != signature) return std::nullopt;  // BER leniencies (long lengths, padded integers) are refused
  return out;
}

// Expects the 65-byte uncompressed point. The builder refers to the point's bytes without copying
// them until OSSL_PARAM_BLD_to_param runs, so they must stay alive until then. Returns null on any
// failure.
PKey p256_public_key(std::string_view point) {
  ParamBuilder builder(OSSL_PARAM_BLD_new());
  if (!builder ||
      OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, SN_X9_62_prime256v1, 0) != 1 ||
      OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()) != 1) {
    return nullptr;
  }
  Params params(OSSL_PARAM_BLD_to_param(builder.get()));
  PKeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* key = nullptr;
  if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
      EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
    return nullptr;
  }
  return PKey(key);
}

}  // namespace

// Decides whether the 32 bytes decode to a curve point, without computing x: it derives x^2 from y
// and tests whether a root exists. An OpenSSL failure also gives false, so the key is then
// refused.
bool is_ed25519_point(std::string_view encoded) {
  if (encoded.size() != 32) return false;
  // y is the little-endian number of the bytes with the top bit cleared; that bit is the sign of x.
  unsigned char little[32];
  for (std::size_t i = 0; i < 32; ++i) little[i] = static_cast<unsigned char>(encoded[i]);
  // The sign must be read before the bit is cleared. A last byte of 0x81 gives a set sign and
  // leaves 0x01 for y.
  const bool x_sign = (little[31] & 0x80) != 0;
  little[31] &= 0x7f;

  BnContext context(BN_CTX_new());
  BigNum p(BN_new()), y(BN_lebin2bn(little, 32, nullptr)), d(BN_new()), t(BN_new()), u(BN_new()), v(BN_new()),
      x2(BN_new()), exponent(BN_new()), legendre(BN_new());
  if (!context || !p || !y || !d || !t || !u || !v || !x2 || !exponent || !legendre) return false;
  // p = 2^255 - 19; d = -121665 / 121666 mod p.
  if (BN_set_bit(p.get(), 255) != 1 || BN_sub_word(p.get(), 19) != 1) return false;
  // Refuses a second encoding of the same y: the bytes ee, thirty times ff, 7f stand for p + 1,
  // which would otherwise count as y = 1.
  if (BN_cmp(y.get(), p.get()) >= 0) return false;
  // BN_mod leaves a value in 0..p-1, so p minus that value is the negated quotient and stays
  // positive.
  if (BN_set_word(t.get(), 121666) != 1 || !BN_mod_inverse(d.get(), t.get(), p.get(), context.get()) ||
      BN_mul_word(d.get(), 121665) != 1 || BN_mod(d.get(), d.get(), p.get(), context.get()) != 1 ||
      BN_sub(d.get(), p.get(), d.get()) != 1) {
    return false;
  }
  // x^2 = (y^2 - 1) / (d y^2 + 1); v is never 0 since -1/d is no square.
  if (BN_mod_sqr(t.get(), y.get(), p.get(), context.get()) != 1 ||
      BN_mod_sub(u.get(), t.get(), BN_value_one(), p.get(), context.get()) != 1 ||
      BN_mod_mul(v.get(), d.get(), t.get(), p.get(), context.get()) != 1 ||
      BN_mod_add(v.get(), v.get(), BN_value_one(), p.get(), context.get()) != 1 ||
      !BN_mod_inverse(v.get(), v.get(), p.get(), context.get()) ||
      BN_mod_mul(x2.get(), u.get(), v.get(), p.get(), context.get()) != 1) {
    return false;
  }
  // For y = 1 the numerator is 0 and so is x. The bytes 01 followed by zeros pass, but the same
  // bytes ending in 80 ask for a negative zero and are refused.
  if (BN_is_zero(x2.get())) return !x_sign;  // x = 0 has no negative form
  // A square root exists when x^2 is a quadratic residue: (x^2)^((p-1)/2) = 1.
  if (BN_copy(exponent.get(), p.get()) == nullptr || BN_sub_word(exponent.get(), 1) != 1 ||
      BN_rshift1(exponent.get(), exponent.get()) != 1 ||
      BN_mod_exp(legendre.get(), x2.get(), exponent.get(), p.get(), context.get()) != 1) {
    return false;
  }
  return BN_is_one(legendre.get());
}

Status<std::string> verify_ed25519(const Json& public_jwk, std::string_view signature, std::string_view message) {
  const auto x_text = jwk_text(public_jwk, "x");
  if (!x_text) return fail(std::string("Ed25519 JWK missing x"));
  auto x = decode_base64url(*x_text);
  if (!x) return fail(std::move(x).error());
  if (x.value().size() != 32) return fail(std::string("Ed25519 key length invalid"));
  // Tested here so that a key off the curve is reported as an invalid key and not as a failed
  // signature.
  if (!is_ed25519_point(x.value())) return fail(std::string("Ed25519 key invalid"));
  if (signature.size() != 64) return fail(std::string("Ed25519 signature invalid"));
  PKey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes_of(x.value()), 32));
  if (!key) return fail(std::string("Ed25519 key invalid"));
  if (!digest_verify(key.get(), nullptr, signature, message)) {
    return fail(std::string("Ed25519 signature verification failed"));
  }
  return ok_unit();
}

Status<std::string> verify_p256_sha256(const Json& public_jwk, std::string_view signature,
                                       std::string_view message) {
  const auto x_text = jwk_text(public_jwk, "x");
  if (!x_text) return fail(std::string("P-256 JWK missing x"));
  auto x = decode_base64url(*x_text);
  if (!x) return fail(std::move(x).error());
  const auto y_text = jwk_text(public_jwk, "y");
  if (!y_text) return fail(std::string("P-256 JWK missing y"));
  auto y = decode_base64url(*y_text);
  if (!y) return fail(std::move(y).error());
  // Each coordinate must have its full 32 bytes; one sent with leading zero bytes stripped is
  // refused, not padded.
  if (x.value().size() != 32 || y.value().size() != 32) return fail(std::string("P-256 key length invalid"));

  // The byte 04 marks an uncompressed point, followed by x and then y: 1 + 32 + 32 = 65 bytes.
  const std::string point = '\x04' + x.value() + y.value();
  EcGroup group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
  EcPoint decoded(group ? EC_POINT_new(group.get()) : nullptr);
  // SEC 1 section 2.3.4: coordinates below the field prime and the point on the curve.
  if (!decoded || EC_POINT_oct2point(group.get(), decoded.get(), bytes_of(point), point.size(), nullptr) != 1) {
    return fail(std::string("P-256 key invalid"));
  }
  PKey key = p256_public_key(point);
  if (!key) return fail(std::string("P-256 key invalid"));

  // OpenSSL takes ECDSA signatures in DER, so the raw form is converted first and both accepted
  // forms end in the same call.
  const auto der = p256_signature_der(group.get(), signature);
  if (!der) return fail(std::string("P-256 signature invalid"));
  if (!digest_verify(key.get(), EVP_sha256(), *der, message)) {
    return fail(std::string("P-256 signature verification failed"));
  }
  return ok_unit();
}

}  // namespace tessaron::repositories
