/*
 * Checks a minisign signature in a fixed order: decode the key and the signature, compare their
 * key ids, verify the signature over the content, then verify a second signature over the first
 * one and the trusted comment. A step that fails ends the call with a message, so the comment is
 * answered only after both signatures have verified. OpenSSL does the Ed25519 and BLAKE2b work,
 * and no state is kept between calls.
 */
#include "updater/minisign.h"

#include <openssl/evp.h>

#include <memory>
#include <optional>
#include <vector>

#include "common/base64.h"

namespace tessaron::updater {

namespace {

// Empty lines inside the text are kept, so that fixed line indexes hold, while a final line break
// adds no line: "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

bool ed25519_verify(const std::string& key, const std::string& signature, std::string_view message) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                                  key.size()),
      EVP_PKEY_free);
  // A key of the wrong length ends here, since OpenSSL then makes no key object.
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // No digest is named because Ed25519 hashes the message itself; OpenSSL takes such a message
  // only in one call.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // Only 1 means verified; 0 and negative results both count as failure.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

std::optional<std::string> blake2b512(std::string_view content) {
  unsigned char digest[64];
  unsigned int size = 0;
  if (EVP_Digest(content.data(), content.size(), digest, &size, EVP_blake2b512(), nullptr) != 1 || size != 64) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<char*>(digest), size);
}

}  // namespace

Result<std::string, std::string> verify_minisign(std::string_view pubkey, std::string_view signature,
                                                 std::string_view content) {
  const std::optional<std::string> key_file = base64_decode(pubkey);
  if (!key_file) return fail(std::string("the updater public key is not valid base64"));
  const std::vector<std::string> key_lines = lines_of(*key_file);
  if (key_lines.size() < 2) return fail(std::string("the updater public key is not a minisign public key"));
  const std::optional<std::string> key = base64_decode(key_lines[1]);
  // The 42 bytes are 2 of algorithm, 8 of key id and 32 of public key.
  if (!key || key->size() != 42 || key->compare(0, 2, "Ed") != 0) {
    return fail(std::string("the updater public key is not a minisign public key"));
  }

  const std::optional<std::string> signature_file = base64_decode(signature);
  if (!signature_file) return fail(std::string("the signature of the update is not valid base64"));
  const std::vector<std::string> lines = lines_of(*signature_file);
  if (lines.size() < 4) return fail(std::string("the signature of the update is not a minisign signature"));
  const std::optional<std::string> sig = base64_decode(lines[1]);
  const std::optional<std::string> global = base64_decode(lines[3]);
  const std::string trusted_prefix = "trusted comment: ";
  if (!sig || sig->size() != 74 || !global || global->size() != 64 || lines[2].compare(0, trusted_prefix.size(), trusted_prefix) != 0) {
    return fail(std::string("the signature of the update is not a minisign signature"));
  }
  const std::string algorithm = sig->substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") return fail(std::string("the signature algorithm is not supported"));
  // Comparing the ids proves nothing about the content; it gives a wrong key a clearer message
  // than a failed verification would.
  if (sig->compare(2, 8, *key, 2, 8) != 0) {
    return fail(std::string("the update was signed with another key than the configured one"));
  }
  const std::string public_key = key->substr(10);
  const std::string signature_bytes = sig->substr(10);

  std::string signed_message;
  // "ED" signs the 64-byte digest of the content, "Ed" the content itself.
  if (algorithm == "ED") {
    const std::optional<std::string> digest = blake2b512(content);
    if (!digest) return fail(std::string("the update could not be digested"));
    signed_message = *digest;
  } else {
    signed_message = std::string(content);
  }
  if (!ed25519_verify(public_key, signature_bytes, signed_message)) {
    return fail(std::string("the signature of the update does not verify"));
  }
  const std::string trusted_comment = lines[2].substr(trusted_prefix.size());
  // The signed text is the 64 signature bytes followed by the comment without its prefix, so a
  // comment taken from another signature fails here.
  if (!ed25519_verify(public_key, *global, signature_bytes + trusted_comment)) {
    return fail(std::string("the trusted comment of the update's signature does not verify"));
  }
  return trusted_comment;
}

}  // namespace tessaron::updater
