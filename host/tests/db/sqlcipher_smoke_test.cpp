#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>

#include "db/locked_heap.h"

namespace {

std::string query_text(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  std::string out;
  if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0)) {
    out = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
  }
  sqlite3_finalize(statement);
  return out;
}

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

// sqlite3_sleep answers the milliseconds it asked the system for: an engine built without usleep rounds
// every wait up to whole seconds, and a writer that loses a lock race then waits a second or more.
TEST(SqlCipher, BusyWaitsSleepInMilliseconds) {
  tessaron::db::initialize_engine();
  EXPECT_EQ(sqlite3_sleep(1), 1);
  EXPECT_EQ(sqlite3_sleep(20), 20);
}

}  // namespace
