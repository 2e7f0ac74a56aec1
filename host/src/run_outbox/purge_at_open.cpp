#include "run_outbox/purge_at_open.h"

#include <string_view>
#include <utility>
#include <vector>

#include "process/logging.h"
#include "run_outbox/repository/write.h"

namespace tessaron::run_outbox {
namespace {

constexpr const char* kLogTarget = "app_lib::run_outbox::purge";
// The ended runs that still hold private material ("{}" is what a purge leaves), but for acknowledged controlled
// drafting runs: the host reads such a run's task again when the signed decision on its candidate is applied.
constexpr std::string_view kUnpurgedSql =
    "SELECT desktop_request_id,matter_id FROM run_outbox WHERE state IN ('failed','expired','cancelled','acknowledged') "
    "AND (task_json<>'{}' OR context_json<>'{}' OR payload_json<>'{}' OR staging_reference IS NOT NULL) "
    "AND NOT (state='acknowledged' AND json_extract(task_json,'$.taskType') LIKE 'controlled_drafting.%') ORDER BY rowid";

Result<std::vector<std::pair<std::string, std::string>>, std::string> unpurged_runs(db::Connection& connection) {
  auto statement = connection.cached(kUnpurgedSql);
  if (!statement) return fail(std::move(statement).error());
  std::vector<std::pair<std::string, std::string>> runs;
  auto walked = db::for_each_row(*statement.value(), [&](db::Statement& row) -> Status<std::string> {
    runs.emplace_back(row.column_text(0), row.column_text(1));
    return ok_unit();
  });
  if (!walked) return fail(std::move(walked).error());
  return runs;
}

}  // namespace

void purge_ended_runs_at_open(const std::string& /*workspace_folder*/, db::Connection& connection) {
  auto runs = unpurged_runs(connection);
  if (!runs) {
    log_warn(kLogTarget, "Private purge of ended runs deferred: " + runs.error());
    return;
  }
  for (const auto& [desktop_request_id, matter_id] : runs.value()) {
    if (auto purged = purge_run_outbox_private(connection, desktop_request_id, matter_id); !purged) {
      log_warn(kLogTarget, "Private purge of ended runs deferred: " + purged.error().message);
      return;
    }
  }
}

}  // namespace tessaron::run_outbox
