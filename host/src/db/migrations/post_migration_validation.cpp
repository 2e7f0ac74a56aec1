/*
 * Runs SQLite's integrity check and then its foreign-key check over the whole database, stopping
 * at the first that fails and returning its reason as text.
 */
#include "db/migrations/post_migration_validation.h"

#include "db/migrations/schema_queries.h"

namespace tessaron::db::migrations {

Status<std::string> validate_after_migrations(Connection& connection) {
  auto integrity = query_text(connection, "PRAGMA integrity_check");
  if (!integrity) return fail("Post-migration integrity check failed: " + integrity.error());
  // A sound file gives the single text "ok"; another answer describes the damage.
  if (integrity.value() != "ok") return fail("Post-migration integrity check failed: " + integrity.value());

  auto violations = count_foreign_key_violations(connection);
  if (!violations) return fail("Post-migration foreign-key check failed: " + violations.error());
  if (violations.value() > 0) return fail(std::string("Post-migration foreign-key validation found violations"));
  return ok_unit();
}

}  // namespace tessaron::db::migrations
