// Where the JSON writers put their text: a buffer of its own that is handed on, each time it is full
// and at the end, to a growing string or to a consumer (a running hash, a file), so that a large value
// is never held as one text when it need not be.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tessaron {

class JsonSink {
 public:
  using Consumer = std::function<void(std::string_view)>;
  static constexpr std::size_t kDefaultChunkSize = 64 * 1024;
  static constexpr std::size_t kStringChunkSize = 8 * 1024;

  // Appends to `out`, which grows as needed; `out` holds the whole text after finish().
  explicit JsonSink(std::string& out);
  // Hands the text on in pieces of at most `chunk_size` bytes (a long string run may be handed on
  // whole, from where it is held); finish() hands on the rest.
  explicit JsonSink(Consumer consumer, std::size_t chunk_size = kDefaultChunkSize);
  // Finishes, if that was not done.
  ~JsonSink();

  JsonSink(const JsonSink&) = delete;
  JsonSink& operator=(const JsonSink&) = delete;

  void put(char c) {
    if (cursor_ == end_) flush();
    *cursor_++ = c;
  }
  void append(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(end_ - cursor_)) {
      append_slowly(text);
      return;
    }
    std::memcpy(cursor_, text.data(), text.size());
    cursor_ += text.size();
  }
  // Room for `size` more bytes at the cursor, where a writer puts them before advance(size); nullptr when
  // the sink's buffer cannot hold that many, and the writer writes them by put and append instead.
  char* room(std::size_t size) {
    if (size > static_cast<std::size_t>(end_ - cursor_)) {
      flush();
      if (size > static_cast<std::size_t>(end_ - cursor_)) return nullptr;
    }
    return cursor_;
  }
  // Takes the `size` bytes written at room() into the text.
  void advance(std::size_t size) { cursor_ += size; }

  // Hands on what is buffered.
  void finish() { flush(); }

  // Bytes written through this sink so far.
  std::uint64_t bytes_written() const { return handed_on_ + static_cast<std::uint64_t>(cursor_ - begin_); }

 private:
  void flush();
  void append_slowly(std::string_view text);

  std::string* out_ = nullptr;
  Consumer consumer_;
  std::unique_ptr<char[]> buffer_;
  char* begin_;
  char* cursor_;
  char* end_;
  std::uint64_t handed_on_ = 0;
};

}  // namespace tessaron
