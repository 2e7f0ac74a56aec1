#include "common/os_random.h"

#include <openssl/rand.h>

#include <stdexcept>

#include "common/hex.h"

namespace tessaron {

std::string os_random_bytes(std::size_t count) {
  std::string bytes(count, '\0');
  // OpenSSL's generator keeps one DRBG per thread, fed from the operating system.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
    throw std::runtime_error("the random source is unavailable");
  }
  return bytes;
}

std::string random_hex_id(std::string_view prefix) {
  const std::string bytes = os_random_bytes(16);
  std::string id(prefix);
  id += ':';
  id += hex_lower(bytes);
  return id;
}

}  // namespace tessaron
