#include "common/json_sink.h"

#include <utility>

namespace tessaron {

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
    out_->append(begin_, size);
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
    out_->append(text.data(), text.size());
  } else {
    consumer_(text);
  }
  handed_on_ += text.size();
}

}  // namespace tessaron
