// A matter's chronology, statute citations and deadlines: the executors of their nine commands. Their
// lists are read by the query door (queries/record_items.h holds their items).
#pragma once

#include <optional>
#include <string_view>

#include "repositories/dispatch.h"

namespace tessaron::repositories {

// Puts this folder's executors into the table at their variants' indices.
void add_timeline_executors(ExecutorTable& table);

// Runs one of the timeline commands (chronologyAdd to deadlineRemove) on the connection inside the open
// command transaction; any other variant is the persistence error. One statement at most.
RepositoryResult<ExecutorOutcome> execute_timeline_command(db::Connection& connection,
                                                           const RepositoryCommand& command);

// The checks of chronologyAdd and chronologyUpdate, and of deadlineAdd and deadlineUpdate: the first
// failure as the validation error.
Status<RepositoryError> validate_chronology_input(std::string_view id, std::string_view matter_id,
                                                  std::string_view date, std::string_view event,
                                                  std::string_view source_reference);
Status<RepositoryError> validate_deadline_input(std::string_view id, std::string_view matter_id, std::string_view label,
                                                std::string_view date, std::string_view deadline_type);

}  // namespace tessaron::repositories
