// Pages verified ahead for a check that reads a whole encrypted file: while an instance lives, the
// connection's decryptions of pages whose exact bytes passed their HMAC on worker threads beforehand skip
// taking it again (third_party/sqlcipher/pages_verified_ahead.c). Every other read, a changed or damaged page
// included, is checked as before. Memory: 33 bytes a page of the file (about 16 MiB for 2 GB), no page copies.
#pragma once

#include "db/sqlite.h"

namespace tessaron::db {

class PagesVerifiedAhead {
 public:
  // The connection is keyed and has read its first page; the instance lives on the thread that then runs
  // the check on it. When the pages cannot be read ahead, the check runs as it would without.
  explicit PagesVerifiedAhead(Connection& connection);
  ~PagesVerifiedAhead();
  PagesVerifiedAhead(const PagesVerifiedAhead&) = delete;
  PagesVerifiedAhead& operator=(const PagesVerifiedAhead&) = delete;

  bool installed() const { return installed_; }

 private:
  bool installed_ = false;
};

}  // namespace tessaron::db
