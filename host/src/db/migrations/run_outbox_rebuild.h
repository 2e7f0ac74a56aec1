// The rebuild of run_outbox and run_outbox_events that migrations 18 and 20 share: both tables made
// again from a definition, every row copied, their indexes and triggers restored.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "db/sqlite.h"

namespace tessaron::db::migrations {

struct RunOutboxRebuild {
  std::int64_t version;
  std::string_view outbox_definition;  // the parenthesised list run_outbox is made with
  std::string_view new_outbox;         // the names the copies are made under
  std::string_view new_events;
  std::string_view failure;  // the prefix of the version's failure texts
};

// Needs foreign-key enforcement off (the runner's part).
Status<std::string> rebuild_run_outbox_tables(Connection& connection, const RunOutboxRebuild& rebuild);

}  // namespace tessaron::db::migrations
