// The two primitives of recovery-key files: Argon2id (RFC 9106, version 0x13) and AES-256-GCM with a
// 12-byte nonce, empty associated data and the 16-byte tag appended to the ciphertext.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tessaron {

struct Argon2idParameters {
  std::uint32_t memory_kib = 0;
  std::uint32_t iterations = 0;
  std::uint32_t parallelism = 0;  // lanes; they are filled one after another on the calling thread
};

// `secret` and `associated_data` may be empty (recovery files use neither). The failure is libargon2's
// own description.
Result<std::string, std::string> argon2id_derive(std::string_view password, std::string_view salt,
                                                 const Argon2idParameters& parameters, std::size_t tag_length,
                                                 std::string_view secret = {}, std::string_view associated_data = {});

inline constexpr std::size_t kAesGcmKeyBytes = 32;
inline constexpr std::size_t kAesGcmNonceBytes = 12;
inline constexpr std::size_t kAesGcmTagBytes = 16;

// Ciphertext followed by the tag; fails only when the cipher cannot be set up or run.
Result<std::string, Unit> aes256gcm_seal(std::string_view key, std::string_view nonce, std::string_view plaintext);

enum class GcmOpenFailure {
  setup,           // the cipher could not be set up with this key
  authentication,  // wrong key, changed nonce, ciphertext or tag, or too short for a tag
};

Result<std::string, GcmOpenFailure> aes256gcm_open(std::string_view key, std::string_view nonce,
                                                   std::string_view sealed);

}  // namespace tessaron
