/*
 * Converts one JSON value into a C++ integer, string, bool or byte string, or into the text of a
 * refusal. The unsigned readers share one template, which tests kind, then sign, then upper limit,
 * so a value of the wrong kind gets the "invalid type" text and only an integer can be called out
 * of range. The signed reader makes its own range test, and base64 text is decoded once its kind
 * is known.
 */
#include "common/json_values.h"

#include <limits>
#include <optional>

#include "common/base64.h"
#include "common/json_describe.h"

namespace tessaron {

namespace {

std::string out_of_range(const Json& value, std::string_view type) {
  return "invalid value: " + describe_json_value(value) + ", expected " + std::string(type);
}

// An integer from 0 to the largest value of T; a negative or larger integer is out of range. The reader
// of text keeps every integer from 0 up as unsigned; a value built in the host may hold it as signed.
template <class T>
Result<T, std::string> read_unsigned(const Json& value, std::string_view type) {
  if (!value.is_number_integer()) return fail(invalid_type_message(value, type));
  // The sign is tested while the value is still signed: read as uint64_t, -1 would become
  // 18446744073709551615 and pass as a u64.
  if (!value.is_number_unsigned() && value.get<std::int64_t>() < 0) return fail(out_of_range(value, type));
  const auto n = value.get<std::uint64_t>();
  // For a u8, 255 passes and 256 is refused; for a u64 this test is never true.
  if (n > std::numeric_limits<T>::max()) return fail(out_of_range(value, type));
  return static_cast<T>(n);
}

}  // namespace

Result<std::uint8_t, std::string> json_u8(const Json& value) { return read_unsigned<std::uint8_t>(value, "u8"); }

Result<std::uint32_t, std::string> json_u32(const Json& value) { return read_unsigned<std::uint32_t>(value, "u32"); }

Result<std::uint64_t, std::string> json_u64(const Json& value) { return read_unsigned<std::uint64_t>(value, "u64"); }

Result<std::int64_t, std::string> json_i64(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    // 9223372036854775807 passes; 9223372036854775808 is refused here, as the cast below would
    // turn it negative.
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return fail(out_of_range(value, "i64"));
    }
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return fail(invalid_type_message(value, "i64"));
}

Result<std::string, std::string> json_string(const Json& value) {
  if (!value.is_string()) return fail(invalid_type_message(value, "a string"));
  return value.get<std::string>();
}

Result<bool, std::string> json_bool(const Json& value) {
  if (!value.is_boolean()) return fail(invalid_type_message(value, "a boolean"));
  return value.get<bool>();
}

Result<std::string, std::string> json_base64_bytes(const Json& value) {
  if (!value.is_string()) return fail(invalid_type_message(value, "base64 text"));
  std::optional<std::string> bytes = base64_decode(value.get_ref<const std::string&>());
  // Unlike the integer refusals, this message is fixed and does not describe the value found.
  if (!bytes) return fail(std::string("invalid value: text that is not base64, expected base64 text"));
  return std::move(*bytes);
}

}  // namespace tessaron
