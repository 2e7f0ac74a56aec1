/*
 * Keeps one process-wide progress sink behind a mutex that both setting and reporting take.
 */
#include "db/migrations/migration_progress.h"

#include <mutex>
#include <utility>

namespace tessaron::db::migrations {
namespace {

std::mutex sink_mutex;
MigrationProgressSink& current_sink() {
  static MigrationProgressSink sink;
  return sink;
}

}  // namespace

void set_migration_progress_sink(MigrationProgressSink sink) {
  std::lock_guard lock(sink_mutex);
  current_sink() = std::move(sink);
}

void report_migration_progress(std::string_view message) {
  // The lock is held during the call, so a sink must not set or report progress itself.
  std::lock_guard lock(sink_mutex);
  if (current_sink()) current_sink()(message);
}

}  // namespace tessaron::db::migrations
