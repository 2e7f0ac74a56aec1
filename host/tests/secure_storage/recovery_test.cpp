/*
 * Checks the recovery file that carries a workspace key sealed under a passphrase. Sealing derives
 * a key with Argon2id, encrypts a marked payload with AES-256-GCM and writes the result as JSON;
 * opening parses the file, checks its fields, derives the same key from the parameters in the
 * file, decrypts and then checks the payload. The tests follow that path from the two primitives
 * up to the whole file, and fix which error wins when several things are wrong. Most of them start
 * from a good envelope and change one thing, so the error can be put down to that change.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>

#include "common/base64.h"
#include "common/hex.h"
#include "secure_storage/encryption.h"
#include "secure_storage/recovery.h"
#include "support/temp_folder.h"

namespace tessaron {
namespace {

using testing_support::TempFolder;

// 64 hexadecimal digits, the form the payload check asks for after the marker.
const std::string kKey = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
const std::string kPassphrase = "correct horse battery";
// One text for a wrong passphrase and for changed data, since a failed authentication tag cannot
// tell them apart.
const std::string kIncorrect = "Recovery passphrase is incorrect or the file was modified";
const std::string kBounds = "Recovery file has invalid bounds";
const std::string kUnsafe = "Recovery file requests unsafe key-derivation parameters";
const std::string kTooShort = "Recovery passphrase must contain at least 12 characters";

// An envelope sealed with the cheapest accepted parameters, around any payload, so that the checks after
// the decryption can be reached quickly.
RecoveryEnvelope quick_envelope(const std::string& payload, const std::string& passphrase = kPassphrase) {
  // Salt and nonce have the exact sizes the bounds check wants, 16 and 12 bytes. Their fixed
  // values make the envelopes repeatable.
  const std::string salt(16, '\x11');
  const std::string nonce(12, '\x22');
  auto key = derive_recovery_key(passphrase, salt, 16384, 2, 1);
  EXPECT_TRUE(key) << key.error();
  auto sealed = aes256gcm_seal(key.value(), nonce, payload);
  EXPECT_TRUE(sealed);
  RecoveryEnvelope envelope;
  envelope.type = "tessaron-workspace-recovery-key";
  envelope.version = 1;
  envelope.created_at = "2025-01-01T00:00:00+00:00";
  // These numbers must equal the ones passed to derive_recovery_key above: opening derives its key
  // from the envelope, so any difference would end in the "incorrect" error instead of reaching
  // the payload checks.
  envelope.kdf = {"argon2id", 16384, 2, 1, base64_encode(salt)};
  envelope.cipher = {"aes-256-gcm", base64_encode(nonce), base64_encode(sealed.value())};
  return envelope;
}

// Gives text that differs from the input and is still valid base64, so the change gets past
// decoding and is caught by the decryption. The first character holds the top six bits of the
// first byte, so the decoded data really changes. The text must not be empty.
std::string flip_first_character(std::string text) {
  text[0] = text[0] == 'A' ? 'B' : 'A';
  return text;
}

// Calls the primitive directly, with the secret and associated data that the recovery code's own
// calls do not pass. Its 32 KiB of memory is far below the 16384 KiB that derive_recovery_key
// demands, so those bounds belong to that function and not to this one.
TEST(Argon2id, MatchesTheTestVectorOfRfc9106) {
  auto tag = argon2id_derive(std::string(32, '\x01'), std::string(16, '\x02'), {32, 3, 4}, 32,
                             std::string(8, '\x03'), std::string(12, '\x04'));
  ASSERT_TRUE(tag) << tag.error();
  EXPECT_EQ(hex_lower(tag.value()), "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
}

TEST(Aes256Gcm, SealsAndOpensAndRefusesAnyChange) {
  const std::string key(32, 'k'), nonce(12, 'n');
  auto sealed = aes256gcm_seal(key, nonce, "payload");
  ASSERT_TRUE(sealed);
  // 7 bytes of payload and the 16-byte authentication tag.
  EXPECT_EQ(sealed.value().size(), 7u + 16u);
  EXPECT_EQ(aes256gcm_open(key, nonce, sealed.value()).value(), "payload");
  std::string changed = sealed.value();
  changed.back() ^= 1;
  EXPECT_EQ(aes256gcm_open(key, nonce, changed).error(), GcmOpenFailure::authentication);
  // Five bytes cannot even hold the tag; that counts as failed authentication, not as a setup
  // error.
  EXPECT_EQ(aes256gcm_open(key, nonce, "short").error(), GcmOpenFailure::authentication);
  // A 31-byte key does not fit AES-256, so this fails as setup before the data matters.
  EXPECT_EQ(aes256gcm_open(std::string(31, 'k'), nonce, sealed.value()).error(), GcmOpenFailure::setup);
}

TEST(RecoveryEnvelope, SealedFileOpensWithItsPassphraseAndHasTheWrittenLayout) {
  auto sealed = seal_recovery_envelope(kKey, kPassphrase);
  ASSERT_TRUE(sealed) << sealed.error();
  const RecoveryEnvelope& envelope = sealed.value().envelope;
  // 16 bytes of salt become 24 base64 characters and 12 bytes of nonce become 16. The payload is
  // the 26-character marker and 64 digits, 90 bytes; with the 16-byte tag that is 106, which
  // base64 turns into 36 groups of 4, or 144 characters.
  EXPECT_EQ(envelope.kdf.salt.size(), 24u);
  EXPECT_EQ(envelope.cipher.nonce.size(), 16u);
  EXPECT_EQ(envelope.cipher.ciphertext.size(), 144u);
  // The time is in UTC, written as +00:00 and not as Z, with no fraction or one of 3, 6 or 9
  // digits.
  EXPECT_TRUE(std::regex_match(envelope.created_at,
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")))
      << envelope.created_at;

  // The text is compared byte for byte: field order, two-space indentation and no line break at
  // the end. The time, salt, nonce and ciphertext are taken from the envelope, as the test cannot
  // know them beforehand.
  const std::string expected = "{\n  \"type\": \"tessaron-workspace-recovery-key\",\n  \"version\": 1,\n"
                               "  \"createdAt\": \"" + envelope.created_at + "\",\n  \"kdf\": {\n"
                               "    \"name\": \"argon2id\",\n    \"memoryKib\": 65536,\n    \"iterations\": 3,\n"
                               "    \"parallelism\": 1,\n    \"salt\": \"" + envelope.kdf.salt + "\"\n  },\n"
                               "  \"cipher\": {\n    \"name\": \"aes-256-gcm\",\n    \"nonce\": \"" +
                               envelope.cipher.nonce + "\",\n    \"ciphertext\": \"" + envelope.cipher.ciphertext +
                               "\"\n  }\n}";
  EXPECT_EQ(sealed.value().text, expected);

  TempFolder folder;
  const std::string path = folder.make_file("key.tessaron-recovery", sealed.value().text);
  // Goes through a real file, so writing, reading and parsing have to agree before the key can
  // come back.
  auto read = read_recovery_envelope(path);
  ASSERT_TRUE(read) << read.error();
  auto opened = decrypt_recovery_envelope(read.value(), kPassphrase);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(opened.value(), kKey);

  // A wrong pass phrase and a one-character change of nonce or ciphertext are not told apart.
  EXPECT_EQ(decrypt_recovery_envelope(read.value(), kPassphrase + " ").error(), kIncorrect);
  // Each change is made to a new copy of the envelope just read, so the nonce is intact again when
  // the ciphertext is changed.
  RecoveryEnvelope changed_nonce = read.value();
  changed_nonce.cipher.nonce = flip_first_character(changed_nonce.cipher.nonce);
  EXPECT_EQ(decrypt_recovery_envelope(changed_nonce, kPassphrase).error(), kIncorrect);
  RecoveryEnvelope changed_ciphertext = read.value();
  changed_ciphertext.cipher.ciphertext = flip_first_character(changed_ciphertext.cipher.ciphertext);
  EXPECT_EQ(decrypt_recovery_envelope(changed_ciphertext, kPassphrase).error(), kIncorrect);
}

// Parsing checks the shape of the JSON and the types, not whether the values can be used. The salt
// here is 8 base64 characters, at most 6 bytes where opening needs 16, and the ciphertext is
// empty, yet the file is accepted.
TEST(RecoveryEnvelope, ReadForms) {
  const std::string kdf = R"({"name":"argon2id","memoryKib":16384,"iterations":2,"parallelism":1,"salt":"c2FsdA=="})";
  const std::string cipher = R"({"name":"aes-256-gcm","nonce":"bm9uY2U=","ciphertext":""})";
  const std::string invalid = "Recovery-key file is invalid: ";
  // Accepted are fields in any order, unknown fields at both levels, and arrays that hold the
  // values in field order. Refused are a missing or repeated field, a byte order mark, text after
  // the document, and arrays that are too short. 4294967296 is one more than a 32-bit unsigned
  // number can hold. Where the expected error is just the common prefix, the detail after it is
  // left open.
  const struct {
    std::string text;
    std::string error;  // empty: accepted
  } cases[] = {
      {R"({"type":"t","version":1,"createdAt":"c","kdf":)" + kdf + R"(,"cipher":)" + cipher + "}", ""},
      {R"({"cipher":)" + cipher + R"(,"kdf":)" + kdf + R"(,"createdAt":"c","version":1,"type":"t"})", ""},
      {R"({"type":"t","extra":[{"a":1}],"version":1,"createdAt":"c","kdf":{"x":null,"name":"argon2id","memoryKib":16384,"iterations":2,"parallelism":1,"salt":"c2FsdA=="},"cipher":{"name":"aes-256-gcm","nonce":"bm9uY2U=","ciphertext":"","y":true}})",
       ""},
      {R"(["t",1,"c",["argon2id",16384,2,1,"c2FsdA=="],["aes-256-gcm","bm9uY2U=",""]])", ""},
      {R"({"type":"t","version":1,"kdf":)" + kdf + R"(,"cipher":)" + cipher + "}", invalid + "missing field `createdAt`"},
      {"\xEF\xBB\xBF" R"({"type":"t","version":1,"createdAt":"c","kdf":)" + kdf + R"(,"cipher":)" + cipher + "}",
       invalid},
      {R"({"type":"t","type":"t","version":1,"createdAt":"c","kdf":)" + kdf + R"(,"cipher":)" + cipher + "}",
       invalid + "duplicate field `type`"},
      {R"({"type":"t","version":1.5,"createdAt":"c","kdf":)" + kdf + R"(,"cipher":)" + cipher + "}",
       invalid + "invalid type: floating point `1.5`, expected u32"},
      {R"({"type":"t","version":4294967296,"createdAt":"c","kdf":)" + kdf + R"(,"cipher":)" + cipher + "}",
       invalid + "invalid value: integer `4294967296`, expected u32"},
      {R"({"type":"t","version":1,"createdAt":"c","kdf":)" + kdf + R"(,"cipher":)" + cipher + "} {}", invalid},
      {R"(["t",1,"c",["argon2id",16384,2,1],["aes-256-gcm","bm9uY2U=",""]])",
       invalid + "invalid length 4, expected struct RecoveryKdf with 5 elements"},
      {R"(["t",1,"c",["argon2id",16384,2,1,"c2FsdA=="],["aes-256-gcm","bm9uY2U="]])",
       invalid + "invalid length 2, expected struct RecoveryCipher with 3 elements"},
      {R"(["t",1,"c"])", invalid + "invalid length 3, expected struct RecoveryEnvelope with 5 elements"},
      {R"({"type":"t","version":1,"createdAt":"c","kdf":"argon2id","cipher":)" + cipher + "}",
       invalid + "invalid type: string \"argon2id\", expected struct RecoveryKdf"},
      {"null", invalid + "invalid type: null, expected struct RecoveryEnvelope"},
  };
  for (const auto& c : cases) {
    auto envelope = parse_recovery_envelope(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(envelope) << c.text << ": " << envelope.error();
      EXPECT_EQ(envelope.value().type, "t");
      EXPECT_EQ(envelope.value().kdf.memory_kib, 16384u);
      EXPECT_EQ(envelope.value().cipher.nonce, "bm9uY2U=");
    } else {
      ASSERT_FALSE(envelope) << c.text;
      // Compares just as many characters as the case gives, so a position or other detail may
      // follow.
      EXPECT_EQ(envelope.error().substr(0, c.error.size()), c.error) << envelope.error();
      // Some detail has to follow the prefix, which matters for the cases that expect the prefix
      // alone.
      EXPECT_GT(envelope.error().size(), invalid.size());
    }
  }
}

TEST(RecoveryEnvelope, FileSizeLimitAndWhatIsNotAPlainFile) {
  TempFolder folder;
  const std::string text = seal_recovery_envelope(kKey, kPassphrase).value().text;
  // Spaces after the JSON are valid white space, so the file can be filled up to exactly 65536
  // bytes and still parse. One byte more is refused for its size alone.
  const std::string at_limit = folder.make_file("a", text + std::string(65536 - text.size(), ' '));
  EXPECT_TRUE(read_recovery_envelope(at_limit));
  const std::string over = folder.make_file("b", text + std::string(65537 - text.size(), ' '));
  EXPECT_EQ(read_recovery_envelope(over).error(), "Recovery-key file is invalid or too large");
  EXPECT_EQ(read_recovery_envelope(folder.make_folder("c")).error(), "Recovery-key file is invalid or too large");
  // The link points to the file that was accepted above, so the refusal comes from its being a
  // link and not from the content.
  std::filesystem::create_symlink(at_limit, folder / "link");
  EXPECT_EQ(read_recovery_envelope(folder / "link").error(), "Recovery-key file is invalid or too large");
  // A missing file has its own text with the system's reason, unlike the link, the folder and the
  // file that is too large.
  EXPECT_EQ(read_recovery_envelope(folder / "none").error(),
            "Unable to inspect recovery-key file: No such file or directory (os error 2)");
}

// The order is format names and version, then the base64 of salt, nonce and ciphertext, then the
// decoded sizes, then the derivation parameters. Checking the parameters before deriving keeps a
// file from asking for huge amounts of memory or time.
TEST(RecoveryEnvelope, ChecksBeforeTheDerivationInTheirOrder) {
  const RecoveryEnvelope good = quick_envelope("tessaron-workspace-key-v1:" + kKey);
  const std::string b64_15 = base64_encode(std::string(15, 's'));
  const std::string b64_17 = base64_encode(std::string(17, 's'));
  // The first two cases also spoil the salt, so their error shows that type and version are looked
  // at first. In the left-over bits case, the character at index 21 carries two bits of the 16th
  // byte and four unused bits. S is 18, binary 010010, so the unused bits are 0010 where strict
  // base64 wants zeros. The numeric cases lie one step outside their ranges: 16384 to 131072, 2 to
  // 6 and 1 to 4.
  const struct {
    const char* what;
    std::function<void(RecoveryEnvelope&)> change;
    std::string error;
  } cases[] = {
      {"type case", [](RecoveryEnvelope& e) { e.type = "Tessaron-workspace-recovery-key"; e.kdf.salt = "!"; },
       "Unsupported Tessaron recovery-key format"},
      {"version 2", [](RecoveryEnvelope& e) { e.version = 2; e.kdf.salt = "!"; }, "Unsupported Tessaron recovery-key format"},
      {"kdf name", [](RecoveryEnvelope& e) { e.kdf.name = "Argon2id"; }, "Unsupported Tessaron recovery-key format"},
      {"cipher name", [](RecoveryEnvelope& e) { e.cipher.name = "aes-256-GCM"; },
       "Unsupported Tessaron recovery-key format"},
      {"salt unpadded", [](RecoveryEnvelope& e) { e.kdf.salt.pop_back(); e.kdf.salt.pop_back(); },
       "Recovery salt is invalid"},
      {"salt extra padding", [](RecoveryEnvelope& e) { e.kdf.salt += "=="; }, "Recovery salt is invalid"},
      {"salt line break", [](RecoveryEnvelope& e) { e.kdf.salt.insert(4, "\n"); }, "Recovery salt is invalid"},
      {"salt left-over bits", [](RecoveryEnvelope& e) { e.kdf.salt = "ERERERERERERERERERERER=="; e.kdf.salt[21] = 'S'; },
       "Recovery salt is invalid"},
      {"nonce url-safe", [](RecoveryEnvelope& e) { e.cipher.nonce = "-_-_-_-_-_-_-_-_"; }, "Recovery nonce is invalid"},
      {"ciphertext space", [](RecoveryEnvelope& e) { e.cipher.ciphertext += " "; }, "Recovery ciphertext is invalid"},
      {"salt 15", [&](RecoveryEnvelope& e) { e.kdf.salt = b64_15; }, kBounds},
      {"salt 17", [&](RecoveryEnvelope& e) { e.kdf.salt = b64_17; }, kBounds},
      {"nonce 11", [](RecoveryEnvelope& e) { e.cipher.nonce = base64_encode(std::string(11, 'n')); }, kBounds},
      {"nonce 13", [](RecoveryEnvelope& e) { e.cipher.nonce = base64_encode(std::string(13, 'n')); }, kBounds},
      {"ciphertext 4097", [](RecoveryEnvelope& e) { e.cipher.ciphertext = base64_encode(std::string(4097, 'c')); },
       kBounds},
      {"memory 16383", [](RecoveryEnvelope& e) { e.kdf.memory_kib = 16383; }, kUnsafe},
      {"memory 131073", [](RecoveryEnvelope& e) { e.kdf.memory_kib = 131073; }, kUnsafe},
      {"iterations 1", [](RecoveryEnvelope& e) { e.kdf.iterations = 1; }, kUnsafe},
      {"iterations 7", [](RecoveryEnvelope& e) { e.kdf.iterations = 7; }, kUnsafe},
      {"parallelism 0", [](RecoveryEnvelope& e) { e.kdf.parallelism = 0; }, kUnsafe},
      {"parallelism 5", [](RecoveryEnvelope& e) { e.kdf.parallelism = 5; }, kUnsafe},
      // Taken past the bounds check: the decryption itself refuses them.
      {"ciphertext 4096", [](RecoveryEnvelope& e) { e.cipher.ciphertext = base64_encode(std::string(4096, 'c')); },
       kIncorrect},
      {"ciphertext empty", [](RecoveryEnvelope& e) { e.cipher.ciphertext = ""; }, kIncorrect},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case, so changes do not add up.
    RecoveryEnvelope envelope = good;
    c.change(envelope);
    auto opened = decrypt_recovery_envelope(envelope, kPassphrase);
    ASSERT_FALSE(opened) << c.what;
    EXPECT_EQ(opened.error(), c.error) << c.what;
  }
  // The envelope opens when left alone, so each refusal above comes from its change.
  EXPECT_EQ(decrypt_recovery_envelope(good, kPassphrase).value(), kKey);
}

TEST(RecoveryEnvelope, PayloadChecks) {
  const std::string upper = "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF";
  // Upper-case digits are accepted and come back as written, not turned into lower case.
  EXPECT_EQ(decrypt_recovery_envelope(quick_envelope("tessaron-workspace-key-v1:" + upper), kPassphrase).value(),
            upper);
  // The payloads decrypt correctly, so these errors come from the checks after it. The first three
  // have 63 digits, a line break after 64, and a last character that is no hexadecimal digit. In
  // the last one the byte C3 begins a two-byte UTF-8 character that "(" cannot complete. Its
  // marker is right and its key is not, and the error about the text as a whole comes first.
  const struct {
    std::string payload;
    std::string error;
  } cases[] = {
      {"tessaron-workspace-key-v1:" + kKey.substr(1), "Recovery payload does not contain a valid workspace key"},
      {"tessaron-workspace-key-v1:" + kKey + "\n", "Recovery payload does not contain a valid workspace key"},
      {"tessaron-workspace-key-v1:" + kKey.substr(1) + "g", "Recovery payload does not contain a valid workspace key"},
      {"tessaron-workspace-key-v2:" + kKey, "Recovery payload marker is invalid"},
      {"", "Recovery payload marker is invalid"},
      {"tessaron-workspace-key-v1:\xC3(" + kKey, "Recovery payload is invalid"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decrypt_recovery_envelope(quick_envelope(c.payload), kPassphrase).error(), c.error) << c.payload;
  }
}

TEST(RecoveryKey, PassphraseIsCountedInCharactersAndUsedAsReceived) {
  const std::string salt(16, 's');
  std::string eleven_two_byte, twelve_two_byte;
  // 11 characters in 22 bytes: a limit counted in bytes would let this one pass.
  for (int i = 0; i < 11; ++i) eleven_two_byte += "\xC3\xA9";  // é
  twelve_two_byte = eleven_two_byte + "\xC3\xA9";
  EXPECT_EQ(derive_recovery_key(eleven_two_byte, salt, 16384, 2, 1).error(), kTooShort);  // 22 bytes
  // 12 characters in 24 bytes, just enough.
  EXPECT_TRUE(derive_recovery_key(twelve_two_byte, salt, 16384, 2, 1));
  EXPECT_EQ(derive_recovery_key("abcdefghijk", salt, 16384, 2, 1).error(), kTooShort);
  // The length check comes before the parameter check.
  EXPECT_EQ(derive_recovery_key("abcdefghijk", salt, 1, 1, 0).error(), kTooShort);

  // Spaces count and are part of the password.
  auto spaced = derive_recovery_key("  abcdefghij", salt, 16384, 2, 1);
  ASSERT_TRUE(spaced);
  // The same letters without the two spaces are 10 characters, so the passphrase above would have
  // been refused if it had been trimmed.
  EXPECT_EQ(derive_recovery_key("abcdefghij", salt, 16384, 2, 1).error(), kTooShort);
  // Spaces at the end change the derived key too, so a passphrase must reach this function exactly
  // as it was typed.
  EXPECT_NE(spaced.value(), derive_recovery_key("  abcdefghij  ", salt, 16384, 2, 1).value());
  EXPECT_EQ(spaced.value(), derive_recovery_key("  abcdefghij", salt, 16384, 2, 1).value());
  // 32 bytes, the key size of AES-256.
  EXPECT_EQ(spaced.value().size(), 32u);
}

TEST(RecoveryKey, ParameterBoundsAreAccepted) {
  const std::string salt(16, 's');
  // Takes one parameter at a time to its upper bound and leaves the others at their lowest, which
  // keeps the test quick. The values one step outside are refused in the test of the checks before
  // the derivation.
  const struct {
    std::uint32_t memory_kib, iterations, parallelism;
  } bounds[] = {{16384, 2, 1}, {131072, 2, 1}, {16384, 6, 1}, {16384, 2, 4}};
  for (const auto& b : bounds) {
    auto key = derive_recovery_key(kPassphrase, salt, b.memory_kib, b.iterations, b.parallelism);
    EXPECT_TRUE(key) << b.memory_kib << " " << b.iterations << " " << b.parallelism << ": " << key.error();
  }
}

// Sealing applies the same length rule as opening; otherwise it could write a file that its own
// passphrase would not open. The space counts, so the two passphrases have 12 and 11 characters.
TEST(RecoveryKey, SealingRefusesAShortPassphrase) {
  EXPECT_TRUE(seal_recovery_envelope(kKey, "twelve chars"));
  EXPECT_EQ(seal_recovery_envelope(kKey, "eleven char").error(), kTooShort);
}

}  // namespace
}  // namespace tessaron
