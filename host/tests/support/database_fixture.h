// Test helpers for real database files: plaintext and encrypted databases with a few rows, a crash image
// with committed rows still in the write-ahead log, and a look at what lies in a folder.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "db/sqlite.h"

namespace tessaron::testing_support {

// Creates real SQLite files for tests and reads them back, as rows through the engine or as raw
// bytes, names and mode bits. Both builders open through one helper that sets the key first, then
// add rows in a committed transaction; reading opens the file anew with the same key form. A
// failed ASSERT leaves just the helper it stands in, so the caller goes on with the failure
// recorded.
inline const std::string kKey = "2dd29ca851e7b56e4697b0e1f08507293d761a05ce4d1b628663f411a8086d99";
inline const std::string kOtherKey = "9f2c4a6b8d0e1f3a5c7e9b1d3f5a7c9e0b2d4f6a8c0e2b4d6f8a0c2e4b6d8f0a";

inline db::Connection open_test_database(const std::filesystem::path& path, const std::optional<std::string>& key) {
  auto connection = db::Connection::open(path, db::OpenMode::CreateIfMissing);
  EXPECT_TRUE(connection.ok()) << connection.error();
  if (key) {
    // Goes ahead of any statement that touches a page, since the engine needs the key to read or
    // write one. The x'...' form hands over the hex digits as raw key bytes, not as a passphrase.
    const std::string pragma = "PRAGMA key = \"x'" + *key + "'\";";
    EXPECT_TRUE(connection.value().execute_batch(pragma).ok());
  }
  return std::move(connection).value();
}

// Can run twice on one database: the table is kept and new ids follow the highest one, so ORDER BY
// id gives insertion order.
inline void insert_labels(db::Connection& connection, const std::vector<std::string>& labels) {
  ASSERT_TRUE(connection.execute_batch("CREATE TABLE IF NOT EXISTS items(id INTEGER PRIMARY KEY, label TEXT)").ok());
  auto transaction = db::Transaction::begin(connection);
  ASSERT_TRUE(transaction.ok()) << transaction.error();
  auto insert = connection.prepare("INSERT INTO items(label) VALUES (?1)");
  ASSERT_TRUE(insert.ok()) << insert.error();
  for (const auto& label : labels) {
    ASSERT_TRUE(insert.value().bind(1, label).ok());
    ASSERT_TRUE(insert.value().run().ok());
    // A stepped statement refuses new bindings until it is reset.
    ASSERT_TRUE(insert.value().reset().ok());
  }
  ASSERT_TRUE(transaction.value().commit().ok());
}

// A database (plaintext without a key) holding the labels in table items.
inline void make_database(const std::filesystem::path& path, const std::optional<std::string>& key,
                          const std::vector<std::string>& labels) {
  auto connection = open_test_database(path, key);
  insert_labels(connection, labels);
}

// The labels of table items, or the engine's failure text.
inline std::vector<std::string> read_labels(const std::filesystem::path& path, const std::optional<std::string>& key) {
  auto connection = db::Connection::open(path, db::OpenMode::MustExist);
  if (!connection) return {"open failed: " + connection.error()};
  // A wrong key shows up not here but when prepare first reads the schema, as "prepare failed:
  // ...".
  if (key) (void)connection.value().execute_batch("PRAGMA key = \"x'" + *key + "'\";");
  auto select = connection.value().prepare("SELECT label FROM items ORDER BY id");
  if (!select) return {"prepare failed: " + select.error()};
  std::vector<std::string> labels;
  for (;;) {
    auto row = select.value().step();
    // Drops the labels gathered so far, so a partial list is never returned.
    if (!row) return {"step failed: " + row.error()};
    if (!row.value()) return labels;
    labels.push_back(select.value().column_text(0));
  }
}

// The files that an interrupted process leaves: the database in WAL mode with base_labels checkpointed
// into the file and wal_labels committed only to its "-wal".
inline void make_wal_crash_image(const std::filesystem::path& path, const std::optional<std::string>& key,
                                 const std::vector<std::string>& base_labels,
                                 const std::vector<std::string>& wal_labels) {
  namespace fs = std::filesystem;
  const fs::path image = path.native() + ".image";
  const fs::path wal = path.native() + "-wal";
  {
    auto connection = open_test_database(path, key);
    // Without automatic checkpoints, nothing moves wal_labels into the main file before the copy.
    ASSERT_TRUE(connection.execute_batch("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;").ok());
    insert_labels(connection, base_labels);
    // Empties the log, so what it holds afterwards comes from wal_labels alone.
    ASSERT_TRUE(connection.execute_batch("PRAGMA wal_checkpoint(TRUNCATE);").ok());
    insert_labels(connection, wal_labels);
    // Copied while the connection is open, because closing the last one checkpoints the log and
    // deletes it.
    fs::copy_file(path, image, fs::copy_options::overwrite_existing);
    fs::copy_file(wal, image.native() + "-wal", fs::copy_options::overwrite_existing);
  }
  fs::rename(image, path);
  fs::rename(image.native() + "-wal", wal);
  // Needs at least one entry in wal_labels: an empty transaction writes no frames and leaves the
  // log at zero bytes.
  ASSERT_GT(fs::file_size(wal), 0u);
}

// A missing file reads as an empty string.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline bool is_plaintext_file(const std::filesystem::path& path) {
  // The explicit length keeps the closing NUL: 15 characters plus it make 16. Shorter files
  // compare unequal.
  return read_file(path).substr(0, 16) == std::string("SQLite format 3\0", 16);
}

inline std::set<std::string> file_names(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

inline unsigned permission_bits(const std::filesystem::path& path) {
  // Zeroed so that a failed stat yields 0.
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 0777;
}

}  // namespace tessaron::testing_support
