// What the artefact folder's files share: the two executors and the lookups they run on the command's
// connection. Every lookup fails with the persistence error when the database does.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "repositories/artefact_repository/artefact_repository.h"
#include "repositories/statements.h"

namespace tessaron::repositories::artefacts {

inline constexpr std::size_t kMetadataMaxBytes = 100'000;

using Checked = Status<RepositoryError>;

// Runs one fixed statement with its values bound; a failure is the persistence error.
template <class... Values>
Checked run(db::Connection& connection, const char* sql, const Values&... values) {
  auto ran = statements::execute(connection, sql, values...);
  if (!ran) return fail(std::move(ran).error());
  return ok_unit();
}

// The ensure commands, the bundle filing and the version save.
RepositoryResult<ExecutorOutcome> execute_artefact_version_command(db::Connection& connection,
                                                                   const RepositoryCommand& command);
// reviewSubmit and reviewDecide.
RepositoryResult<ExecutorOutcome> execute_review_command(db::Connection& connection, const RepositoryCommand& command);

struct FiledBundle {
  std::string artefact_id;
  std::string artefact_version_id;
  std::string review_id;
};

// The bundle row of that digest in that matter.
RepositoryResult<std::optional<FiledBundle>> find_bundle_by_digest(db::Connection& connection,
                                                                   std::string_view bundle_digest,
                                                                   std::string_view matter_id);
// The matter's oldest matter-intelligence artefact (earliest created_at, then smallest id).
RepositoryResult<std::optional<std::string>> find_matter_intelligence_artefact(db::Connection& connection,
                                                                               std::string_view matter_id);
// Whether the artefact belongs to the matter.
RepositoryResult<bool> artefact_in_matter(db::Connection& connection, std::string_view artefact_id,
                                          std::string_view matter_id);

}  // namespace tessaron::repositories::artefacts
