/*
 * Passes SQLite a null buffer, so that it allocates the slots itself, and turns a refusal into its
 * error text.
 */
#include "db/lookaside.h"

#include <sqlite3.h>

namespace tessaron::db {

Status<std::string> set_lookaside(Connection& connection, int slot_size, int slots) {
  if (sqlite3_db_config(connection.handle(), SQLITE_DBCONFIG_LOOKASIDE, nullptr, slot_size, slots) != SQLITE_OK) {
    return fail(sqlite_error_text(connection.handle()));
  }
  return ok_unit();
}

}  // namespace tessaron::db
