// The plaintext of every page of a workspace database file and of its write-ahead log, decrypted as SQLCipher
// writes them under this host's raw 256-bit keys: pages of 4,096 bytes, each encrypted with AES-256-CBC under
// the key and the 16-byte IV kept after its data (then 64 bytes of HMAC); the file's first 16 bytes are its
// salt, so the first page's data starts after them. A log frame is a 24-byte header and one such page.
#pragma once

#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "common/hex.h"

namespace tessaron::testing_support {

inline constexpr std::size_t kCipherPageSize = 4096;
inline constexpr std::size_t kCipherReserve = 80;  // IV and HMAC
inline constexpr std::size_t kCipherSalt = 16;

// The page's plaintext data, or "" when it does not decrypt.
inline std::string decrypted_page(const std::string& page, const std::string& key, bool first) {
  if (page.size() != kCipherPageSize) return "";
  const std::size_t start = first ? kCipherSalt : 0;
  const std::size_t end = kCipherPageSize - kCipherReserve;
  const auto* iv = reinterpret_cast<const unsigned char*>(page.data() + end);
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  std::string plain(end - start, '\0');
  int written = 0;
  if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                         iv) != 1 ||
      EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1 ||
      EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(plain.data()), &written,
                        reinterpret_cast<const unsigned char*>(page.data() + start), static_cast<int>(end - start)) != 1) {
    return "";
  }
  return plain;
}

inline std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Turns the file's byte at `offset` into another, as damage on the disk would: a fixed value would leave an
// encrypted page as it was once in 256 tries.
inline void flip_byte(const std::filesystem::path& path, std::streamoff offset) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekg(offset);
  const auto byte = static_cast<char>(file.get() ^ 0xff);
  file.seekp(offset);
  file.put(byte);
}

// Every page of the database file and every frame of its log, decrypted, one after another.
inline std::string decrypted_database(const std::filesystem::path& database, const std::string& key_hex) {
  const std::string key = hex_decode(key_hex).value_or("");
  std::string plain;
  const std::string file = file_bytes(database);
  for (std::size_t at = 0; at + kCipherPageSize <= file.size(); at += kCipherPageSize) {
    plain += decrypted_page(file.substr(at, kCipherPageSize), key, at == 0);
  }
  const std::string log = file_bytes(database.string() + "-wal");
  constexpr std::size_t kLogHeader = 32, kFrameHeader = 24;
  for (std::size_t at = kLogHeader; at + kFrameHeader + kCipherPageSize <= log.size();
       at += kFrameHeader + kCipherPageSize) {
    const auto* number = reinterpret_cast<const unsigned char*>(log.data() + at);
    const bool first = number[0] == 0 && number[1] == 0 && number[2] == 0 && number[3] == 1;
    plain += decrypted_page(log.substr(at + kFrameHeader, kCipherPageSize), key, first);
  }
  return plain;
}

}  // namespace tessaron::testing_support
