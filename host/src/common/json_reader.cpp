#include "common/json_reader.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace tessaron {

namespace {

// Builds the value in one pass and stops at the first array or object that goes too deep. The parser
// keeps its own stack, so no input depth can exhaust the thread's stack.
//
// Members are appended to their object in the order they are written. A name written again keeps its
// first place and takes the later value; an object past a few members finds earlier names through an
// index of its own, so reading stays linear in the size of the text however many members an object has.
class DepthLimitedBuilder {
 public:
  explicit DepthLimitedBuilder(Json& result) : root_(result) {}

  bool null() { return place(Json(nullptr)); }
  bool boolean(bool v) { return place(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return place(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return place(Json(v)); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return place(Json(v)); }
  bool string(Json::string_t& v) { return place(Json(std::move(v))); }
  bool binary(Json::binary_t& v) { return place(Json::binary(std::move(v))); }
  bool start_object(std::size_t) { return enter(Json::object()); }
  bool key(Json::string_t& name) {
    Frame& frame = open_.back();
    auto& members = frame.value->get_ref<Json::object_t&>();
    using Base = std::vector<Json::object_t::value_type>;
    auto& list = static_cast<Base&>(members);
    std::size_t found = list.size();
    if (frame.index) {
      const auto at = frame.index->find(name);
      if (at != frame.index->end()) found = at->second;
    } else {
      for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].first == name) {
          found = i;
          break;
        }
      }
    }
    if (found == list.size()) {
      if (frame.index) frame.index->emplace(name, list.size());
      list.emplace_back(std::move(name), Json());
      if (!frame.index && list.size() > kIndexedFrom) {
        frame.index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
        frame.index->reserve(list.size() * 2);
        for (std::size_t i = 0; i < list.size(); ++i) frame.index->emplace(list[i].first, i);
      }
    }
    frame.member = &list[found].second;
    return true;
  }
  bool end_object() { return leave(); }
  bool start_array(std::size_t) { return enter(Json::array()); }
  bool end_array() { return leave(); }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& e) {
    message = e.what();
    return false;
  }

  bool too_deep = false;
  std::string message;

 private:
  static constexpr std::size_t kIndexedFrom = 16;

  struct Frame {
    Json* value;
    Json* member = nullptr;  // of an object: where the value of the last name goes
    std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;
  };

  // Puts a finished value where it belongs; returns where it now lives.
  Json* put(Json&& value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Frame& frame = open_.back();
    if (frame.value->is_array()) {
      auto& elements = frame.value->get_ref<Json::array_t&>();
      elements.push_back(std::move(value));
      return &elements.back();
    }
    *frame.member = std::move(value);
    return frame.member;
  }

  bool place(Json&& value) {
    put(std::move(value));
    return true;
  }

  bool enter(Json&& container) {
    if (open_.size() + 1 > static_cast<std::size_t>(kJsonNestingLimit)) {
      too_deep = true;
      return false;
    }
    Json* placed = put(std::move(container));
    open_.push_back(Frame{placed, nullptr, nullptr});
    return true;
  }

  bool leave() {
    open_.pop_back();
    return true;
  }

  Json& root_;
  std::vector<Frame> open_;
};

}  // namespace

Result<Json, std::string> read_json(std::string_view text) {
  Json result;
  DepthLimitedBuilder builder(result);
  const bool well_formed = Json::sax_parse(text, &builder, nlohmann::detail::input_format_t::json, true, false);
  if (builder.too_deep) {
    return fail("JSON nesting exceeds the limit of " + std::to_string(kJsonNestingLimit) + " levels");
  }
  if (!well_formed) return fail(builder.message.empty() ? std::string("malformed JSON") : builder.message);
  return result;
}

}  // namespace tessaron
