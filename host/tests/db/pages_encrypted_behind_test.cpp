#include "db/pages_encrypted_behind.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "secure_storage/database_unlock.h"
#include "secure_storage/encryption_migration.h"
#include "support/database_fixture.h"
#include "support/temp_folder.h"

namespace tessaron::db {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// About 12 MB of rows with an index on them, six times the default page cache: the export spills pages of the
// copy one at a time and reads many of them back (the index's pages come in no order).
std::vector<std::string> many_labels() {
  std::vector<std::string> labels;
  for (int i = 0; i < 24000; i++) {
    labels.push_back(std::to_string((i * 7919) % 24001) + std::string(400, static_cast<char>('a' + i % 26)));
  }
  return labels;
}

void make_plaintext_workspace(const fs::path& path, const std::vector<std::string>& labels) {
  make_database(path, std::nullopt, labels);
  Connection connection = open_test_database(path, std::nullopt);
  ASSERT_TRUE(connection.execute_batch("CREATE INDEX items_by_label ON items(label)").ok());
}

// Exports the plaintext database into an encrypted copy, its pages written behind or as before.
void export_copy(const fs::path& plain, const fs::path& copy, bool behind) {
  Connection connection = open_test_database(plain, std::nullopt);
  auto attach = attach_encrypted_statement(copy, "encrypted", kKey);
  ASSERT_TRUE(attach.ok());
  ASSERT_TRUE(connection.execute_batch(attach.value().str()).ok());
  {
    std::optional<PagesEncryptedBehind> written_behind;
    if (behind) {
      written_behind.emplace(connection, "encrypted");
      ASSERT_TRUE(written_behind->installed());
    }
    auto exported = connection.execute_batch("SELECT sqlcipher_export('encrypted'); DETACH DATABASE encrypted;");
    ASSERT_TRUE(exported.ok()) << exported.error();
  }
}

void expect_sound_copy(const fs::path& copy) {
  Connection connection = open_test_database(copy, kKey);
  auto report = query_text(connection, "PRAGMA integrity_check");
  ASSERT_TRUE(report.ok()) << report.error();
  EXPECT_EQ(report.value(), "ok");
  auto cipher_check = connection.prepare("PRAGMA cipher_integrity_check");
  ASSERT_TRUE(cipher_check.ok()) << cipher_check.error();
  auto row = cipher_check.value().step();
  ASSERT_TRUE(row.ok()) << row.error();
  EXPECT_FALSE(row.value()) << "the cipher's check reported a page";
}

// The copy written behind is as sound as the codec's own, as large, and holds the same rows.
TEST(PagesEncryptedBehind, TheCopyWrittenBehindMatchesTheCodecsOwn) {
  TempFolder folder;
  const auto labels = many_labels();
  make_plaintext_workspace(folder / "plain.db", labels);
  export_copy(folder / "plain.db", folder / "behind.db", true);
  export_copy(folder / "plain.db", folder / "before.db", false);
  EXPECT_EQ(fs::file_size(folder / "behind.db"), fs::file_size(folder / "before.db"));
  for (const char* name : {"behind.db", "before.db"}) {
    expect_sound_copy(folder / name);
    EXPECT_EQ(read_labels(folder / name, kKey), labels) << name;
  }
}

// A worker whose write fails (the file may not grow past 1 MiB) fails the export: the migration stops and the
// plaintext database is as it was.
TEST(PagesEncryptedBehind, AWorkersFailedWriteFailsTheEncryption) {
  TempFolder folder;
  const fs::path database = folder / "ombra_matter.db";
  const auto labels = many_labels();
  make_plaintext_workspace(database, labels);
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = before;
  small.rlim_cur = 1 << 20;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto encrypted = encrypt_plaintext_database(database, kKey);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(encrypted.ok());
  EXPECT_NE(encrypted.error().message.find("Unable to encrypt the existing workspace database"), std::string::npos)
      << encrypted.error().message;
  EXPECT_TRUE(is_plaintext_file(database));
  EXPECT_EQ(read_labels(database, std::nullopt), labels);
}

}  // namespace
}  // namespace tessaron::db
