/*
 * Runs the check made after migrations on two small in-memory databases, one whose child row has
 * its parent and one whose child row does not, and compares the error text, with an empty string
 * standing for success.
 */
#include <gtest/gtest.h>

#include <string>

#include "db/migrations/post_migration_validation.h"
#include "db/sqlite.h"

namespace tessaron {
namespace {

// The check itself runs whenever it is asked; when an open asks is the encryption's own business
// (tests/secure_storage/encryption_migration_finish_test.cpp).
TEST(PostMigrationValidation, ASoundDatabasePassesAndAnOrphanedRowFails) {
  struct Case {
    const char* name;
    const char* schema;
    std::string failure;  // empty for success
  };
  const Case cases[] = {
      {"sound", "CREATE TABLE parents(id TEXT PRIMARY KEY);"
                "CREATE TABLE children(parent_id TEXT REFERENCES parents(id));"
                "INSERT INTO parents VALUES ('p'); INSERT INTO children VALUES ('p');",
       ""},
      {"orphaned row", "CREATE TABLE parents(id TEXT PRIMARY KEY);"
                       "CREATE TABLE children(parent_id TEXT REFERENCES parents(id));"
                       "INSERT INTO children VALUES ('missing');",
       "Post-migration foreign-key validation found violations"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new database for each case, since both schemas create the same tables.
    auto connection = db::Connection::open(":memory:", db::OpenMode::CreateIfMissing);
    ASSERT_TRUE(connection.ok()) << connection.error();
    // This batch must succeed for the orphaned row too, so that the violation is in the database
    // when the check looks for it, not refused at the insert.
    ASSERT_TRUE(connection.value().execute_batch(c.schema).ok());
    auto validated = db::migrations::validate_after_migrations(connection.value());
    EXPECT_EQ(validated.ok() ? std::string() : validated.error(), c.failure);
  }
}

}  // namespace
}  // namespace tessaron
