// The matter brief: one row per matter, written whole by one upsert. The two lists are kept as the
// compact JSON text of arrays whose elements are stored as received.
#include "repositories/briefs/briefs.h"

#include <utility>
#include <variant>

#include "common/record_checks.h"
#include "repositories/record_checks.h"
#include "repositories/statements.h"

namespace tessaron::repositories {

namespace {

// The bound is passed for each of the five parts on its own and not for their sum, so a brief with
// three full texts and two full lists can reach 500,000 bytes.
constexpr std::size_t kBriefPartMaxBytes = 100'000;

// ON CONFLICT(matter_id) works in SQLite only while that column has a unique or primary key. The
// update branch sets updated_at itself, since a column default acts only on insert; a column added
// to the INSERT must be added to the SET list too, or later saves keep its old value.
constexpr const char* kUpsertBriefSql =
    "INSERT INTO matter_briefs(matter_id,summary,current_status,active_risks_json,open_questions_json,"
    "research_summary) VALUES (?1,?2,?3,?4,?5,?6) ON CONFLICT(matter_id) DO UPDATE SET summary=excluded.summary,"
    "current_status=excluded.current_status,active_risks_json=excluded.active_risks_json,"
    "open_questions_json=excluded.open_questions_json,research_summary=excluded.research_summary,"
    "updated_at=datetime('now')";

RepositoryResult<ExecutorOutcome> save_brief(db::Connection& connection, const MatterBriefSave& p) {
  if (auto caps = require_at_most_bytes(
          {{p.summary, "summary"}, {p.current_status, "currentStatus"}, {p.research_summary, "researchSummary"}},
          kBriefPartMaxBytes);
      !caps) {
    return fail(std::move(caps).error());
  }
  // Both members are decoded as AnyJson, so an object or a string can get this far. An empty array
  // passes.
  if (!p.active_risks.is_array() || !p.open_questions.is_array()) {
    return fail(repository_validation_error("brief risks and questions must be arrays"));
  }
  // json_field_text fails with a message, which is wrapped here as a validation error; the size
  // check above already returns a repository error.
  auto risks = json_field_text(p.active_risks, "activeRisks", kBriefPartMaxBytes);
  if (!risks) return fail(repository_validation_error(std::move(risks).error()));
  auto questions = json_field_text(p.open_questions, "openQuestions", kBriefPartMaxBytes);
  if (!questions) return fail(repository_validation_error(std::move(questions).error()));
  // The arguments are bound by position, ?1 to ?6, in the column order of the INSERT.
  auto saved = statements::execute(connection, kUpsertBriefSql, p.matter_id, p.summary, p.current_status, risks.value(),
                                   questions.value(), p.research_summary);
  if (!saved) return fail(std::move(saved).error());
  Json data = Json::object();
  data["matterId"] = p.matter_id;
  return ExecutorOutcome{"matterBrief.saved", std::move(data)};
}

}  // namespace

RepositoryResult<ExecutorOutcome> execute_brief_command(db::Connection& connection, const RepositoryCommand& command) {
  if (const auto* save = std::get_if<MatterBriefSave>(&command)) return save_brief(connection, *save);
  return fail(repository_persistence_error());
}

void add_brief_executors(ExecutorTable& table) { set_executor<MatterBriefSave>(table, &execute_brief_command); }

}  // namespace tessaron::repositories
