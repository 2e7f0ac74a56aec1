#include "secure_storage/secret_text.h"

#include "secure_storage/secret_wipe.h"

namespace tessaron {

SecretText SecretText::concat(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (auto part : parts) size += part.size();
  SecretText out;
  // Reserve beyond the short-string buffer so the text lives in one heap block from the start.
  out.text_.reserve(size < 32 ? 32 : size);
  for (auto part : parts) out.text_.append(part);
  return out;
}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
  if (this != &other) {
    wipe();
    text_ = std::move(other.text_);
    other.wipe();
  }
  return *this;
}

void SecretText::wipe() { wipe_secret(text_); }

}  // namespace tessaron
