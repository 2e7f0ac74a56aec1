// Where the JSON writers put their text: appended to a growing string, or gathered in chunks that are
// handed to a consumer (a running hash, a file) so that a large value is never held as one text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tessaron {

class JsonSink {
 public:
  using Consumer = std::function<void(std::string_view)>;
  static constexpr std::size_t kDefaultChunkSize = 64 * 1024;

  // Appends to `out`, which grows as needed.
  explicit JsonSink(std::string& out) : buffer_(&out), start_(out.size()) {}
  // Hands the text on in pieces of about `chunk_size` bytes; finish() hands on the rest.
  explicit JsonSink(Consumer consumer, std::size_t chunk_size = kDefaultChunkSize);

  JsonSink(const JsonSink&) = delete;
  JsonSink& operator=(const JsonSink&) = delete;

  void put(char c) { buffer_->push_back(c); }
  void append(std::string_view text) {
    if (consumer_ && buffer_->size() + text.size() > chunk_size_) {
      spill(text);
      return;
    }
    buffer_->append(text.data(), text.size());
  }
  // Hands a full chunk on; the writers call it between values.
  void maybe_flush() {
    if (consumer_ && buffer_->size() >= chunk_size_) flush();
  }
  // Hands on what is left (chunked form).
  void finish();

  // Bytes written through this sink so far.
  std::uint64_t bytes_written() const { return handed_on_ + buffer_->size() - start_; }

 private:
  void flush();
  void spill(std::string_view text);

  std::string own_;
  std::string* buffer_;
  std::size_t start_ = 0;
  Consumer consumer_;
  std::size_t chunk_size_ = 0;
  std::uint64_t handed_on_ = 0;
};

}  // namespace tessaron
