#include "db/pages_encrypted_behind.h"

#include "db/pages_verified_ahead.h"

extern "C" {
int sqlcipher_encrypt_pages_behind(sqlite3* db, const char* schema, int threads);
int sqlcipher_forget_pages_encrypted_behind(void);
}

namespace tessaron::db {

// The writing thread goes on filling the file beside the workers: it keeps a core of its own.
PagesEncryptedBehind::PagesEncryptedBehind(Connection& connection, const std::string& schema)
    : installed_(sqlcipher_encrypt_pages_behind(connection.handle(), schema.c_str(), cipher_worker_count(1)) ==
                 SQLITE_OK) {}

PagesEncryptedBehind::~PagesEncryptedBehind() {
  // Every commit has waited for its pages; what may be left belongs to a statement that failed.
  if (installed_) (void)sqlcipher_forget_pages_encrypted_behind();
}

}  // namespace tessaron::db
