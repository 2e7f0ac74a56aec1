// Recovery-key files (".tessaron-recovery"): one workspace key sealed with a pass phrase the user
// chooses. Argon2id turns the pass phrase into an AES-256-GCM key; the sealed payload is
// "tessaron-workspace-key-v1:" followed by the key's 64 hexadecimal digits. A file is JSON of at most
// 65,536 bytes:
//   {
//     "type": "tessaron-workspace-recovery-key",
//     "version": 1,
//     "createdAt": "2025-03-14T09:15:03.512+00:00",
//     "kdf": {"name": "argon2id", "memoryKib": 65536, "iterations": 3, "parallelism": 1, "salt": <16 bytes>},
//     "cipher": {"name": "aes-256-gcm", "nonce": <12 bytes>, "ciphertext": <payload and tag>}
//   }
// (written in the pretty form with two spaces of indent, byte strings as padded standard base64). The
// operations write no file and keep no state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tessaron {

inline constexpr std::uintmax_t kRecoveryFileMaxBytes = 65536;

struct RecoveryKdf {
  std::string name;
  std::uint32_t memory_kib = 0;
  std::uint32_t iterations = 0;
  std::uint32_t parallelism = 0;
  std::string salt;  // base64
};

struct RecoveryCipher {
  std::string name;
  std::string nonce;       // base64
  std::string ciphertext;  // base64 of the encrypted payload and its tag
};

struct RecoveryEnvelope {
  std::string type;
  std::uint32_t version = 0;
  std::string created_at;
  RecoveryKdf kdf;
  RecoveryCipher cipher;
};

struct SealedRecoveryEnvelope {
  RecoveryEnvelope envelope;
  std::string text;  // the file's bytes
};

// Reads and parses a file; checks nothing of the values.
Result<RecoveryEnvelope, std::string> read_recovery_envelope(const std::string& path);
// The parse alone ("Recovery-key file is invalid: " + the reader's description on failure).
Result<RecoveryEnvelope, std::string> parse_recovery_envelope(std::string_view text);
// The written form of an envelope.
std::string recovery_envelope_text(const RecoveryEnvelope& envelope);

// The workspace key text sealed in the envelope, unchanged.
Result<std::string, std::string> decrypt_recovery_envelope(const RecoveryEnvelope& envelope,
                                                           const std::string& passphrase);
// 32 key bytes. The pass phrase needs at least 12 characters (Unicode scalar values) and the parameters
// must lie within 16,384-131,072 KiB, 2-6 passes and 1-4 lanes.
Result<std::string, std::string> derive_recovery_key(const std::string& passphrase, std::string_view salt,
                                                     std::uint32_t memory_kib, std::uint32_t iterations,
                                                     std::uint32_t parallelism);
// Seals the key with 65,536 KiB, 3 passes and 1 lane, a fresh salt and nonce.
Result<SealedRecoveryEnvelope, std::string> seal_recovery_envelope(const std::string& key_text,
                                                                   const std::string& passphrase);

}  // namespace tessaron
