/*
 * Wraps libargon2 and OpenSSL's EVP interface behind functions that take and return whole byte
 * strings. Sealing and opening each make a context of their own and pass it through one shared
 * setup, so no state carries over between calls. Sealing puts the tag after the ciphertext, and
 * opening splits the input at the same place. A derivation or opening that fails wipes its output
 * buffer before reporting.
 */
#include "secure_storage/encryption.h"

#include <argon2.h>
#include <openssl/evp.h>

#include <memory>

#include "secure_storage/secret_wipe.h"

namespace tessaron {

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The deleter travels with the pointer, so every return path frees the context. A failed
// allocation gives null, which callers test before set_up.
CipherContext new_context() { return CipherContext(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free); }

unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }
const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

bool set_up(EVP_CIPHER_CTX* context, std::string_view key, std::string_view nonce, bool encrypt) {
  // OpenSSL receives bare pointers and would read 32 key bytes and 12 nonce bytes whatever the
  // views hold, so the lengths are checked first.
  if (key.size() != kAesGcmKeyBytes || nonce.size() != kAesGcmNonceBytes) return false;
  // The cipher is chosen without a key first, because the nonce length has to be set on a chosen
  // cipher before the nonce itself is loaded.
  return EVP_CipherInit_ex(context, EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) == 1 &&
         EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) == 1 &&
         EVP_CipherInit_ex(context, nullptr, nullptr, bytes(key), bytes(nonce), encrypt ? 1 : 0) == 1;
}

}  // namespace

Result<std::string, std::string> argon2id_derive(std::string_view password, std::string_view salt,
                                                 const Argon2idParameters& parameters, std::size_t tag_length,
                                                 std::string_view secret, std::string_view associated_data) {
  std::string tag(tag_length, '\0');
  // libargon2 takes non-const pointers but only reads the inputs (no ARGON2_FLAG_CLEAR_* flags).
  argon2_context context{};
  context.out = bytes(tag);
  context.outlen = static_cast<std::uint32_t>(tag.size());
  context.pwd = const_cast<unsigned char*>(bytes(password));
  context.pwdlen = static_cast<std::uint32_t>(password.size());
  context.salt = const_cast<unsigned char*>(bytes(salt));
  context.saltlen = static_cast<std::uint32_t>(salt.size());
  // Null with length 0 is how libargon2 is told that an optional input is absent.
  context.secret = secret.empty() ? nullptr : const_cast<unsigned char*>(bytes(secret));
  context.secretlen = static_cast<std::uint32_t>(secret.size());
  context.ad = associated_data.empty() ? nullptr : const_cast<unsigned char*>(bytes(associated_data));
  context.adlen = static_cast<std::uint32_t>(associated_data.size());
  context.t_cost = parameters.iterations;
  context.m_cost = parameters.memory_kib;
  context.lanes = parameters.parallelism;
  // Lanes are part of the hash but threads are not: four lanes give the same tag on one thread as
  // on four.
  context.threads = 1;
  context.version = ARGON2_VERSION_13;
  context.flags = ARGON2_DEFAULT_FLAGS;
  const int status = argon2_ctx(&context, Argon2_id);
  if (status != ARGON2_OK) {
    wipe_secret(tag);
    return fail(std::string(argon2_error_message(status)));
  }
  return tag;
}

Result<std::string, Unit> aes256gcm_seal(std::string_view key, std::string_view nonce, std::string_view plaintext) {
  const CipherContext context = new_context();
  if (!context || !set_up(context.get(), key, nonce, true)) return fail(Unit{});
  // GCM ciphertext is as long as its plaintext: 100 bytes in give 116 out, with the tag at offset
  // 100.
  std::string sealed(plaintext.size() + kAesGcmTagBytes, '\0');
  int written = 0;
  int tail = 0;
  if (EVP_EncryptUpdate(context.get(), bytes(sealed), &written, bytes(plaintext),
                        static_cast<int>(plaintext.size())) != 1 ||
      EVP_EncryptFinal_ex(context.get(), bytes(sealed) + written, &tail) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kAesGcmTagBytes),
                          bytes(sealed) + plaintext.size()) != 1) {
    return fail(Unit{});
  }
  return sealed;
}

Result<std::string, GcmOpenFailure> aes256gcm_open(std::string_view key, std::string_view nonce,
                                                   std::string_view sealed) {
  const CipherContext context = new_context();
  if (!context || !set_up(context.get(), key, nonce, false)) return fail(GcmOpenFailure::setup);
  if (sealed.size() < kAesGcmTagBytes) return fail(GcmOpenFailure::authentication);
  // For 116 sealed bytes the body is the first 100. Exactly 16 bytes leave an empty body, which
  // can still authenticate.
  const std::string_view body = sealed.substr(0, sealed.size() - kAesGcmTagBytes);
  std::string tag(sealed.substr(body.size()));
  std::string plaintext(body.size(), '\0');
  int written = 0;
  int tail = 0;
  // The update step already writes plaintext; only the final step compares the tag, which must be
  // set before it.
  const bool opened =
      EVP_DecryptUpdate(context.get(), bytes(plaintext), &written, bytes(body), static_cast<int>(body.size())) == 1 &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag.size()), tag.data()) == 1 &&
      EVP_DecryptFinal_ex(context.get(), bytes(plaintext) + written, &tail) == 1;
  if (!opened) {
    // These bytes were decrypted but not authenticated, so they must not reach the caller.
    wipe_secret(plaintext);
    return fail(GcmOpenFailure::authentication);
  }
  return plaintext;
}

}  // namespace tessaron
