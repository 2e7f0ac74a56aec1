/*
 * Seals a workspace key under a pass phrase into a JSON envelope and opens such envelopes again.
 * Reading turns file bytes into the envelope structs through strict JSON; decryption then checks
 * format, version and sizes before it derives a key, and checks the decrypted payload before it
 * returns the key text. Sealing uses the same derivation with fixed costs and renders the envelope
 * to text. Derived keys and the tagged payload are wiped once used.
 */
#include "secure_storage/recovery.h"

#include <chrono>

#include "common/base64.h"
#include "common/json.h"
#include "common/rfc3339.h"
#include "common/utf8.h"
#include "secure_storage/encryption.h"
#include "secure_storage/key_vault.h"
#include "common/os_random.h"
#include "common/plain_file.h"
#include "secure_storage/secret_wipe.h"
#include "common/strict_json.h"

namespace tessaron {

namespace {

constexpr const char* kEnvelopeType = "tessaron-workspace-recovery-key";
constexpr const char* kKdfName = "argon2id";
constexpr const char* kCipherName = "aes-256-gcm";
// Stands inside the encrypted payload, so decryption can tell a workspace key from other sealed
// text. With 64 digits after it the payload is 26 + 64 = 90 bytes, far below the ciphertext limit.
constexpr std::string_view kPayloadTag = "tessaron-workspace-key-v1:";
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kMaxCiphertextBytes = 4096;
constexpr std::size_t kMinPassphraseCharacters = 12;
// These costs must stay within the limits of derive_recovery_key, or sealing itself fails. Each
// file records its own, so changing them within those limits leaves older files readable.
constexpr std::uint32_t kSealMemoryKib = 65536;
constexpr std::uint32_t kSealIterations = 3;
constexpr std::uint32_t kSealParallelism = 1;

constexpr const char* kInvalidOrTooLarge = "Recovery-key file is invalid or too large";

// Unicode scalar values of UTF-8 text: every byte that does not continue a sequence starts one.
std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    // Continuation bytes look like 10xxxxxx. For "é" (C3 A9), C3 & C0 is C0 and counts, while A9 &
    // C0 is 80 and does not, so two bytes give one character.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

// Evaluates the expression once and either assigns its value or returns its error from the
// enclosing function, so it fits only functions whose result can carry that error. The do-while
// makes it one statement.
#define TRY_ASSIGN(target, expression)                 \
  do {                                                 \
    auto tried = (expression);                         \
    if (!tried) return fail(std::move(tried).error()); \
    target = std::move(tried).value();                 \
  } while (false)

Result<RecoveryKdf, std::string> parse_kdf(const Json& value) {
  // The indexes below follow the order of the names passed to record_members; a name inserted in
  // the middle shifts the ones after it. The pointers refer into the JSON value, which must stay
  // alive while they are read.
  std::vector<const Json*> m;
  TRY_ASSIGN(m, record_members(value, "struct RecoveryKdf",
                               {"name", "memoryKib", "iterations", "parallelism", "salt"}, UnknownMembers::skip));
  RecoveryKdf kdf;
  TRY_ASSIGN(kdf.name, json_string(*m[0]));
  TRY_ASSIGN(kdf.memory_kib, json_u32(*m[1]));
  TRY_ASSIGN(kdf.iterations, json_u32(*m[2]));
  TRY_ASSIGN(kdf.parallelism, json_u32(*m[3]));
  TRY_ASSIGN(kdf.salt, json_string(*m[4]));
  return kdf;
}

Result<RecoveryCipher, std::string> parse_cipher(const Json& value) {
  std::vector<const Json*> m;
  TRY_ASSIGN(m, record_members(value, "struct RecoveryCipher", {"name", "nonce", "ciphertext"},
                               UnknownMembers::skip));
  RecoveryCipher cipher;
  TRY_ASSIGN(cipher.name, json_string(*m[0]));
  TRY_ASSIGN(cipher.nonce, json_string(*m[1]));
  TRY_ASSIGN(cipher.ciphertext, json_string(*m[2]));
  return cipher;
}

Result<RecoveryEnvelope, std::string> parse_envelope(std::string_view text) {
  // Declared at function level because the member pointers, and the nested kdf and cipher objects
  // parsed through them, refer into it until the last field is read.
  Json parsed;
  TRY_ASSIGN(parsed, read_strict_json(text));
  std::vector<const Json*> m;
  TRY_ASSIGN(m, record_members(parsed, "struct RecoveryEnvelope", {"type", "version", "createdAt", "kdf", "cipher"},
                               UnknownMembers::skip));
  RecoveryEnvelope envelope;
  TRY_ASSIGN(envelope.type, json_string(*m[0]));
  TRY_ASSIGN(envelope.version, json_u32(*m[1]));
  TRY_ASSIGN(envelope.created_at, json_string(*m[2]));
  TRY_ASSIGN(envelope.kdf, parse_kdf(*m[3]));
  TRY_ASSIGN(envelope.cipher, parse_cipher(*m[4]));
  return envelope;
}

#undef TRY_ASSIGN

}  // namespace

Result<RecoveryEnvelope, std::string> parse_recovery_envelope(std::string_view text) {
  auto envelope = parse_envelope(text);
  if (!envelope) return fail("Recovery-key file is invalid: " + envelope.error());
  return envelope;
}

Result<RecoveryEnvelope, std::string> read_recovery_envelope(const std::string& path) {
  auto bytes = read_plain_file(path, kRecoveryFileMaxBytes);
  if (!bytes) return fail(plain_file_failure_text(bytes.error(), "recovery-key file", kInvalidOrTooLarge));
  return parse_recovery_envelope(bytes.value());
}

// The names written here must match those the parse functions ask for; a rename on one side alone
// makes new files unreadable.
std::string recovery_envelope_text(const RecoveryEnvelope& envelope) {
  Json kdf = Json::object();
  kdf["name"] = envelope.kdf.name;
  kdf["memoryKib"] = envelope.kdf.memory_kib;
  kdf["iterations"] = envelope.kdf.iterations;
  kdf["parallelism"] = envelope.kdf.parallelism;
  kdf["salt"] = envelope.kdf.salt;
  Json cipher = Json::object();
  cipher["name"] = envelope.cipher.name;
  cipher["nonce"] = envelope.cipher.nonce;
  cipher["ciphertext"] = envelope.cipher.ciphertext;
  Json root = Json::object();
  root["type"] = envelope.type;
  root["version"] = envelope.version;
  root["createdAt"] = envelope.created_at;
  root["kdf"] = std::move(kdf);
  root["cipher"] = std::move(cipher);
  return root.dump(2);
}

Result<std::string, std::string> derive_recovery_key(const std::string& passphrase, std::string_view salt,
                                                     std::uint32_t memory_kib, std::uint32_t iterations,
                                                     std::uint32_t parallelism) {
  // This applies to opening as well as sealing, so a short pass phrase fails here before any
  // costly work. Twelve "é" pass, being 12 characters in 24 bytes.
  if (scalar_count(passphrase) < kMinPassphraseCharacters) {
    return fail(std::string("Recovery passphrase must contain at least 12 characters"));
  }
  // The costs can come from a file, so both ends are bounded: the lower limits refuse a weak
  // derivation, the upper ones cap the memory (131,072 KiB is 128 MiB) and time that a file can
  // demand.
  if (memory_kib < 16384 || memory_kib > 131072 || iterations < 2 || iterations > 6 || parallelism < 1 ||
      parallelism > 4) {
    return fail(std::string("Recovery file requests unsafe key-derivation parameters"));
  }
  auto key = argon2id_derive(passphrase, salt, {memory_kib, iterations, parallelism}, kAesGcmKeyBytes);
  if (!key) return fail("Unable to derive recovery key: " + key.error());
  return key;
}

Result<std::string, std::string> decrypt_recovery_envelope(const RecoveryEnvelope& envelope,
                                                           const std::string& passphrase) {
  // Checked first, so a file of another version is called unsupported instead of failing later as
  // a wrong pass phrase.
  if (envelope.type != kEnvelopeType || envelope.version != 1 || envelope.kdf.name != kKdfName ||
      envelope.cipher.name != kCipherName) {
    return fail(std::string("Unsupported Tessaron recovery-key format"));
  }
  const auto salt = base64_decode(envelope.kdf.salt);
  if (!salt) return fail(std::string("Recovery salt is invalid"));
  const auto nonce = base64_decode(envelope.cipher.nonce);
  if (!nonce) return fail(std::string("Recovery nonce is invalid"));
  const auto ciphertext = base64_decode(envelope.cipher.ciphertext);
  if (!ciphertext) return fail(std::string("Recovery ciphertext is invalid"));
  // Salt and nonce need their exact lengths, while the ciphertext has only an upper limit. The
  // sizes are those after base64 decoding, and the test comes before the expensive derivation.
  if (salt->size() != kSaltBytes || nonce->size() != kAesGcmNonceBytes || ciphertext->size() > kMaxCiphertextBytes) {
    return fail(std::string("Recovery file has invalid bounds"));
  }

  auto derived = derive_recovery_key(passphrase, *salt, envelope.kdf.memory_kib, envelope.kdf.iterations,
                                     envelope.kdf.parallelism);
  if (!derived) return fail(std::move(derived).error());
  auto opened = aes256gcm_open(derived.value(), *nonce, *ciphertext);
  // Wiped before the result is examined, so the failure returns are covered too.
  wipe_secret(derived.value());
  if (!opened) {
    if (opened.error() == GcmOpenFailure::setup) return fail(std::string("Unable to initialize recovery decryption"));
    // GCM authentication fails alike for a wrong key and for altered bytes, so the text has to
    // name both causes.
    return fail(std::string("Recovery passphrase is incorrect or the file was modified"));
  }
  std::string& payload = opened.value();
  SecretWiper payload_wiper(payload);
  if (!is_valid_utf8(payload)) return fail(std::string("Recovery payload is invalid"));
  // A payload shorter than the tag also compares unequal, so the substr below always starts within
  // the payload.
  if (payload.compare(0, kPayloadTag.size(), kPayloadTag) != 0) {
    return fail(std::string("Recovery payload marker is invalid"));
  }
  const std::string_view key = std::string_view(payload).substr(kPayloadTag.size());
  if (!is_hex_key_text(key)) return fail(std::string("Recovery payload does not contain a valid workspace key"));
  // The view points into the payload, which is wiped on return, so the caller gets its own copy.
  return std::string(key);
}

Result<SealedRecoveryEnvelope, std::string> seal_recovery_envelope(const std::string& key_text,
                                                                   const std::string& passphrase) {
  // Both are drawn anew on each call: the salt gives the same pass phrase a different derived key,
  // and GCM must not see a nonce twice under one key.
  const std::string salt = os_random_bytes(kSaltBytes);
  const std::string nonce = os_random_bytes(kAesGcmNonceBytes);
  auto derived = derive_recovery_key(passphrase, salt, kSealMemoryKib, kSealIterations, kSealParallelism);
  if (!derived) return fail(std::move(derived).error());
  // The key text is not checked here. The caller must pass text that is_hex_key_text accepts, or
  // decryption will refuse the resulting file.
  std::string payload = std::string(kPayloadTag) + key_text;
  auto sealed = aes256gcm_seal(derived.value(), nonce, payload);
  // Both secrets go before the result is tested, so a failed encryption leaves neither behind.
  wipe_secret(payload);
  wipe_secret(derived.value());
  if (!sealed) return fail(std::string("Unable to encrypt workspace recovery key"));

  SealedRecoveryEnvelope result;
  RecoveryEnvelope& envelope = result.envelope;
  envelope.type = kEnvelopeType;
  envelope.version = 1;
  envelope.created_at = rfc3339_utc(std::chrono::system_clock::now(), Rfc3339Form::offset_exact_fraction);
  envelope.kdf = {kKdfName, kSealMemoryKib, kSealIterations, kSealParallelism, base64_encode(salt)};
  envelope.cipher = {kCipherName, base64_encode(nonce), base64_encode(sealed.value())};
  // Rendered after the last field is set, so the text and the returned envelope describe the same
  // file.
  result.text = recovery_envelope_text(envelope);
  return result;
}

}  // namespace tessaron
