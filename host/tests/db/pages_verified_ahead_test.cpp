#include "db/pages_verified_ahead.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/cipher_pages.h"
#include "support/database_fixture.h"
#include "support/temp_folder.h"

namespace tessaron::db {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

void damage_page(const fs::path& path, int page) { flip_byte(path, 4096 * page + 2000); }

// The check's answer on a keyed connection with the pages verified ahead, the file kept whole or by its pages'
// digests, and damaged before the pages were read ahead, after, or not at all: a page whose bytes changed
// since it passed is checked again and fails.
TEST(PagesVerifiedAhead, APageDamagedBeforeOrAfterItWasReadAheadStillFailsTheCheck) {
  enum class Damage { none, before, after };
  for (const std::int64_t kept_whole_bytes : {kKeptWholeBytes, std::int64_t{0}})
  for (const Damage damage : {Damage::none, Damage::before, Damage::after}) {
    TempFolder folder;
    const fs::path path = folder / "a.db";
    make_database(path, kKey, std::vector<std::string>(2000, std::string(100, 'x')));
    Connection connection = open_test_database(path, kKey);
    ASSERT_TRUE(query_int64(connection, "SELECT COUNT(*) FROM sqlite_master").ok());
    if (damage == Damage::before) damage_page(path, 20);
    const PagesVerifiedAhead ahead(connection, kept_whole_bytes);
    EXPECT_TRUE(ahead.installed());
    if (damage == Damage::after) damage_page(path, 20);
    auto report = query_text(connection, "PRAGMA integrity_check");
    if (damage == Damage::none) {
      ASSERT_TRUE(report.ok()) << report.error();
      EXPECT_EQ(report.value(), "ok");
    } else {
      EXPECT_FALSE(report.ok() && report.value() == "ok") << static_cast<int>(damage) << " " << kept_whole_bytes;
    }
  }
}

// Only the thread and the connection that read ahead use what was read: a second table on the same thread
// is refused, and the first goes with its instance.
TEST(PagesVerifiedAhead, OneTableAtATimeOnAThread) {
  TempFolder folder;
  const fs::path path = folder / "a.db";
  make_database(path, kKey, std::vector<std::string>(200, std::string(100, 'y')));
  Connection first = open_test_database(path, kKey);
  Connection second = open_test_database(path, kKey);
  ASSERT_TRUE(query_int64(first, "SELECT COUNT(*) FROM sqlite_master").ok());
  ASSERT_TRUE(query_int64(second, "SELECT COUNT(*) FROM sqlite_master").ok());
  {
    const PagesVerifiedAhead ahead(first);
    EXPECT_TRUE(ahead.installed());
    const PagesVerifiedAhead refused(second);
    EXPECT_FALSE(refused.installed());
    EXPECT_EQ(query_text(second, "PRAGMA integrity_check").value(), "ok");
  }
  const PagesVerifiedAhead again(second);
  EXPECT_TRUE(again.installed());
  EXPECT_EQ(query_text(second, "PRAGMA integrity_check").value(), "ok");
}

// A plaintext file has no HMAC to take: nothing is read ahead.
TEST(PagesVerifiedAhead, APlaintextFileIsNotReadAhead) {
  TempFolder folder;
  const fs::path path = folder / "plain.db";
  make_database(path, std::nullopt, {"one"});
  Connection connection = open_test_database(path, std::nullopt);
  ASSERT_TRUE(query_int64(connection, "SELECT COUNT(*) FROM sqlite_master").ok());
  EXPECT_FALSE(PagesVerifiedAhead(connection).installed());
}

}  // namespace
}  // namespace tessaron::db
