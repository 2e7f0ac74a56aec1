#include "random_id.h"

#include <openssl/rand.h>

#include <array>
#include <stdexcept>

#include "common/hex.h"

namespace tessaron {

std::string random_hex_id(std::string_view prefix) {
  std::array<unsigned char, 16> bytes{};
  // OpenSSL's generator keeps one DRBG per thread, fed from the operating system.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    throw std::runtime_error("the random source is unavailable");
  }
  std::string id(prefix);
  id += ':';
  id += hex_lower(bytes.data(), bytes.size());
  return id;
}

}  // namespace tessaron
