// Pages encrypted behind for a copy that writes a whole encrypted file into an attached schema (the encryption's
// export): while an instance lives, the schema's pages (all but the first) are handed over in plaintext to worker
// threads, which encrypt them with the file's key as the connection would and write them in its place
// (third_party/sqlcipher/pages_encrypted_behind.c). Every read, resize, sync, unlock or close of that file and
// every commit first waits for the pages handed over, and a worker's failure fails the statement that waits, as
// a failed write would. Memory, while the instance lives: 4 MiB of pages waiting (1,024 pages of 4 KiB).
#pragma once

#include <string>

#include "db/sqlite.h"

namespace tessaron::db {

class PagesEncryptedBehind {
 public:
  // The schema is attached, encrypted and keyed; the instance lives on the thread that then writes it on the
  // connection. When its pages cannot be written behind, they are written as before.
  PagesEncryptedBehind(Connection& connection, const std::string& schema);
  ~PagesEncryptedBehind();
  PagesEncryptedBehind(const PagesEncryptedBehind&) = delete;
  PagesEncryptedBehind& operator=(const PagesEncryptedBehind&) = delete;

  bool installed() const { return installed_; }

 private:
  bool installed_ = false;
};

}  // namespace tessaron::db
