#include "secure_storage/secret_wipe.h"

#include <openssl/crypto.h>

namespace tessaron {

void wipe_secret(std::string& secret) {
  // The whole buffer, so that a shorter value written over a longer one leaves nothing behind either.
  secret.resize(secret.capacity());
  if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
  secret.clear();
}

void wipe_secret(std::optional<std::string>& secret) {
  if (secret) wipe_secret(*secret);
  secret.reset();
}

}  // namespace tessaron
