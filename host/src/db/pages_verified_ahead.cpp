/*
 * Starts the cipher's read-ahead workers when an instance is built and, if that start succeeded,
 * drops what they verified when it ends.
 */
#include "db/pages_verified_ahead.h"

#include <sched.h>

#include <algorithm>

extern "C" {
int sqlcipher_verify_pages_ahead(sqlite3* db, int threads, sqlite3_int64 max_copy_bytes);
void sqlcipher_forget_pages_verified_ahead(void);
}

namespace tessaron::db {

// With 12 usable cores and busy 1, 11 is cut to 8; with one core, 0 is raised to 1. An affinity
// mask that cannot be read also gives 1.
int cipher_worker_count(int busy) {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (::sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
  return std::clamp(CPU_COUNT(&cpus) - busy, 1, 8);
}

// The checking thread waits while the workers read ahead: they have every core.
PagesVerifiedAhead::PagesVerifiedAhead(Connection& connection, std::int64_t kept_whole_bytes)
    : installed_(sqlcipher_verify_pages_ahead(connection.handle(), cipher_worker_count(), kept_whole_bytes) ==
                 SQLITE_OK) {}

PagesVerifiedAhead::~PagesVerifiedAhead() {
  if (installed_) sqlcipher_forget_pages_verified_ahead();
}

}  // namespace tessaron::db
