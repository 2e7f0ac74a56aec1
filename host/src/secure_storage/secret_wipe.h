// Overwrites secrets held in strings once they are no longer needed.
#pragma once

#include <optional>
#include <string>

namespace tessaron {

// Zeroes the string's bytes (OPENSSL_cleanse, which the compiler may not drop) and empties it.
void wipe_secret(std::string& secret);
void wipe_secret(std::optional<std::string>& secret);

// Wipes the string it watches when it goes out of scope.
class SecretWiper {
 public:
  explicit SecretWiper(std::string& secret) : secret_(secret) {}
  SecretWiper(const SecretWiper&) = delete;
  SecretWiper& operator=(const SecretWiper&) = delete;
  ~SecretWiper() { wipe_secret(secret_); }

 private:
  std::string& secret_;
};

}  // namespace tessaron
