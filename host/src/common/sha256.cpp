/*
 * Computes SHA-256 through OpenSSL's EVP interface, in one call or over a stream fed in pieces.
 * Both ways share one algorithm handle, and the hex functions only format the digest they get. A
 * stream owns its context through State and can take a new message after finish. A moved-from
 * stream has no state, so it must be assigned a new one before it takes data or is finished.
 */
#include "common/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "common/hex.h"

namespace tessaron {

namespace {

// The algorithm fetched once: a digest by name looks it up in the library's tables on every call.
const EVP_MD* sha256_algorithm() {
  // The handle is kept for the life of the process. If the fetch gives null, that result is kept
  // too, and each call falls back to EVP_sha256().
  static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return algorithm != nullptr ? algorithm : EVP_sha256();
}

}  // namespace

struct Sha256Stream::State {
  EVP_MD_CTX* ctx = nullptr;
  ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) {
  state_->ctx = EVP_MD_CTX_new();
  // State already owns the context here, so the throw frees it.
  if (state_->ctx == nullptr || EVP_DigestInit_ex(state_->ctx, sha256_algorithm(), nullptr) != 1) {
    throw std::bad_alloc();
  }
}

// Defaulted here because deleting State needs its complete type, which the header only declares.
Sha256Stream::~Sha256Stream() = default;
Sha256Stream::Sha256Stream(Sha256Stream&&) noexcept = default;
Sha256Stream& Sha256Stream::operator=(Sha256Stream&&) noexcept = default;

void Sha256Stream::update(const void* data, std::size_t size) {
  if (size > 0) EVP_DigestUpdate(state_->ctx, data, size);
}

void Sha256Stream::update(std::string_view bytes) { update(bytes.data(), bytes.size()); }

Sha256Digest Sha256Stream::finish() {
  Sha256Digest digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(state_->ctx, digest.data(), &length);
  // Starts a fresh hash, so the next update does not continue the finished message.
  EVP_DigestInit_ex(state_->ctx, sha256_algorithm(), nullptr);
  return digest;
}

Sha256Digest sha256(const void* data, std::size_t size) {
  Sha256Digest digest{};
  unsigned int length = 0;
  EVP_Digest(data, size, digest.data(), &length, sha256_algorithm(), nullptr);
  return digest;
}

Sha256Digest sha256(std::string_view bytes) { return sha256(bytes.data(), bytes.size()); }

std::string sha256_hex(const void* data, std::size_t size) {
  const Sha256Digest d = sha256(data, size);
  return hex_lower(d.data(), d.size());
}

std::string sha256_hex(std::string_view bytes) { return sha256_hex(bytes.data(), bytes.size()); }

std::string sha256_hex_string(const std::string& text) { return sha256_hex(text.data(), text.size()); }

std::string sha256_finalize_hex(Sha256Stream& stream) {
  const Sha256Digest d = stream.finish();
  return hex_lower(d.data(), d.size());
}

}  // namespace tessaron
