// Where a long migration step tells how far it has come: a sink the opener of the workspace sets (the
// log); nothing is told while none is set.
#pragma once

#include <functional>
#include <string_view>

namespace tessaron::db::migrations {

using MigrationProgressSink = std::function<void(std::string_view message)>;

// Replaces the sink for every later migration of this process.
void set_migration_progress_sink(MigrationProgressSink sink);

// Tells the sink, if one is set.
void report_migration_progress(std::string_view message);

}  // namespace tessaron::db::migrations
