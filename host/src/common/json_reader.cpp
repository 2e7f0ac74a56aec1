#include "common/json_reader.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaron {

namespace {

// Builds the value in one pass and stops at the first array or object that goes too deep. The parser
// keeps its own stack, so no input depth can exhaust the thread's stack.
//
// Members are appended to their object in the order they are written. A name written again keeps its
// first place and takes the later value. An object past a few members appends its names and merges the
// repeated ones when it closes, so reading does not search the members for each new name.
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
    auto& list = members_of(frame);
    std::size_t found = list.size();
    if (!frame.appending) {
      for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].first == name) {
          found = i;
          break;
        }
      }
    }
    if (found == list.size()) {
      list.emplace_back(std::move(name), Json());
      frame.appending = list.size() > kSearchedUpTo;
    }
    frame.member = &list[found].second;
    return true;
  }
  bool end_object() {
    if (open_.back().appending) merge_repeated_names(members_of(open_.back()));
    return leave();
  }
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
  static constexpr std::size_t kSearchedUpTo = 16;
  using Members = std::vector<Json::object_t::value_type>;

  struct Frame {
    Json* value;
    Json* member = nullptr;  // of an object: where the value of the last name goes
    bool appending = false;  // names past the first few are appended, and repeats merged at the end
  };

  static Members& members_of(Frame& frame) { return static_cast<Members&>(frame.value->get_ref<Json::object_t&>()); }

  // A name written more than once keeps its first place and its last value. The names are sorted by their
  // hashes, so that only names of equal hash are compared.
  static void merge_repeated_names(Members& list) {
    std::vector<std::pair<std::size_t, std::size_t>> hashed(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) hashed[i] = {std::hash<std::string_view>{}(list[i].first), i};
    std::sort(hashed.begin(), hashed.end());
    std::vector<bool> dropped;
    for (std::size_t run = 0; run < hashed.size();) {
      std::size_t end = run + 1;
      while (end < hashed.size() && hashed[end].first == hashed[run].first) ++end;
      for (std::size_t a = run; a + 1 < end; ++a) {  // indexes ascend within a run
        const std::size_t first = hashed[a].second;
        if (!dropped.empty() && dropped[first]) continue;
        for (std::size_t b = a + 1; b < end; ++b) {
          const std::size_t later = hashed[b].second;
          if (list[later].first != list[first].first || (!dropped.empty() && dropped[later])) continue;
          if (dropped.empty()) dropped.assign(list.size(), false);
          list[first].second = std::move(list[later].second);
          dropped[later] = true;
        }
      }
      run = end;
    }
    if (dropped.empty()) return;
    Members kept;
    kept.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (!dropped[i]) kept.emplace_back(std::move(list[i].first), std::move(list[i].second));
    }
    list.swap(kept);
  }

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
    open_.push_back(Frame{placed, nullptr, false});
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
