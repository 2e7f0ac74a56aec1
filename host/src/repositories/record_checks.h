// The checks every repository executor shares, beside require_text and require_identifier of
// common/record_checks.h: a value from a fixed list, one changed row, a failed statement as the one
// persistence error, and the common outcome {"id": ...}. All are pure: they read no table.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.h"
#include "repositories/repository_types.h"

namespace tessaron::repositories {

// Byte equality with one of the values (no trimming, no case folding); else Validation "<field> is invalid".
Status<RepositoryError> require_allowed_value(std::string_view value, std::initializer_list<std::string_view> allowed,
                                              std::string_view field);

// Exactly one changed row; any other count is NotFound with the entity name.
Status<RepositoryError> require_single_row_changed(std::int64_t changed_rows, std::string_view entity);

// A statement's outcome as its changed-row count, or Persistence "The local repository operation failed".
// The database's own code and text are dropped.
template <class T>
RepositoryResult<T> persistence_error_on_failure(Result<T, std::string> outcome) {
  if (!outcome) return fail(repository_persistence_error());
  return std::move(outcome).value();
}

// The outcome with the event type and the data {"id": <id>}.
ExecutorOutcome outcome_with_id(std::string event_type, std::string_view id);

// require_text of common/record_checks.h on each (value, field) in order: the first failure as the
// validation error.
Status<RepositoryError> require_texts(std::initializer_list<std::pair<std::string_view, std::string_view>> texts);

// Each (value, field) in order at most `max_bytes` long as received: the first longer one is the validation
// error "<field> is too large". Empty texts pass; nothing is trimmed.
Status<RepositoryError> require_at_most_bytes(std::initializer_list<std::pair<std::string_view, std::string_view>> texts,
                                              std::size_t max_bytes);

// A check of common/record_checks.h as the validation error.
Status<RepositoryError> as_validation(Status<std::string> checked);

// require_text, then at most `max_bytes` ("<field> is too large").
Status<RepositoryError> require_bounded_text(std::string_view value, std::string_view field, std::size_t max_bytes);
// The identifier check and require_bounded_text of a value that may be absent: absent passes.
Status<RepositoryError> require_optional_identifier(const std::optional<std::string>& value, std::string_view field);
Status<RepositoryError> require_optional_bounded_text(const std::optional<std::string>& value, std::string_view field,
                                                      std::size_t max_bytes);

}  // namespace tessaron::repositories
