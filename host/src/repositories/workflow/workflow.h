// A matter's research notes and task workflow: the executors of their six commands, and the task checks
// and insert that the legacy matter import shares. Their lists are read by the query door
// (queries/record_items.h holds their items).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "repositories/dispatch.h"

namespace tessaron::repositories {

inline constexpr std::size_t kWorkflowTasksMax = 500;
inline constexpr std::size_t kTaskDescriptionMaxBytes = 100'000;
inline constexpr std::size_t kResearchCitationsMaxBytes = 100'000;

// Puts this folder's executors into the table at their variants' indices.
void add_workflow_executors(ExecutorTable& table);

// Runs one of the commands researchNoteAdd to taskSetActive on the connection inside the open command
// transaction; any other variant is the persistence error.
RepositoryResult<ExecutorOutcome> execute_workflow_command(db::Connection& connection,
                                                           const RepositoryCommand& command);

// id, phase and title required texts, description at most 100,000 bytes, then the status.
Status<RepositoryError> validate_task_input(const TaskInput& task);
// Exactly "pending", "in-progress" or "completed"; else "status is invalid".
Status<RepositoryError> validate_task_status(std::string_view status);
// At most 500 tasks (checked before any task), then each task's checks and its id not seen before. When
// one task fails, its position goes to `failed_index` if one is given.
Status<RepositoryError> validate_workflow_tasks(std::span<const TaskInput> tasks, std::size_t* failed_index = nullptr);
// One row of tasks for the matter, after the matter's existing ones; a failure is the persistence error.
Status<RepositoryError> insert_task(db::Connection& connection, std::string_view matter_id, const TaskInput& task);

}  // namespace tessaron::repositories
