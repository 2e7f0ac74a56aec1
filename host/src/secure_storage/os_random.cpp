/*
 * Fills a string of the requested length from OpenSSL's RAND_bytes and throws on any result other
 * than 1.
 */
#include "secure_storage/os_random.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace tessaron {

std::string os_random_bytes(std::size_t count) {
  std::string bytes(count, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
    throw std::runtime_error("the random source is unavailable");
  }
  return bytes;
}

}  // namespace tessaron
