/*
 * Pins the results of small helpers that turn a value, a row count, a database result or a list of
 * texts into either success or a fixed repository error, and of the one that builds an outcome
 * from an id.
 */
#include <gtest/gtest.h>

#include "repositories/record_checks.h"

namespace tessaron::repositories {
namespace {

TEST(RequireAllowedValue, ComparesBytesExactly) {
  struct Case {
    const char* value;
    bool passes;
  };
  // Case, a leading space, and an underscore in place of a hyphen each make a value invalid, so
  // nothing is trimmed or folded before the comparison.
  for (const Case& c : {Case{"active", true}, Case{"mapping-suggested", true}, Case{"Active", false},
                        Case{" active", false}, Case{"", false}, Case{"mapping_suggested", false}}) {
    const auto checked = require_allowed_value(
        c.value, {"active", "transitional", "repealed", "unverified", "mapping-suggested", "verified", "rejected"},
        "status");
    EXPECT_EQ(checked.ok(), c.passes) << c.value;
    if (!checked.ok()) {
      EXPECT_EQ(checked.error(), repository_validation_error("status is invalid"));
    }
  }
  EXPECT_TRUE(require_allowed_value("other", {"hearing", "limitation", "filing", "other"}, "type").ok());
  EXPECT_EQ(require_allowed_value("OTHER", {"hearing", "limitation", "filing", "other"}, "type").error(),
            repository_validation_error("type is invalid"));
}

TEST(RequireSingleRowChanged, OnlyOneRowPasses) {
  EXPECT_TRUE(require_single_row_changed(1, "citation").ok());
  // Zero rows and two rows give the same not-found error, so a caller cannot tell them apart by
  // it.
  EXPECT_EQ(require_single_row_changed(0, "citation").error(), repository_not_found("citation"));
  EXPECT_EQ(require_single_row_changed(2, "citation").error(), repository_not_found("citation"));
}

TEST(PersistenceErrorOnFailure, DropsTheDatabaseText) {
  // The constraint text names a table and column; the reply must carry neither.
  const auto failed = persistence_error_on_failure(Result<std::int64_t, std::string>(fail(std::string("UNIQUE constraint failed: clients.id"))));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(repository_error_to_json(failed.error()).dump(),
            R"({"code":"PERSISTENCE_ERROR","message":"The local repository operation failed"})");
  // A successful zero passes through as a value and is not taken for failure.
  EXPECT_EQ(persistence_error_on_failure(Result<std::int64_t, std::string>(std::int64_t{0})).value(), 0);
}

TEST(OutcomeWithId, HoldsOnlyTheId) {
  const ExecutorOutcome outcome = outcome_with_id("issue.created", "i-1");
  EXPECT_EQ(outcome.event_type, "issue.created");
  EXPECT_EQ(outcome.data.dump(), R"({"id":"i-1"})");
}

TEST(RequireAtMostBytes, TheFirstLongerTextInOrderIsTooLarge) {
  const std::string limit(4, 'x');
  // The limit is inclusive and counts bytes: two accented letters of two bytes each make exactly
  // 4.
  EXPECT_TRUE(require_at_most_bytes({{"", "email"}, {limit, "phone"}, {"\xC3\xA9\xC3\xA9", "company"}}, 4).ok());
  // Both phone (5 bytes) and company (6) exceed 4; list order decides which is named, not length.
  EXPECT_EQ(require_at_most_bytes({{"", "email"}, {"xxxxx", "phone"}, {"xxxxxx", "company"}}, 4).error(),
            repository_validation_error("phone is too large"));
  // Three characters, but 6 bytes, so a limit of 5 refuses them.
  EXPECT_EQ(require_at_most_bytes({{"\xC3\xA9\xC3\xA9\xC3\xA9", "value"}}, 5).error(),
            repository_validation_error("value is too large"));
}

}  // namespace
}  // namespace tessaron::repositories
