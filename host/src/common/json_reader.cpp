#include "common/json_reader.h"

namespace tessaron {

namespace {

// Builds the value in one pass and stops at the first array or object that goes too deep. The parser
// keeps its own stack, so no input depth can exhaust the thread's stack.
class DepthLimitedBuilder {
 public:
  using Dom = nlohmann::detail::json_sax_dom_parser<Json>;

  explicit DepthLimitedBuilder(Json& result) : dom_(result, false) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const Json::string_t& text) { return dom_.number_float(v, text); }
  bool string(Json::string_t& v) { return dom_.string(v); }
  bool binary(Json::binary_t& v) { return dom_.binary(v); }
  bool start_object(std::size_t n) { return enter() && dom_.start_object(n); }
  bool key(Json::string_t& v) { return dom_.key(v); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return enter() && dom_.start_array(n); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& e) {
    message = e.what();
    return false;
  }

  bool too_deep = false;
  std::string message;

 private:
  bool enter() {
    if (++depth_ > kJsonNestingLimit) {
      too_deep = true;
      return false;
    }
    return true;
  }

  Dom dom_;
  int depth_ = 0;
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
