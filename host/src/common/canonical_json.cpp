#include "common/canonical_json.h"

#include <algorithm>

#include "common/json_value_writer.h"
#include "common/sha256.h"

namespace tessaron {

namespace {

// Integers up to 2^53 in magnitude are exact doubles whose ECMAScript text is their decimal text.
constexpr std::int64_t kExactIntegerLimit = std::int64_t{1} << 53;

struct CanonicalStyle {
  static bool name_less(const std::string& a, const std::string& b) { return utf16_order_less(a, b); }
  static bool write_integer(JsonSink& out, std::int64_t v) {
    if (v >= -kExactIntegerLimit && v <= kExactIntegerLimit) {
      append_json_integer(out, v);
      return true;
    }
    return append_ecmascript_number(out, static_cast<double>(v));
  }
  static bool write_unsigned(JsonSink& out, std::uint64_t v) {
    if (v <= static_cast<std::uint64_t>(kExactIntegerLimit)) {
      append_json_integer(out, v);
      return true;
    }
    return append_ecmascript_number(out, static_cast<double>(v));
  }
  static bool write_float(JsonSink& out, double v) { return append_ecmascript_number(out, v); }
};

}  // namespace

bool utf16_order_less(std::string_view a, std::string_view b) {
  const auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  if (ia == a.end()) return ib != b.end();
  if (ib == b.end()) return false;
  // The first differing bytes are lead bytes of two different characters, or continuation bytes of two
  // characters of the same length and range. UTF-8 byte order is code point order, which is UTF-16
  // order except that U+E000..U+FFFF (leads EE, EF) sort after the surrogate pairs (leads F0..F4).
  const auto x = static_cast<unsigned char>(*ia);
  const auto y = static_cast<unsigned char>(*ib);
  const bool x_high_bmp = x == 0xEE || x == 0xEF;
  const bool y_high_bmp = y == 0xEE || y == 0xEF;
  if (x_high_bmp && y >= 0xF0) return false;
  if (y_high_bmp && x >= 0xF0) return true;
  return x < y;
}

Status<std::string> write_canonical_json(const Json& value, JsonSink& out) {
  return json_writing::ValueWriter<CanonicalStyle>(out).write(value);
}

Result<std::string, std::string> canonical_json_text(const Json& value) {
  return json_writing::text_of<CanonicalStyle>(value);
}

Result<std::string, std::string> canonical_digest(const Json& value) {
  static const std::vector<std::string_view> kNothingSkipped;
  return canonical_digest_without(value, kNothingSkipped);
}

Result<std::string, std::string> canonical_digest_without(const Json& value,
                                                          const std::vector<std::string_view>& skipped) {
  Sha256Stream hash;
  JsonSink sink([&hash](std::string_view piece) { hash.update(piece); });
  if (!json_writing::ValueWriter<CanonicalStyle>(sink).write_without(value, skipped)) {
    return fail(std::string(kCanonicalEncodingFailed));
  }
  sink.finish();
  return "sha256:" + sha256_finalize_hex(hash);
}

Result<std::string, std::string> canonical_digest_of_members(
    const std::vector<std::pair<std::string_view, const Json*>>& members) {
  Sha256Stream hash;
  JsonSink sink([&hash](std::string_view piece) { hash.update(piece); });
  if (!json_writing::ValueWriter<CanonicalStyle>(sink).write_object_of(members)) {
    return fail(std::string(kCanonicalEncodingFailed));
  }
  sink.finish();
  return "sha256:" + sha256_finalize_hex(hash);
}

}  // namespace tessaron
