#include "common/json_sink.h"

#include <utility>

namespace tessaron {

JsonSink::JsonSink(Consumer consumer, std::size_t chunk_size)
    : buffer_(&own_), consumer_(std::move(consumer)), chunk_size_(chunk_size == 0 ? 1 : chunk_size) {
  own_.reserve(chunk_size_ + 64);
}

void JsonSink::flush() {
  if (buffer_->empty()) return;
  consumer_(*buffer_);
  handed_on_ += buffer_->size();
  buffer_->clear();
}

void JsonSink::spill(std::string_view text) {
  flush();
  if (text.size() >= chunk_size_) {
    consumer_(text);
    handed_on_ += text.size();
  } else {
    buffer_->append(text.data(), text.size());
  }
}

void JsonSink::finish() {
  if (consumer_) flush();
}

}  // namespace tessaron
