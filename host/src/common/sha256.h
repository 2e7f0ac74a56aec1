// SHA-256 over bytes and texts, one-shot or over a running state, written as lowercase hex.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tessaron {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::string_view bytes);
Sha256Digest sha256(const void* data, std::size_t size);

// 64 lowercase hex digits of the digest of the bytes.
std::string sha256_hex(std::string_view bytes);
std::string sha256_hex(const void* data, std::size_t size);

// The same for a text held in a buffer of its own, such as a JSON text: its UTF-8 bytes are hashed.
std::string sha256_hex_string(const std::string& text);

// A running SHA-256 for data that arrives in pieces.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(Sha256Stream&&) noexcept;
  Sha256Stream& operator=(Sha256Stream&&) noexcept;

  void update(std::string_view bytes);
  void update(const void* data, std::size_t size);
  Sha256Digest finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Finishes the running state and writes its digest as 64 lowercase hex digits.
std::string sha256_finalize_hex(Sha256Stream& stream);

}  // namespace tessaron
