// The walk over a JSON value that the compact and the canonical writer share; each brings its own
// member order and number form (a Style). Used by compact_json.cpp and canonical_json.cpp only.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.h"
#include "common/json_sink.h"
#include "common/json_text.h"
#include "common/result.h"

namespace tessaron::json_writing {

// Deeper values than this are refused instead of exhausting the stack; the reader stops at 128.
inline constexpr int kWriteDepthLimit = 4096;

using Member = Json::object_t::value_type;

template <class Style>
class ValueWriter {
 public:
  explicit ValueWriter(JsonSink& sink) : sink_(sink) {}

  Status<std::string> write(const Json& value) {
    if (!write_value(value, 0)) return fail(std::move(error_));
    return ok_unit();
  }

  // The value as if the named members of its top-level object were not there (a value that is not an
  // object is written whole).
  // An object of the named values (a null pointer writes null), as if it had been built of copies.
  Status<std::string> write_object_of(std::vector<std::pair<std::string_view, const Json*>> members) {
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) {
      return Style::name_less(std::string(a.first), std::string(b.first));
    });
    static const Json kNull;
    sink_.put('{');
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i != 0) sink_.put(',');
      if (!append_json_string(sink_, members[i].first)) return fail(std::string("a member name is not valid UTF-8"));
      sink_.put(':');
      if (!write_value(members[i].second != nullptr ? *members[i].second : kNull, 1)) return fail(std::move(error_));
    }
    sink_.put('}');
    return ok_unit();
  }

  Status<std::string> write_without(const Json& value, const std::vector<std::string_view>& skipped) {
    skipped_ = &skipped;
    const bool written = write_value(value, 0);
    skipped_ = nullptr;
    if (!written) return fail(std::move(error_));
    return ok_unit();
  }

 private:
  bool refuse(const char* reason) {
    error_ = reason;
    return false;
  }

  bool write_value(const Json& value, int depth) {
    switch (value.type()) {
      case Json::value_t::null:
        sink_.append("null");
        return true;
      case Json::value_t::boolean:
        sink_.append(value.get_ref<const Json::boolean_t&>() ? "true" : "false");
        return true;
      case Json::value_t::number_integer:
        if (!Style::write_integer(sink_, value.get_ref<const Json::number_integer_t&>())) {
          return refuse("a number has no JSON text");
        }
        return true;
      case Json::value_t::number_unsigned:
        if (!Style::write_unsigned(sink_, value.get_ref<const Json::number_unsigned_t&>())) {
          return refuse("a number has no JSON text");
        }
        return true;
      case Json::value_t::number_float:
        if (!Style::write_float(sink_, value.get_ref<const Json::number_float_t&>())) {
          return refuse("a number is not finite");
        }
        return true;
      case Json::value_t::string:
        if (!append_json_string(sink_, value.get_ref<const Json::string_t&>())) {
          return refuse("a string is not valid UTF-8");
        }
        return true;
      case Json::value_t::array:
        return write_array(value.get_ref<const Json::array_t&>(), depth + 1);
      case Json::value_t::object:
        return write_object(value.get_ref<const Json::object_t&>(), depth + 1);
      case Json::value_t::binary:
        write_bytes(value.get_binary());
        return true;
      default:
        return refuse("a value is not JSON data");
    }
  }

  // Bytes are the array of their values, 0 to 255, which read back as the same integers.
  void write_bytes(const Json::binary_t& bytes) {
    sink_.put('[');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (i != 0) sink_.put(',');
      append_json_integer(sink_, static_cast<std::uint64_t>(bytes[i]));
    }
    sink_.put(']');
  }

  bool write_array(const Json::array_t& items, int depth) {
    if (depth > kWriteDepthLimit) return refuse("a value is nested too deeply");
    sink_.put('[');
    bool first = true;
    for (const Json& item : items) {
      if (!first) sink_.put(',');
      first = false;
      if (!write_value(item, depth)) return false;
    }
    sink_.put(']');
    return true;
  }

  bool write_object(const Json::object_t& object, int depth) {
    if (depth > kWriteDepthLimit) return refuse("a value is nested too deeply");
    // The members of this object go on a shared stack and are put in the style's order there.
    const std::size_t start = order_.size();
    const std::vector<std::string_view>* skipped = depth == 1 ? skipped_ : nullptr;
    for (const Member& member : object) {
      if (skipped != nullptr && std::find(skipped->begin(), skipped->end(), member.first) != skipped->end()) continue;
      order_.push_back(&member);
    }
    const std::size_t count = order_.size() - start;
    const auto begin = order_.begin() + static_cast<std::ptrdiff_t>(start);
    const auto less = [](const Member* a, const Member* b) { return Style::name_less(a->first, b->first); };
    if (!std::is_sorted(begin, order_.end(), less)) std::sort(begin, order_.end(), less);

    sink_.put('{');
    bool ok = true;
    for (std::size_t i = start; i < start + count; ++i) {
      const Member* member = order_[i];  // by index: the stack may grow while the value is written
      if (i != start) sink_.put(',');
      if (!append_json_string(sink_, member->first)) {
        ok = refuse("a member name is not valid UTF-8");
        break;
      }
      sink_.put(':');
      if (!write_value(member->second, depth)) {
        ok = false;
        break;
      }
    }
    order_.resize(start);
    if (ok) sink_.put('}');
    return ok;
  }

  JsonSink& sink_;
  std::vector<const Member*> order_;
  const std::vector<std::string_view>* skipped_ = nullptr;
  std::string error_;
};

// The whole text of a value in the given style.
template <class Style>
Result<std::string, std::string> text_of(const Json& value) {
  std::string text;
  text.reserve(128);
  JsonSink sink(text);
  auto written = ValueWriter<Style>(sink).write(value);
  if (!written) return fail(std::move(written).error());
  sink.finish();
  return text;
}

}  // namespace tessaron::json_writing
