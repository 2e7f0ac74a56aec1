// Text that holds a secret (a key, or SQL that carries one) and is wiped when it goes away.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace tessaron {

class SecretText {
 public:
  SecretText() = default;
  // Builds the text from its parts in one allocation, so no unwiped partial copy is left behind.
  static SecretText concat(std::initializer_list<std::string_view> parts);

  SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) { other.wipe(); }
  SecretText& operator=(SecretText&& other) noexcept;
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  ~SecretText() { wipe(); }

  const std::string& str() const { return text_; }
  const char* c_str() const { return text_.c_str(); }
  void wipe();

 private:
  std::string text_;
};

}  // namespace tessaron
