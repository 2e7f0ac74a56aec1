/*
 * Checks and stores research notes and tasks, and keeps the marker of a matter's active task.
 * execute_workflow_command chooses the execute_payload overload by payload type, and the overload
 * checks its input, runs its statements and builds the answer. Replacing a workflow and adding one
 * task share validate_task_input and insert_task, so both store tasks under the same rules. Two of
 * the commands run several statements, and they rely on the caller's open transaction to undo the
 * earlier ones when a later one fails.
 */
#include <cstdint>
#include <initializer_list>
#include <string>
#include <unordered_set>
#include <utility>

#include "common/record_checks.h"
#include "repositories/record_checks.h"
#include "repositories/statements.h"
#include "repositories/workflow/workflow.h"

namespace tessaron::repositories {

namespace {

// The citations go into one column as JSON text, made from the payload's array before the
// statement is bound.
constexpr const char* kResearchNoteInsertSql =
    "INSERT INTO research_notes(id,matter_id,content,citations_json,source) VALUES (?1,?2,?3,?4,?5)";
constexpr const char* kResearchNoteDeleteSql = "DELETE FROM research_notes WHERE id=?1 AND matter_id=?2";
constexpr const char* kTaskInsertSql =
    "INSERT INTO tasks(id,matter_id,phase,title,description,status,is_active) VALUES (?1,?2,?3,?4,?5,?6,?7)";
constexpr const char* kTasksDeleteSql = "DELETE FROM tasks WHERE matter_id=?1";
constexpr const char* kTaskStatusSql = "UPDATE tasks SET status=?3 WHERE id=?1 AND matter_id=?2";
// Has no task id in its condition, so it also succeeds for a matter without an active task or
// without tasks.
constexpr const char* kTasksInactiveSql = "UPDATE tasks SET is_active=0 WHERE matter_id=?1";
constexpr const char* kTaskActiveSql = "UPDATE tasks SET is_active=1 WHERE id=?1 AND matter_id=?2";

using Outcome = RepositoryResult<ExecutorOutcome>;

// Serves the checks that return a bare Status. The executors return an Outcome and build the same
// kind of error in place.
Status<RepositoryError> invalid(const char* message) { return fail(repository_validation_error(message)); }

Outcome execute_payload(db::Connection& c, const ResearchNoteAdd& p) {
  if (auto checked =
          require_texts({{p.id, "id"}, {p.matter_id, "matterId"}, {p.content, "content"}, {p.source, "source"}});
      !checked) {
    return fail(std::move(checked).error());
  }
  // Tested before the conversion to text, because an object, a string or null is also valid JSON
  // and could otherwise be stored as the citations.
  if (!p.citations.is_array()) return fail(repository_validation_error("citations must be an array"));
  auto citations = json_field_text(p.citations, "citations", kResearchCitationsMaxBytes);
  // The conversion fails with a plain text, which is wrapped here so that the caller sees a
  // validation error like those of the other fields.
  if (!citations) return fail(repository_validation_error(std::move(citations).error()));
  if (auto ran =
          statements::execute(c, kResearchNoteInsertSql, p.id, p.matter_id, p.content, citations.value(), p.source);
      !ran) {
    return fail(std::move(ran).error());
  }
  return outcome_with_id("researchNote.added", p.id);
}

Outcome execute_payload(db::Connection& c, const ResearchNoteRemove& p) {
  auto removed = statements::execute(c, kResearchNoteDeleteSql, p.id, p.matter_id);
  if (!removed) return fail(std::move(removed).error());
  // Zero deleted rows means that the note is unknown or belongs to another matter, and both end as
  // the same failure.
  if (auto one = require_single_row_changed(removed.value(), "researchNote"); !one) return fail(std::move(one).error());
  return outcome_with_id("researchNote.removed", p.id);
}

Outcome execute_payload(db::Connection& c, const WorkflowReplace& p) {
  if (auto checked = as_validation(require_text(p.matter_id, "matterId")); !checked) {
    return fail(std::move(checked).error());
  }
  // The whole list is checked before the DELETE, so a bad task at the end of the list is found
  // while the old workflow is still in place. An empty list passes and leaves the matter without
  // tasks, with "taskCount" 0.
  if (auto checked = validate_workflow_tasks(p.tasks); !checked) return fail(std::move(checked).error());
  // The old rows go first, so that a task kept in the new list can be inserted again under its old
  // id. The number removed is not examined, since a matter may have had none.
  if (auto removed = statements::execute(c, kTasksDeleteSql, p.matter_id); !removed)
    return fail(std::move(removed).error());
  for (const TaskInput& task : p.tasks) {
    // A failure here comes after the old tasks were deleted, so the error has to reach the caller
    // for the transaction to be rolled back.
    if (auto inserted = insert_task(c, p.matter_id, task); !inserted) return fail(std::move(inserted).error());
  }
  Json data = Json::object();
  data["matterId"] = p.matter_id;
  data["taskCount"] = static_cast<std::int64_t>(p.tasks.size());
  return ExecutorOutcome{"workflow.replaced", std::move(data)};
}

Outcome execute_payload(db::Connection& c, const TaskAdd& p) {
  if (auto checked = validate_task_input(p.task); !checked) return fail(std::move(checked).error());
  if (auto inserted = insert_task(c, p.matter_id, p.task); !inserted) return fail(std::move(inserted).error());
  return outcome_with_id("task.added", p.task.id);
}

Outcome execute_payload(db::Connection& c, const TaskSetStatus& p) {
  if (auto checked = validate_task_status(p.status); !checked) return fail(std::move(checked).error());
  // SQLite counts a matched row as changed even when the new value equals the old one, so setting
  // "pending" on a pending task succeeds.
  auto changed = statements::execute(c, kTaskStatusSql, p.id, p.matter_id, p.status);
  if (!changed) return fail(std::move(changed).error());
  if (auto one = require_single_row_changed(changed.value(), "task"); !one) return fail(std::move(one).error());
  Json data = Json::object();
  data["id"] = p.id;
  data["status"] = p.status;
  return ExecutorOutcome{"task.statusSet", std::move(data)};
}

// The markers of the matter cleared, then the named task's set; a NOT_FOUND rolls the clearing back with
// the command.
Outcome execute_payload(db::Connection& c, const TaskSetActive& p) {
  // Clearing must come before setting: in the other order this statement would also wipe the new
  // marker.
  if (auto cleared = statements::execute(c, kTasksInactiveSql, p.matter_id); !cleared)
    return fail(std::move(cleared).error());
  Json data = Json::object();
  // The null stays when no task was named, which is how the answer says that the matter now has no
  // active task.
  data["taskId"] = nullptr;
  if (p.task_id) {
    // The matter id is matched as well, so a task of another matter cannot be marked; it changes
    // no row and fails below.
    auto changed = statements::execute(c, kTaskActiveSql, *p.task_id, p.matter_id);
    if (!changed) return fail(std::move(changed).error());
    if (auto one = require_single_row_changed(changed.value(), "task"); !one) return fail(std::move(one).error());
    data["taskId"] = *p.task_id;
  }
  return ExecutorOutcome{"task.activeSet", std::move(data)};
}

}  // namespace

Status<RepositoryError> validate_task_status(std::string_view status) {
  return require_allowed_value(status, {"pending", "in-progress", "completed"}, "status");
}

Status<RepositoryError> validate_task_input(const TaskInput& task) {
  if (auto checked = require_texts({{task.id, "id"}, {task.phase, "phase"}, {task.title, "title"}}); !checked) {
    return checked;
  }
  // Unlike the three texts above, the description is bounded only in size.
  if (auto checked = require_at_most_bytes({{task.description, "description"}}, kTaskDescriptionMaxBytes); !checked) {
    return checked;
  }
  return validate_task_status(task.status);
}

Status<RepositoryError> validate_workflow_tasks(std::span<const TaskInput> tasks, std::size_t* failed_index) {
  // This failure concerns the list and not one task, so failed_index is left untouched. A caller
  // that reads it must give it a starting value.
  if (tasks.size() > kWorkflowTasksMax) return invalid("workflow has too many tasks");
  // The set holds views of the ids, not copies. They stay valid because the tasks behind the span
  // outlive this call.
  std::unordered_set<std::string_view> seen;
  seen.reserve(tasks.size());
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    Status<RepositoryError> checked = validate_task_input(tasks[i]);
    // An id enters the set only after its task has passed the other checks. For the ids a, b, a
    // the third insertion finds a already there, and the failure is reported at index 2.
    if (checked && !seen.insert(tasks[i].id).second) checked = invalid("task ids must be unique");
    if (!checked) {
      if (failed_index) *failed_index = i;
      return checked;
    }
  }
  return ok_unit();
}

Status<RepositoryError> insert_task(db::Connection& connection, std::string_view matter_id, const TaskInput& task) {
  // The values follow the numbering of kTaskInsertSql, with the matter id second although it is
  // not part of the task. The marker is stored as 1 or 0.
  auto ran = statements::execute(connection, kTaskInsertSql, task.id, matter_id, task.phase, task.title,
                                 task.description, task.status, static_cast<std::int64_t>(task.is_active ? 1 : 0));
  if (!ran) return fail(std::move(ran).error());
  return ok_unit();
}

RepositoryResult<ExecutorOutcome> execute_workflow_command(db::Connection& connection,
                                                           const RepositoryCommand& command) {
  // Only payloads with an overload above fit the lambda's declared return type. Removing that
  // return type would make the compiler instantiate the body for the other variants too.
  return execute_payload_of(connection, command,
                            [](db::Connection& c, const auto& payload) -> decltype(execute_payload(c, payload)) {
                              return execute_payload(c, payload);
                            });
}

void add_workflow_executors(ExecutorTable& table) {
  // This list and the overloads have to be kept in step, since the table leads here only for the
  // types named.
  set_executor<ResearchNoteAdd, ResearchNoteRemove, WorkflowReplace, TaskAdd, TaskSetStatus, TaskSetActive>(
      table, &execute_workflow_command);
}

}  // namespace tessaron::repositories
