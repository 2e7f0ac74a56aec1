/*
 * Exercises the SQLite wrapper from opening a file to committing a transaction. Most tests work on
 * an in-memory database from open_memory(), while those about file names use a TempFolder. Calls
 * hand back a result that holds either a value or an error text, and the tests compare that text
 * exactly, so rewording a message breaks them. A statement is prepared, bound, then stepped, and
 * its columns are read while it stands on a row.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/database_fixture.h"
#include "db/sqlite.h"
#include "support/temp_folder.h"

namespace tessaron {
namespace {

using db::Connection;
using db::OpenMode;
using testing_support::TempFolder;

// Each call gives a new, empty database, because SQLite keeps a ":memory:" database private to the
// connection that opened it.
Connection open_memory() {
  auto connection = Connection::open(":memory:", OpenMode::CreateIfMissing);
  EXPECT_TRUE(connection.ok());
  return std::move(connection).value();
}

// One row carries a value of each storage class through bind_all and back. The empty optional must
// arrive as NULL, and typeof(b) shows that the bytes were stored as a blob and not as text.
TEST(SqliteConnection, BoundValuesOfEveryKindComeBackUnchanged) {
  auto db = open_memory();
  ASSERT_TRUE(db.execute_batch("CREATE TABLE v(t TEXT, i INTEGER, d REAL, b BLOB, n)").ok());
  auto insert = db.prepare("INSERT INTO v VALUES (?1, ?2, ?3, ?4, ?5)");
  ASSERT_TRUE(insert.ok());
  // The length is given because the text holds a NUL: 22 bytes before it, the NUL itself and 4
  // after it make 27. Without the length the string would end at byte 22, and a binding that stops
  // at a NUL would go unnoticed.
  const std::string text("it's; DROP TABLE v; --\0tail", 27);
  const unsigned char bytes[] = {0, 1, 0xff};
  // The smallest 64-bit integer is written as a subtraction because 9223372036854775808 does not
  // fit a long long literal before the minus sign applies.
  ASSERT_TRUE(insert.value()
                  .bind_all(text, std::int64_t{-9223372036854775807LL - 1}, 0.1,
                            db::BlobView{bytes, sizeof bytes}, std::optional<std::string>{})
                  .ok());
  ASSERT_TRUE(insert.value().run().ok());
  EXPECT_EQ(db.changes(), 1);

  auto select = db.prepare("SELECT t, i, d, b, n, typeof(b) FROM v");
  ASSERT_TRUE(select.ok());
  auto& row = select.value();
  ASSERT_TRUE(row.step().value());
  EXPECT_EQ(row.column_text(0), text);
  EXPECT_EQ(row.column_int64(1), -9223372036854775807LL - 1);
  EXPECT_EQ(row.column_double(2), 0.1);
  EXPECT_EQ(row.column_blob(3), (std::vector<std::uint8_t>{0, 1, 0xff}));
  EXPECT_TRUE(row.column_is_null(4));
  EXPECT_EQ(row.column_text(5), "blob");
  // Running out of rows is a success that holds false, not an error, so value() may be read here.
  EXPECT_FALSE(row.step().value());
}

// sqlite3_bind_blob given a null pointer binds NULL, for which typeof answers "null". An empty
// view has to reach the engine as a blob of length zero instead.
TEST(SqliteConnection, AnEmptyBlobIsABlobNotNull) {
  auto db = open_memory();
  auto select = db.prepare("SELECT typeof(?1), length(?1)");
  ASSERT_TRUE(select.value().bind(1, db::BlobView{}).ok());
  ASSERT_TRUE(select.value().step().value());
  EXPECT_EQ(select.value().column_text(0), "blob");
  EXPECT_EQ(select.value().column_int64(1), 0);
}

TEST(SqliteConnection, FailuresCarryTheEnginesDescription) {
  auto db = open_memory();
  struct Case {
    const char* sql;
    std::string expected;
  };
  // The first two texts come from SQLite itself. Its prepare call compiles only the first
  // statement and ignores the rest, so "SELECT 1; SELECT 2" would pass unless the wrapper looked
  // at what is left over.
  const Case cases[] = {
      {"SELEC 1", "near \"SELEC\": syntax error"},
      {"SELECT * FROM missing", "no such table: missing"},
      {"SELECT 1; SELECT 2", "Multiple statements provided"},
      {"", "statement is empty"},
  };
  for (const auto& c : cases) {
    auto statement = db.prepare(c.sql);
    ASSERT_FALSE(statement.ok()) << c.sql;
    EXPECT_EQ(statement.error(), c.expected) << c.sql;
  }
  // Text left after the first statement is accepted when it holds only a comment.
  EXPECT_TRUE(db.prepare("SELECT 1; -- a closing comment\n").ok());
  EXPECT_EQ(db::query_text(db, "SELECT 1 WHERE 0").error(), "Query returned no rows");
  EXPECT_EQ(db::query_int64(db, "SELECT 42").value(), 42);
  // The first CREATE succeeds and the second fails, so the batch reports the error of the
  // statement that stopped it.
  EXPECT_EQ(db.execute_batch("CREATE TABLE t(x); CREATE TABLE t(x);").error(), "table t already exists");
}

// SQLite uses the -wal and -journal names beside a database, so a planted entry there is refused
// just like one at the database's own name.
TEST(SqliteConnection, ALinkOrAFifoAtTheNameOrAtACompanionsNameIsRefusedWithoutBlocking) {
  struct Case {
    const char* planted;  // the name that gets the link or FIFO
    bool fifo;
    std::string expected;
  };
  const Case cases[] = {
      {"data.db", false, "data.db is a symbolic link"},
      {"data.db", true, "data.db is not a regular file"},
      {"data.db-wal", true, "data.db-wal is not a regular file"},
      {"data.db-journal", false, "data.db-journal is a symbolic link"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    const std::string target = folder.make_file("elsewhere.db", "");
    const std::string database = folder / "data.db";
    // For a companion's case the database is created first and closed again at the end of this
    // statement. The opens below then find a regular file at data.db, and only the companion can
    // be the reason for the refusal.
    if (std::string(c.planted) != "data.db") {
      ASSERT_TRUE(Connection::open(database, OpenMode::CreateIfMissing).ok());
    }
    const std::string planted = folder / c.planted;
    if (c.fifo) {
      // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so an
      // open that did not check the file type first could hang the test.
      ASSERT_EQ(mkfifo(planted.c_str(), 0600), 0);
    } else {
      std::filesystem::create_symlink(target, planted);
    }
    for (const OpenMode mode : {OpenMode::CreateIfMissing, OpenMode::MustExist}) {
      auto opened = Connection::open(database, mode);
      ASSERT_FALSE(opened.ok()) << c.planted;
      EXPECT_EQ(opened.error(), c.expected);
    }
    // The file the link points to must still have no bytes, which shows that nothing was written
    // through the link.
    EXPECT_EQ(std::filesystem::file_size(target), 0u) << c.planted;
  }
}

TEST(SqliteConnection, ForEachRowVisitsTheRowsInOrderAndStopsAtTheFirstFailure) {
  auto db = open_memory();
  struct Case {
    const char* name;
    const char* sql;
    // Visits count from 1, so 0 matches none of them.
    int failing_visit;  // the visit whose visitor fails, 0 for none
    std::vector<std::int64_t> visited;
    std::string failure;  // empty for success
  };
  // In the last case abs() of the smallest 64-bit integer has no 64-bit result, so the second step
  // fails. The visitor has seen only 1 by then, and the row with 3 is never reached.
  const Case cases[] = {
      {"every row", "SELECT column1 FROM (VALUES (1), (2), (3))", 0, {1, 2, 3}, ""},
      {"no row", "SELECT 1 WHERE 0", 0, {}, ""},
      {"the visitor fails", "SELECT column1 FROM (VALUES (1), (2), (3))", 2, {1, 2}, "visit 2 failed"},
      {"a later step fails", "SELECT abs(column1) FROM (VALUES (1), (-9223372036854775807 - 1), (3))", 0, {1},
       "integer overflow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto statement = db.prepare(c.sql);
    ASSERT_TRUE(statement.ok()) << statement.error();
    std::vector<std::int64_t> visited;
    auto walked = db::for_each_row(statement.value(), [&](db::Statement& row) -> Status<std::string> {
      visited.push_back(row.column_int64(0));
      // The row is recorded before the failure is returned, so failing on visit 2 leaves {1, 2}
      // and not {1}.
      if (static_cast<int>(visited.size()) == c.failing_visit) {
        return fail("visit " + std::to_string(c.failing_visit) + " failed");
      }
      return ok_unit();
    });
    EXPECT_EQ(visited, c.visited);
    EXPECT_EQ(walked.ok() ? std::string() : walked.error(), c.failure);
  }
}

TEST(SqliteConnection, BindingOutOfRangeFails) {
  auto db = open_memory();
  auto select = db.prepare("SELECT ?1");
  // The statement has one parameter and parameters count from 1, so index 2 is out of range. The
  // engine's message says "column" even for a parameter.
  EXPECT_EQ(select.value().bind(2, std::int64_t{1}).error(), "column index out of range");
}

TEST(SqliteConnection, MustExistNeverCreatesTheFile) {
  TempFolder folder;
  const std::string path = folder / "missing.db";
  auto connection = Connection::open(path, OpenMode::MustExist);
  ASSERT_FALSE(connection.ok());
  EXPECT_EQ(connection.error(), "unable to open database file");
  // The failed open must not leave an empty file behind. The same path then opens with
  // CreateIfMissing, so only the mode made the difference.
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(Connection::open(path, OpenMode::CreateIfMissing).ok());
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(SqliteConnection, PathsThatNameAnotherFileAreRefused) {
  // The 11 bytes are "/tmp/a", a NUL and "b.db". Passed on as a C string, the path would end at
  // the NUL and name /tmp/a, a different file.
  EXPECT_EQ(Connection::open(std::string("/tmp/a\0b.db", 11), OpenMode::CreateIfMissing).error(),
            "path contains a NUL character");
  // The byte 0xff occurs nowhere in valid UTF-8.
  EXPECT_EQ(Connection::open("/tmp/\xff.db", OpenMode::CreateIfMissing).error(), "path is not valid UTF-8");
}

// Read as an SQLite URI, this name would ask for an in-memory database and leave no file on disk.
// Finding a file with the whole name, question mark included, proves it was taken literally.
TEST(SqliteConnection, ARelativeNameBeginningWithFileIsAPlainFileName) {
  TempFolder folder;
  const auto previous = std::filesystem::current_path();
  // The name has to start with "file:", so it cannot carry a folder and the working directory
  // moves instead. That directory belongs to the whole process. The open is checked with EXPECT,
  // which does not return on failure, so the restoring line still runs.
  std::filesystem::current_path(folder.path());
  { EXPECT_TRUE(Connection::open("file:x.db?mode=memory", OpenMode::CreateIfMissing).ok()); }
  std::filesystem::current_path(previous);
  EXPECT_TRUE(std::filesystem::exists(folder / "file:x.db?mode=memory"));
}

TEST(SqliteConnection, ColumnTypesNameTheStorageClassOfEachValue) {
  auto db = open_memory();
  auto select = db.prepare("SELECT 1, 1.5, 'x', x'00', NULL");
  ASSERT_TRUE(select.ok());
  ASSERT_TRUE(select.value().step().value());
  const db::ColumnType expected[] = {db::ColumnType::Integer, db::ColumnType::Real, db::ColumnType::Text,
                                     db::ColumnType::Blob, db::ColumnType::Null};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(select.value().column_type(i), expected[i]) << i;
  EXPECT_EQ(select.value().column_type(5), db::ColumnType::Null);  // beyond the last column
}

TEST(SqliteConnection, AColumnValueGivesTheTextOfTextAndTheIntegerOfAnIntegerWithoutConverting) {
  auto db = open_memory();
  auto select = db.prepare("SELECT 7, 1.5, 'a\"b', x'41', NULL, '', '7'");
  ASSERT_TRUE(select.ok());
  ASSERT_TRUE(select.value().step().value());
  struct Expected {
    db::ColumnType type;
    std::optional<std::string_view> text;
    std::optional<std::int64_t> integer;
  };
  // SQLite's own column functions convert: 7 read as text gives "7", and '7' read as an integer
  // gives 7. Here each accessor answers nullopt for a foreign type, while empty text is still a
  // present value.
  const Expected expected[] = {{db::ColumnType::Integer, std::nullopt, 7},
                               {db::ColumnType::Real, std::nullopt, std::nullopt},
                               {db::ColumnType::Text, "a\"b", std::nullopt},
                               {db::ColumnType::Blob, std::nullopt, std::nullopt},
                               {db::ColumnType::Null, std::nullopt, std::nullopt},
                               {db::ColumnType::Text, "", std::nullopt},
                               {db::ColumnType::Text, "7", std::nullopt}};
  for (int i = 0; i < 7; ++i) {
    const db::ColumnValue value = select.value().column(i);
    EXPECT_EQ(value.type(), expected[i].type) << i;
    EXPECT_EQ(value.text(), expected[i].text) << i;
    EXPECT_EQ(value.integer(), expected[i].integer) << i;
  }
}

TEST(SqliteConnection, ACachedStatementIsPreparedOnceAndLentResetWithItsBindingsCleared) {
  auto db = open_memory();
  constexpr const char* kSql = "SELECT ?1";
  sqlite3_stmt* first = nullptr;
  {
    auto lease = db.cached(kSql);
    ASSERT_TRUE(lease.ok());
    ASSERT_TRUE(lease.value()->bind(1, std::string("a")).ok());
    ASSERT_TRUE(lease.value()->step().value());  // left on its row
    // With a null second argument sqlite3_next_stmt gives the connection's first statement. Only
    // one exists at this point, so this is the cached one.
    first = sqlite3_next_stmt(db.handle(), nullptr);
    // The same text while the first lease is out: a statement of its own.
    auto second = db.cached(kSql);
    ASSERT_TRUE(second.ok());
    ASSERT_TRUE(second.value()->step().value());
    EXPECT_TRUE(second.value()->column_is_null(0));
  }
  // Both leases have ended. Getting the same statement pointer back, with no other statement on
  // the connection, shows that the text was not prepared again.
  auto again = db.cached(kSql);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(sqlite3_next_stmt(db.handle(), nullptr), first);
  EXPECT_EQ(sqlite3_next_stmt(db.handle(), first), nullptr);  // the second lease's statement is gone
  ASSERT_TRUE(again.value()->step().value());
  EXPECT_TRUE(again.value()->column_is_null(0));  // reset, its binding cleared
  // Text that does not compile gives an error in place of a lease.
  EXPECT_FALSE(db.cached("SELECT FROM").ok());
}

// The first block leaves without a commit, so its row must vanish when the transaction object is
// destroyed. The second commits, and its destructor must then leave the row alone.
TEST(SqliteTransaction, RollsBackUnlessCommitted) {
  auto db = open_memory();
  ASSERT_TRUE(db.execute_batch("CREATE TABLE t(x)").ok());
  {
    auto transaction = db::Transaction::begin(db);
    ASSERT_TRUE(transaction.ok());
    ASSERT_TRUE(db.execute_batch("INSERT INTO t VALUES (1)").ok());
  }
  EXPECT_EQ(db::query_int64(db, "SELECT COUNT(*) FROM t").value(), 0);
  {
    auto transaction = db::Transaction::begin(db, db::Transaction::Mode::Immediate);
    ASSERT_TRUE(db.execute_batch("INSERT INTO t VALUES (2)").ok());
    ASSERT_TRUE(transaction.value().commit().ok());
    // A transaction can be committed once; a second attempt reports an error and does not undo the
    // first.
    EXPECT_FALSE(transaction.value().commit().ok());
  }
  EXPECT_EQ(db::query_int64(db, "SELECT COUNT(*) FROM t").value(), 1);
  // Autocommit is on only when no transaction is open.
  EXPECT_TRUE(sqlite3_get_autocommit(db.handle()));
}

// The deferred constraint lets the insert of 7 pass although p is empty, and the violation appears
// only at COMMIT. SQLite keeps the transaction open after such a failure, so commit() has to roll
// it back.
TEST(SqliteTransaction, AFailedCommitLeavesNoOpenTransaction) {
  auto db = open_memory();
  ASSERT_TRUE(db.execute_batch("PRAGMA foreign_keys = ON; CREATE TABLE p(id INTEGER PRIMARY KEY);"
                               "CREATE TABLE c(p REFERENCES p(id) DEFERRABLE INITIALLY DEFERRED);")
                  .ok());
  auto transaction = db::Transaction::begin(db);
  ASSERT_TRUE(db.execute_batch("INSERT INTO c VALUES (7)").ok());
  EXPECT_EQ(transaction.value().commit().error(), "FOREIGN KEY constraint failed");
  // The transaction object is still alive here, so the rollback came from commit() and not from
  // the destructor.
  EXPECT_TRUE(sqlite3_get_autocommit(db.handle()));
  EXPECT_EQ(db::query_int64(db, "SELECT COUNT(*) FROM c").value(), 0);
}

}  // namespace
}  // namespace tessaron
