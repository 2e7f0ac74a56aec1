// Whether a piece of work failed because the disk is full: an engine call of this thread failed for want of
// space while the watch ran, and the file system that holds the workspace folder has next to no room left. A
// caller that drops a database failure's text keeps the watch beside it, to say so in words that name the folder
// (common/full_disk.h) instead of a general refusal.
#pragma once

#include <cstdint>
#include <string>

#include "common/full_disk.h"
#include "db/sqlite.h"

namespace tessaron::db {

// How many engine calls of this thread have failed for want of space (SQLITE_FULL, or another code over the
// system's ENOSPC or EDQUOT) since the thread began; counted where db/sqlite.cpp takes a failure's text.
// SQLITE_FULL also answers a page-count limit or a file that may grow no further, so this alone does not say
// that the disk is full.
std::uint64_t space_failures_on_this_thread();

class FullDiskWatch {
 public:
  FullDiskWatch() : start_(space_failures_on_this_thread()) {}

  bool disk_full(const std::string& folder) const {
    return space_failures_on_this_thread() != start_ && file_system_full(folder);
  }

 private:
  std::uint64_t start_;
};

}  // namespace tessaron::db
