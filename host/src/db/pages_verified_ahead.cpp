#include "db/pages_verified_ahead.h"

#include <sched.h>

#include <algorithm>

extern "C" {
int sqlcipher_verify_pages_ahead(sqlite3* db, int threads, sqlite3_int64 max_copy_bytes);
void sqlcipher_forget_pages_verified_ahead(void);
}

namespace tessaron::db {

namespace {

// The cores this process may run on, at most eight: the HMACs of a file's pages are independent.
int worker_count() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (::sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
  return std::clamp(CPU_COUNT(&cpus), 1, 8);
}

}  // namespace

PagesVerifiedAhead::PagesVerifiedAhead(Connection& connection, std::int64_t kept_whole_bytes)
    : installed_(sqlcipher_verify_pages_ahead(connection.handle(), worker_count(), kept_whole_bytes) == SQLITE_OK) {}

PagesVerifiedAhead::~PagesVerifiedAhead() {
  if (installed_) sqlcipher_forget_pages_verified_ahead();
}

}  // namespace tessaron::db
