// Pages verified ahead for a check that reads a whole encrypted file: while an instance lives, the
// connection's decryptions of pages whose exact bytes passed their HMAC on worker threads beforehand skip
// taking it again (third_party/sqlcipher/pages_verified_ahead.c). Every other read, a changed or damaged page
// included, is checked as before. Memory, while the instance lives: a file of at most kKeptWholeBytes is kept
// whole (its ciphertext, compared byte for byte with what the check reads); a larger one takes 33 bytes a page
// (a SHA-256 of each page, about 16 MiB for 2 GB).
#pragma once

#include <cstdint>

#include "db/sqlite.h"

namespace tessaron::db {

inline constexpr std::int64_t kKeptWholeBytes = std::int64_t{256} << 20;

// Worker threads for the cipher's work on a file's pages, which are independent of one another: one for each
// core the process may run on but the `busy` ones its own threads keep, at least one and at most eight.
int cipher_worker_count(int busy = 0);

class PagesVerifiedAhead {
 public:
  // The connection is keyed and has read its first page; the instance lives on the thread that then runs
  // the check on it. When the pages cannot be read ahead, the check runs as it would without.
  explicit PagesVerifiedAhead(Connection& connection, std::int64_t kept_whole_bytes = kKeptWholeBytes);
  ~PagesVerifiedAhead();
  PagesVerifiedAhead(const PagesVerifiedAhead&) = delete;
  PagesVerifiedAhead& operator=(const PagesVerifiedAhead&) = delete;

  bool installed() const { return installed_; }

 private:
  bool installed_ = false;
};

}  // namespace tessaron::db
