#include "common/json_values.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/base64.h"
#include "common/json_reader.h"

namespace tessaron {
namespace {

// The reader's value as JSON text, or its message.
template <class T>
std::function<std::string(const Json&)> shown(JsonValueReader<T> read) {
  return [read](const Json& value) {
    auto result = read(value);
    return result ? Json(result.value()).dump() : result.error();
  };
}

TEST(JsonValues, ReadOneTypeOrWordTheRefusal) {
  const auto u8 = shown(json_u8), u32 = shown(json_u32), u64 = shown(json_u64), i64 = shown(json_i64),
             text = shown(json_string), boolean = shown(json_bool), bytes = shown(json_base64_bytes);
  const struct {
    const std::function<std::string(const Json&)>& read;
    const char* json;
    const char* shown;
  } rows[] = {
      {u8, "255", "255"},
      {u8, "256", "invalid value: integer `256`, expected u8"},
      {u8, "-1", "invalid value: integer `-1`, expected u8"},
      {u8, "1.0", "invalid type: floating point `1.0`, expected u8"},
      {u32, "4294967295", "4294967295"},
      {u32, "4294967296", "invalid value: integer `4294967296`, expected u32"},
      {u32, "-1", "invalid value: integer `-1`, expected u32"},
      {u32, "\"1\"", "invalid type: string \"1\", expected u32"},
      {u64, "18446744073709551615", "18446744073709551615"},
      {u64, "-1", "invalid value: integer `-1`, expected u64"},
      {u64, "null", "invalid type: null, expected u64"},
      {u64, "1.5", "invalid type: floating point `1.5`, expected u64"},
      {i64, "-9223372036854775808", "-9223372036854775808"},
      {i64, "9223372036854775807", "9223372036854775807"},
      {i64, "9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
      {i64, "true", "invalid type: boolean `true`, expected i64"},
      {text, "\"x\"", "\"x\""},
      {text, "5", "invalid type: integer `5`, expected a string"},
      {text, "null", "invalid type: null, expected a string"},
      {boolean, "false", "false"},
      {boolean, "0", "invalid type: integer `0`, expected a boolean"},
      {bytes, "\"SGk=\"", "\"Hi\""},
      {bytes, "\"\"", "\"\""},
      {bytes, "\"SGk\"", "invalid value: text that is not base64, expected base64 text"},
      {bytes, "\"SG k=\"", "invalid value: text that is not base64, expected base64 text"},
      {bytes, "[72,105]", "invalid type: sequence, expected base64 text"},
      {bytes, "null", "invalid type: null, expected base64 text"},
  };
  for (const auto& row : rows) {
    auto value = read_json(row.json);
    ASSERT_TRUE(value) << row.json;
    EXPECT_EQ(row.read(value.value()), row.shown) << row.json;
  }
}

TEST(JsonValues, Base64BytesKeepEveryByteValue) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  auto bytes = json_base64_bytes(Json(base64_encode(all)));
  ASSERT_TRUE(bytes);
  ASSERT_EQ(bytes.value().size(), 256u);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(static_cast<unsigned char>(bytes.value()[b]), b);
}

}  // namespace
}  // namespace tessaron
