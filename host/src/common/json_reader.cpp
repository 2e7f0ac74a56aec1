#include "common/json_reader.h"

namespace tessaron {

namespace {

// Counts nesting without building anything; stops at the first value that goes too deep.
class DepthCheck : public nlohmann::json_sax<Json> {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return enter(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override { return enter(); }
  bool end_array() override { return leave(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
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
  bool leave() {
    --depth_;
    return true;
  }
  int depth_ = 0;
};

}  // namespace

Result<Json, std::string> read_json(std::string_view text) {
  DepthCheck check;
  const bool well_formed = Json::sax_parse(text, &check, nlohmann::detail::input_format_t::json, true, false);
  if (check.too_deep) {
    return fail("JSON nesting exceeds the limit of " + std::to_string(kJsonNestingLimit) + " levels");
  }
  if (!well_formed) return fail(check.message.empty() ? std::string("malformed JSON") : check.message);
  try {
    return Json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return fail(std::string(e.what()));
  }
}

}  // namespace tessaron
