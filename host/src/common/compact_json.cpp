/*
 * Supplies the name order and number rules with which the shared ValueWriter template writes
 * compact JSON, into a sink or a string.
 */
#include "common/compact_json.h"

#include "common/json_value_writer.h"

namespace tessaron {

namespace {

// The number writers answer true whatever the value, so no number, NaN included, makes a write
// fail through this style.
struct CompactStyle {
  static bool name_less(const std::string& a, const std::string& b) { return a < b; }  // bytes, unsigned
  static bool write_integer(JsonSink& out, std::int64_t v) {
    append_json_integer(out, v);
    return true;
  }
  static bool write_unsigned(JsonSink& out, std::uint64_t v) {
    append_json_integer(out, v);
    return true;
  }
  static bool write_float(JsonSink& out, double v) {
    append_float_text(out, v);
    return true;
  }
};

}  // namespace

Status<std::string> write_compact_json(const Json& value, JsonSink& out) {
  return json_writing::ValueWriter<CompactStyle>(out).write(value);
}

Result<std::string, std::string> compact_json_text(const Json& value) {
  return json_writing::text_of<CompactStyle>(value);
}

}  // namespace tessaron
