#include "common/json_sink.h"

#include <algorithm>
#include <utility>

#include "common/text_room.h"

namespace tessaron {

namespace {

// Appends to the text, its room at least doubled when it runs out, so that the copies stay linear in the
// text's size and a text of megabytes is written into room offered for huge pages (reserve_text_room).
void append_to_text(std::string& text, const char* bytes, std::size_t size) {
  const std::size_t wanted = text.size() + size;
  if (wanted > text.capacity()) reserve_text_room(text, std::max(wanted, 2 * text.capacity()));
  text.append(bytes, size);
}

}  // namespace

JsonSink::JsonSink(std::string& out)
    : out_(&out), buffer_(new char[kStringChunkSize]), begin_(buffer_.get()), cursor_(begin_),
      end_(begin_ + kStringChunkSize) {}

JsonSink::JsonSink(Consumer consumer, std::size_t chunk_size)
    : consumer_(std::move(consumer)),
      buffer_(new char[chunk_size == 0 ? 1 : chunk_size]),
      begin_(buffer_.get()),
      cursor_(begin_),
      end_(begin_ + (chunk_size == 0 ? 1 : chunk_size)) {}

JsonSink::~JsonSink() { flush(); }

void JsonSink::flush() {
  const auto size = static_cast<std::size_t>(cursor_ - begin_);
  if (size == 0) return;
  if (out_ != nullptr) {
    append_to_text(*out_, begin_, size);
  } else {
    consumer_(std::string_view(begin_, size));
  }
  handed_on_ += size;
  cursor_ = begin_;
}

void JsonSink::append_slowly(std::string_view text) {
  flush();
  if (text.size() <= static_cast<std::size_t>(end_ - begin_)) {
    std::memcpy(cursor_, text.data(), text.size());
    cursor_ += text.size();
    return;
  }
  if (out_ != nullptr) {
    append_to_text(*out_, text.data(), text.size());
  } else {
    consumer_(text);
  }
  handed_on_ += text.size();
}

}  // namespace tessaron
