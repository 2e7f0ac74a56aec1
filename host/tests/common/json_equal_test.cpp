#include "common/json_equal.h"

#include <gtest/gtest.h>

#include <string>

#include "common/canonical_json.h"
#include "common/json_reader.h"

namespace tessaron {
namespace {

Json read(const char* text) { return read_json(text).value(); }

TEST(JsonEqual, ComparesDocumentsNotTheirSpelling) {
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } rows[] = {
      {R"({"a":1,"b":[true,null,"x"]})", R"({"b":[true,null,"x"],"a":1})", true},
      {R"({"a":{"y":2,"x":1}})", R"({"a":{"x":1,"y":2}})", true},
      {"1", "1.0", false},
      {"1.0", "1.0", true},
      {"1.5", "1.50", true},
      {"-3", "-3", true},
      {"18446744073709551615", "18446744073709551615", true},
      {"18446744073709551615", "-1", false},
      {"5", "\"5\"", false},
      {"[1,2]", "[2,1]", false},
      {"[1]", "[1,1]", false},
      {R"({"a":1})", R"({"a":1,"b":1})", false},
      {R"({"a":1,"b":2})", R"({"a":1,"c":2})", false},
      {R"({"a":1,"b":2})", R"({"b":2,"a":3})", false},
      {R"("\u00e9")", "\"\xc3\xa9\"", true},
      {R"("e\u0301")", "\"\xc3\xa9\"", false},
      {"null", "false", false},
      {"{}", "[]", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(json_equal(read(row.a), read(row.b)), row.equal) << row.a << " vs " << row.b;
    EXPECT_EQ(json_equal(read(row.b), read(row.a)), row.equal) << row.b << " vs " << row.a;
  }
  // Signed and unsigned integers of one value are one integer.
  EXPECT_TRUE(json_equal(Json(std::int64_t{7}), Json(std::uint64_t{7})));
}

TEST(CanonicalDigestWithout, SkipsTopLevelMembersOnly) {
  const Json value = read(R"({"keep":1,"drop":{"drop":2},"nested":{"drop":3},"also":[4]})");
  Json copy = value;
  copy.erase("drop");
  copy.erase("also");
  EXPECT_EQ(canonical_digest_without(value, {"drop", "also", "absent"}).value(), canonical_digest(copy).value());
  EXPECT_EQ(canonical_digest_without(value, {}).value(), canonical_digest(value).value());
  // A value that is no object is digested whole.
  EXPECT_EQ(canonical_digest_without(read("[1]"), {"drop"}).value(), canonical_digest(read("[1]")).value());
  EXPECT_EQ(canonical_digest_without(Json("\xff"), {"x"}).error(), kCanonicalEncodingFailed);
}

}  // namespace
}  // namespace tessaron
