/*
 * Checks the steps that guard an encrypted workspace database: unlocking with a key, probing
 * whether that key decrypts the file, verifying the whole file, recognising a plaintext header and
 * building an ATTACH statement. Unlocking succeeds even with a wrong key of the right form, so the
 * probe has to follow it, and verification goes further by finding damaged pages and indexes.
 * Error texts are compared closely because they separate a file that needs recovery from one that
 * is busy or on a failing disk. The files are made in temporary folders, damaged or locked on
 * purpose, and then opened again.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "commands/db/database_maintenance.h"
#include "support/cipher_pages.h"
#include "support/database_fixture.h"
#include "secure_storage/database_unlock.h"
#include "support/fault_injection.h"
#include "support/temp_folder.h"

namespace tessaron {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// The file must already exist. EXPECT_TRUE is used because ASSERT_TRUE does not compile in a
// function that returns a value.
db::Connection open_file(const fs::path& path) {
  auto connection = db::Connection::open(path, db::OpenMode::MustExist);
  EXPECT_TRUE(connection.ok()) << connection.error();
  return std::move(connection).value();
}

TEST(DatabaseUnlock, TheRightKeyUnlocksAndPassesTheProbe) {
  TempFolder folder;
  const fs::path path = folder / "a.db";
  make_database(path, kKey, {"one"});
  auto connection = open_file(path);
  ASSERT_TRUE(unlock_database(connection, kKey).ok());
  EXPECT_TRUE(probe_workspace_key(connection).ok());
  EXPECT_TRUE(verify_encrypted_database(path, kKey).ok());
}

TEST(DatabaseUnlock, AWrongKeyUnlocksButFailsTheProbeAndTheVerification) {
  TempFolder folder;
  const fs::path path = folder / "a.db";
  make_database(path, kKey, {"one"});
  auto connection = open_file(path);
  // SQLCipher does not test a key when it is set; a wrong one shows up at the first page read,
  // which is the probe's work.
  ASSERT_TRUE(unlock_database(connection, kOtherKey).ok());
  EXPECT_EQ(storage_error_text(probe_workspace_key(connection).error()),
            "RECOVERY_REQUIRED: The workspace key cannot decrypt this database");
  EXPECT_EQ(verify_encrypted_database(path, kOtherKey).error(),
            "Encrypted database verification failed: file is not a database");
}

// The probe's answer on a fresh connection with the right key: "ok", or the kind and the text.
std::string probe_answer(const fs::path& path, const std::string& key) {
  auto connection = db::Connection::open(path, db::OpenMode::MustExist);
  if (!connection) return "open failed: " + connection.error();
  // With no busy timeout a lock held elsewhere is reported at once instead of being waited for.
  if (!connection.value().set_busy_timeout(0) || !unlock_database(connection.value(), key)) return "unlock failed";
  auto probed = probe_workspace_key(connection.value());
  return probed ? "ok" : storage_error_text(probed.error());
}

TEST(DatabaseUnlock, OnlyANotADatabaseAnswerOfTheProbeAsksForRecovery) {
  TempFolder folder;
  const fs::path path = folder / "a.db";
  make_database(path, kKey, {"one"});
  {
    // The WAL mode is recorded in the file and outlasts this connection. Closing it at the end of
    // the block removes the shared-memory file, so the next probe has to create one again.
    auto wal = open_test_database(path, kKey);
    ASSERT_TRUE(wal.execute_batch("PRAGMA journal_mode = WAL").ok());
  }
  EXPECT_EQ(probe_answer(path, kOtherKey), "RECOVERY_REQUIRED: The workspace key cannot decrypt this database");

  // A disk that takes no more bytes: the write that sizes the shared-memory file fails with ENOSPC.
  const int full = run_with_injected_fault("pwrite64:error=ENOSPC", [&](const auto& faults_on) {
    // Switched on before the probe opens the file. The recovery text is tested first, so a false
    // call for recovery gets its own number, apart from other wrong answers.
    faults_on();
    const std::string answer = probe_answer(path, kKey);
    if (answer.rfind("RECOVERY_REQUIRED", 0) == 0) return 10;
    return answer == "Unable to open workspace database: disk I/O error" ? 0 : 11;
  });
  EXPECT_EQ(full, 0) << "10: asked for recovery, 11: another answer";

  // A database that another connection holds exclusively is busy, not undecryptable.
  auto holder = open_test_database(path, kKey);
  // Leaving WAL comes first, because there BEGIN EXCLUSIVE alone would still let other connections
  // read. The transaction stays open until holder is destroyed at the end of the test.
  ASSERT_TRUE(holder.execute_batch("PRAGMA journal_mode = DELETE; PRAGMA locking_mode = EXCLUSIVE; "
                                   "BEGIN EXCLUSIVE; INSERT INTO items(label) VALUES ('held');")
                  .ok());
  EXPECT_EQ(probe_answer(path, kKey), "Unable to open workspace database: database is locked");
}

TEST(DatabaseUnlock, KeysOfAnyOtherFormAreRefusedBeforeTheEngineSeesThem) {
  // Beside the empty key and lengths of 63 and 65, three keys have 64 characters with something
  // other than a hexadecimal digit in them. The last swaps two digits for quotes, which could end
  // the key literal early.
  const std::string bad_keys[] = {
      "",
      kKey.substr(1),
      kKey + "0",
      kKey.substr(1) + "g",
      kKey.substr(1) + " ",
      kKey.substr(2) + "'\"",
  };
  auto connection = db::Connection::open(":memory:", db::OpenMode::CreateIfMissing);
  for (const auto& key : bad_keys) {
    EXPECT_EQ(unlock_database(connection.value(), key).error(),
              "Unable to unlock encrypted workspace database: the key is not 64 hexadecimal digits")
        << key;
  }
  std::string upper = kKey;
  // The cast to unsigned char matters because toupper is undefined for negative values. Upper-case
  // digits are accepted, on the same connection that refused the bad keys.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(unlock_database(connection.value(), upper).ok());
}

TEST(DatabaseUnlock, TheCipherVersionMustBeReported) {
  struct Case {
    const char* version_query;
    const char* expected;  // nullptr: success
  };
  // The blank answer is a space, a tab and U+3000, so trimming has to know Unicode spaces and not
  // just ASCII ones. NULL counts as blank too, while a query that fails or has no row is reported
  // as an unavailable cipher.
  const Case cases[] = {
      {"PRAGMA cipher_version", nullptr},
      // An engine without the cipher knows no such pragma and answers it with no row.
      {"PRAGMA tessaron_no_such_pragma", "SQLCipher is unavailable: Query returned no rows"},
      {"SELECT ' \t\u3000'", "SQLCipher did not report an encryption version"},
      {"SELECT NULL", "SQLCipher did not report an encryption version"},
      {"SELECT * FROM nowhere", "SQLCipher is unavailable: no such table: nowhere"},
  };
  for (const auto& c : cases) {
    auto connection = db::Connection::open(":memory:", db::OpenMode::CreateIfMissing);
    auto unlocked = detail::unlock_database_with(connection.value(), kKey, c.version_query);
    if (c.expected == nullptr) {
      EXPECT_TRUE(unlocked.ok()) << unlocked.error();
    } else {
      ASSERT_FALSE(unlocked.ok()) << c.version_query;
      EXPECT_EQ(unlocked.error(), c.expected);
    }
  }
}

TEST(DatabaseVerification, PlaintextAndMissingFilesFail) {
  TempFolder folder;
  const fs::path plain = folder / "plain.db";
  make_database(plain, std::nullopt, {"one"});
  // Reading a plaintext file as encrypted pages gives the same error as a wrong key.
  EXPECT_EQ(verify_encrypted_database(plain, kKey).error(),
            "Encrypted database verification failed: file is not a database");

  // A missing file is never created and never passes as an empty database.
  const fs::path missing = folder / "missing.db";
  EXPECT_EQ(verify_encrypted_database(missing, kKey).error(),
            "Unable to open encrypted database for verification: unable to open database file");
  EXPECT_FALSE(fs::exists(missing));
  // The byte 0xFE never occurs in UTF-8, so the path itself is refused.
  EXPECT_EQ(verify_encrypted_database("/tmp/\xfe.db", kKey).error(),
            "Unable to open encrypted database for verification: path is not valid UTF-8");
}

TEST(DatabaseVerification, ADamagedPageFailsTheCheck) {
  TempFolder folder;
  const fs::path path = folder / "a.db";
  // 200,000 bytes of labels make the file long enough for the offset flipped below, 4096 * 20 +
  // 2000 = 83,920.
  std::vector<std::string> labels(2000, std::string(100, 'x'));
  make_database(path, kKey, labels);
  {
    // Flip a byte in the middle of a page well past the schema page.
    flip_byte(path, 4096 * 20 + 2000);
  }
  auto verified = verify_encrypted_database(path, kKey);
  ASSERT_FALSE(verified.ok());
  // The first page is intact, so the key is accepted and the damage surfaces in the integrity
  // check, under a different prefix than a wrong key gives.
  EXPECT_TRUE(verified.error().starts_with("Encrypted database integrity check failed: ")) << verified.error();
}

// Two tables whose indexes trade their b-trees: every page decrypts and every b-tree is sound, but the rows of
// each table are missing from its index, which only the check's pass over the rows finds.
TEST(DatabaseVerification, AnIndexThatDisagreesWithItsTableFailsTheCheck) {
  TempFolder folder;
  const fs::path path = folder / "a.db";
  {
    auto connection = open_test_database(path, kKey);
    ASSERT_TRUE(connection
                    .execute_batch("CREATE TABLE first(a TEXT); CREATE INDEX first_a ON first(a);"
                                   "CREATE TABLE second(b TEXT); CREATE INDEX second_b ON second(b);"
                                   "INSERT INTO first(a) VALUES ('one'), ('two');"
                                   "INSERT INTO second(b) VALUES ('three'), ('four'), ('five');")
                    .ok());
  }
  // Passing here shows the file is sound before the trade, so the later failure comes from the
  // trade alone.
  EXPECT_TRUE(verify_encrypted_database(path, kKey).ok());
  {
    auto connection = open_test_database(path, kKey);
    // Both root pages are read before either is changed; otherwise the second update could write
    // back a number already traded.
    const auto first = db::query_int64(connection, "SELECT rootpage FROM sqlite_schema WHERE name = 'first_a'");
    const auto second = db::query_int64(connection, "SELECT rootpage FROM sqlite_schema WHERE name = 'second_b'");
    ASSERT_TRUE(first.ok() && second.ok());
    // SQLite refuses ordinary updates of sqlite_schema until this is on.
    ASSERT_TRUE(connection.execute_batch("PRAGMA writable_schema = ON").ok());
    auto trade = connection.prepare("UPDATE sqlite_schema SET rootpage = ?1 WHERE name = ?2");
    ASSERT_TRUE(trade.ok()) << trade.error();
    for (const auto& [root, name] : {std::pair{second.value(), "first_a"}, std::pair{first.value(), "second_b"}}) {
      ASSERT_TRUE(trade.value().bind_all(root, name).ok());
      ASSERT_TRUE(trade.value().run().ok());
      // A statement that has run must be reset before SQLite accepts new bindings for the next
      // round.
      ASSERT_TRUE(trade.value().reset().ok());
    }
  }
  // The trading connection is closed by now, so the check opens the file anew and reads the
  // changed root pages from the schema.
  auto verified = verify_encrypted_database(path, kKey);
  ASSERT_FALSE(verified.ok());
  EXPECT_TRUE(verified.error().starts_with("Encrypted database integrity check failed: ")) << verified.error();
  EXPECT_NE(verified.error().find("missing from index"), std::string::npos) << verified.error();
}

TEST(DatabaseHeader, OnlyACompletePlaintextHeaderCountsAsPlaintext) {
  TempFolder folder;
  make_database(folder / "plain.db", std::nullopt, {"one"});
  make_database(folder / "encrypted.db", kKey, {"one"});
  // One byte short: the full header is these 15 characters and a closing NUL, 16 bytes in all.
  folder.make_file("short.db", std::string("SQLite format 3", 15));
  folder.make_file("empty.db", "");
  // The explicit length keeps the NUL, at which a string built from the bare literal would stop.
  folder.make_file("header-only.db", std::string("SQLite format 3\0", 16));
  struct Case {
    const char* name;
    bool plaintext;
  };
  // A missing or empty file is answered with false and no error. The 16 header bytes are enough
  // for true, even with no database behind them.
  const Case cases[] = {{"plain.db", true},  {"encrypted.db", false}, {"short.db", false},
                        {"empty.db", false}, {"missing.db", false},   {"header-only.db", true}};
  for (const auto& c : cases) {
    auto header = inspect_database_header(folder / c.name);
    ASSERT_TRUE(header.ok()) << c.name << ": " << header.error();
    EXPECT_EQ(header.value(), c.plaintext) << c.name;
  }
  EXPECT_FALSE(fs::exists(folder / "missing.db"));
  // Only a regular file is read: a FIFO would block the read for ever.
  const std::string fifo = folder / "fifo.db";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(inspect_database_header(fifo).error(), "Unable to inspect workspace database: fifo.db is not a regular file");
  // A folder is refused like the FIFO, and the message carries the last part of the path rather
  // than the whole.
  EXPECT_EQ(inspect_database_header(folder.path()).error(),
            "Unable to inspect workspace database: " + fs::path(folder.path()).filename().native() +
                " is not a regular file");
}

TEST(DatabasePathLiteral, QuotesAreDoubledAndTheTextIsUtf8) {
  // In an SQL string literal a doubled quote stands for one quote, so the path cannot end the
  // literal early.
  EXPECT_EQ(sqlite_path_literal("/work/client's files/ombra_matter.db"), "/work/client''s files/ombra_matter.db");
  // On Linux a backslash belongs to the file name.
  EXPECT_EQ(sqlite_path_literal("/work/a\\b/x.db"), "/work/a\\b/x.db");
  // A byte that is not UTF-8 becomes U+FFFD, three bytes long, so the result no longer names the
  // same file. The attach statement below refuses such a path instead.
  EXPECT_EQ(sqlite_path_literal("/work/\xff/x.db"), "/work/\xEF\xBF\xBD/x.db");
}

TEST(DatabasePathLiteral, TheAttachStatementRefusesKeysAndPathsThatWouldMislead) {
  EXPECT_EQ(attach_encrypted_statement("/w/it's.db", "encrypted", kKey).value().str(),
            "ATTACH DATABASE '/w/it''s.db' AS encrypted KEY \"x'" + kKey + "'\";");
  // SQLite can read a name starting with "file:" as a URI; the leading "./" keeps it an ordinary
  // relative path.
  EXPECT_EQ(attach_encrypted_statement("file:x.db", "encrypted", kKey).value().str(),
            "ATTACH DATABASE './file:x.db' AS encrypted KEY \"x'" + kKey + "'\";");
  // The extra quote would close the x'...' literal inside the statement, so the key is checked
  // before any text is built.
  EXPECT_EQ(attach_encrypted_statement("/w/x.db", "encrypted", kKey + "'").error(),
            "the key is not 64 hexadecimal digits");
  EXPECT_EQ(attach_encrypted_statement("/w/\xff.db", "encrypted", kKey).error(), "path is not valid UTF-8");
}

}  // namespace
}  // namespace tessaron
