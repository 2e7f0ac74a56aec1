/*
 * Pins the exact JSON text in which native errors leave the host, the translation of outbox errors
 * into that form, and the shape of random ids. The JSON cases compare whole strings, so key order
 * and absent keys count as much as values.
 */
#include "native_error.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "common/os_random.h"

namespace tessaron {
namespace {

TEST(NativeError, JsonFormsByCode) {
  struct Case {
    NativeError error;
    const char* json;
  };
  // "reference" appears only when one was given, between code and details. An empty message stays
  // as an empty string, and a revision of 0 or -3 is written out as it is.
  const Case cases[] = {
      {native_command_failed("x"), R"({"version":1,"code":"NATIVE_COMMAND_FAILED","details":{"message":"x"}})"},
      {native_command_failed(""), R"({"version":1,"code":"NATIVE_COMMAND_FAILED","details":{"message":""}})"},
      {native_error_with_code("DOCUMENT_FOUNDATION_FAILED", "bad"),
       R"({"version":1,"code":"DOCUMENT_FOUNDATION_FAILED","details":{"message":"bad"}})"},
      {revision_conflict_error(0), R"({"version":1,"code":"REVISION_CONFLICT","details":{"currentRevision":0}})"},
      {revision_conflict_error(-3), R"({"version":1,"code":"REVISION_CONFLICT","details":{"currentRevision":-3}})"},
      {native_error_new("X", std::string("ref-1"), Json::object()),
       R"({"version":1,"code":"X","reference":"ref-1","details":{}})"},
  };
  for (const Case& c : cases) EXPECT_EQ(native_error_to_json(c.error).dump(), c.json);
}

TEST(NativeError, OutboxErrorsMapOneToOne) {
  using K = OutboxError::Kind;
  struct Case {
    OutboxError error;
    const char* json;
  };
  // Fields left out of a case keep their defaults. Only those that belong to the kind reach the
  // details: 7 becomes currentRevision, the last two strings become from and to, and kinds without
  // any give an empty object.
  const Case cases[] = {
      {{K::Validation, "rule broken"}, R"({"version":1,"code":"VALIDATION_ERROR","details":{"message":"rule broken"}})"},
      {{K::NotFound}, R"({"version":1,"code":"NOT_FOUND","details":{}})"},
      {{K::RevisionConflict, "", 7}, R"({"version":1,"code":"REVISION_CONFLICT","details":{"currentRevision":7}})"},
      {{K::InvalidTransition, "", 0, "submitted", "downloaded"},
       R"({"version":1,"code":"INVALID_TRANSITION","details":{"from":"submitted","to":"downloaded"}})"},
      {{K::IdempotencyConflict}, R"({"version":1,"code":"IDEMPOTENCY_CONFLICT","details":{}})"},
      {{K::Persistence}, R"({"version":1,"code":"PERSISTENCE_ERROR","details":{}})"},
  };
  for (const Case& c : cases) EXPECT_EQ(native_error_to_json(outbox_error_to_native_error(c.error)).dump(), c.json);
}

TEST(RandomHexId, PrefixColonAnd32LowercaseHexDigits) {
  const std::regex form("document-version:[0-9a-f]{32}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = random_hex_id("document-version");
    ASSERT_TRUE(std::regex_match(id, form)) << id;
    // The prefix has 16 characters; the colon and 32 digits add 33, making 49.
    EXPECT_EQ(id.size(), std::string("document-version").size() + 33);
    seen.insert(id);
  }
  // The set drops duplicates, so 200 entries mean that no id came twice.
  EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace tessaron
