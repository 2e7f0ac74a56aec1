#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>

#include "db/locked_heap.h"
#include "support/engine_text.h"

namespace {

using tessaron::testing_support::query_text;

TEST(SqlCipher, KeyedDatabaseIsEncryptedAndReportsItsVersion) {
  const auto folder = std::filesystem::temp_directory_path() / ("tessaron-sqlcipher-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "keyed.db").string();
  const char* key = "PRAGMA key = \"x'2DD29CA851E7B56E4697B0E1F08507293D761A05CE4D1B628663F411A8086D99'\"";

  tessaron::db::initialize_engine();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, key, nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(query_text(db, "PRAGMA cipher_version"), "4.5.5 community");
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES ('secret row');", nullptr, nullptr, nullptr),
            SQLITE_OK);
  EXPECT_EQ(query_text(db, "SELECT sqlite_version()"), "3.42.0");
  sqlite3_close(db);

  std::ifstream file(path, std::ios::binary);
  std::string header(16, '\0');
  file.read(header.data(), 16);
  EXPECT_NE(header, std::string("SQLite format 3\0", 16));

  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, key, nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(query_text(db, "SELECT x FROM t"), "secret row");
  sqlite3_close(db);
  std::filesystem::remove_all(folder);
}

// The cipher keeps its HMAC keyed and its cipher contexts from page to page: a rekey reads every page under
// one key and writes it under the other, in turn, and a changed byte of any page must still fail its HMAC.
TEST(SqlCipher, PagesReadAndWrittenUnderTwoKeysInTurnKeepEachKeyAndAChangedPageFailsItsCheck) {
  const auto folder = std::filesystem::temp_directory_path() / ("tessaron-sqlcipher-keys-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "rekeyed.db").string();
  const char* first = "PRAGMA key = \"x'2DD29CA851E7B56E4697B0E1F08507293D761A05CE4D1B628663F411A8086D99'\"";
  const char* second = "PRAGMA key = \"x'7F1C0B3A9E2D4C5B6A79881726354453627180F9E8D7C6B5A4938271605F4E3D'\"";
  const auto open_keyed = [&](const char* key) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, key, nullptr, nullptr, nullptr), SQLITE_OK);
    return db;
  };

  tessaron::db::initialize_engine();
  sqlite3* db = open_keyed(first);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE t(x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
                         "INSERT INTO t SELECT randomblob(1000) FROM n;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA rekey = \"x'7F1C0B3A9E2D4C5B6A79881726354453627180F9E8D7C6B5A4938271605F4E3D'\"",
                         nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(db);
  EXPECT_EQ(query_text(db, "SELECT count(*) FROM t"), "400");
  sqlite3_close(db);

  db = open_keyed(second);
  EXPECT_EQ(query_text(db, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(query_text(db, "SELECT count(*) FROM t"), "400");
  sqlite3_close(db);
  db = open_keyed(first);
  EXPECT_NE(sqlite3_exec(db, "SELECT count(*) FROM t", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  // One byte of the tenth page's data changed: its HMAC no longer fits, whatever pages were read before it.
  {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekg(9 * 4096 + 100);
    char byte = 0;
    file.read(&byte, 1);
    byte = static_cast<char>(byte ^ 0x01);
    file.seekp(9 * 4096 + 100);
    file.write(&byte, 1);
  }
  db = open_keyed(second);
  EXPECT_NE(query_text(db, "PRAGMA integrity_check"), "ok");
  sqlite3_close(db);
  std::filesystem::remove_all(folder);
}

// sqlite3_sleep answers the milliseconds it asked the system for: an engine built without usleep rounds
// every wait up to whole seconds, and a writer that loses a lock race then waits a second or more.
TEST(SqlCipher, BusyWaitsSleepInMilliseconds) {
  tessaron::db::initialize_engine();
  EXPECT_EQ(sqlite3_sleep(1), 1);
  EXPECT_EQ(sqlite3_sleep(20), 20);
}

}  // namespace
