/*
 * Turns the outcome of small checks into repository errors, so that an executor can return a
 * failed check as it is. Checks of common/record_checks.h report plain strings, and as_validation
 * wraps these; the bounded and optional variants are composed from the simpler checks and keep
 * their order and wording.
 */
#include "repositories/record_checks.h"

#include "common/record_checks.h"

namespace tessaron::repositories {

// An empty list refuses each value.
Status<RepositoryError> require_allowed_value(std::string_view value, std::initializer_list<std::string_view> allowed,
                                              std::string_view field) {
  for (std::string_view candidate : allowed) {
    if (candidate == value) return ok_unit();
  }
  return fail(repository_validation_error(std::string(field) + " is invalid"));
}

// Both 0 and 2 are refused. The count is known after the statement has run, so this check does not
// prevent the change.
Status<RepositoryError> require_single_row_changed(std::int64_t changed_rows, std::string_view entity) {
  if (changed_rows == 1) return ok_unit();
  return fail(repository_not_found(std::string(entity)));
}

ExecutorOutcome outcome_with_id(std::string event_type, std::string_view id) {
  Json data = Json::object();
  data["id"] = std::string(id);
  return ExecutorOutcome{std::move(event_type), std::move(data)};
}

Status<RepositoryError> require_texts(std::initializer_list<std::pair<std::string_view, std::string_view>> texts) {
  for (auto [value, field] : texts) {
    if (auto checked = as_validation(require_text(value, field)); !checked) return checked;
  }
  return ok_unit();
}

Status<RepositoryError> require_at_most_bytes(std::initializer_list<std::pair<std::string_view, std::string_view>> texts,
                                              std::size_t max_bytes) {
  for (auto [value, field] : texts) {
    // The limit is inclusive and counts bytes, not characters: with 4, "abcd" passes and "abcde"
    // fails, and so does "ééé" at 6 bytes in UTF-8.
    if (value.size() > max_bytes) return fail(repository_validation_error(std::string(field) + " is too large"));
  }
  return ok_unit();
}

Status<RepositoryError> as_validation(Status<std::string> checked) {
  if (!checked) return fail(repository_validation_error(std::move(checked).error()));
  return ok_unit();
}

Status<RepositoryError> require_bounded_text(std::string_view value, std::string_view field, std::size_t max_bytes) {
  // The text check runs first, so its error is the one reported when both would fail.
  if (auto checked = require_texts({{value, field}}); !checked) return checked;
  return require_at_most_bytes({{value, field}}, max_bytes);
}

Status<RepositoryError> require_optional_identifier(const std::optional<std::string>& value, std::string_view field) {
  // Absent is not the same as empty: a present empty string still goes through the check.
  if (!value) return ok_unit();
  return as_validation(require_identifier(*value, field));
}

Status<RepositoryError> require_optional_bounded_text(const std::optional<std::string>& value, std::string_view field,
                                                      std::size_t max_bytes) {
  if (!value) return ok_unit();
  return require_bounded_text(*value, field, max_bytes);
}

}  // namespace tessaron::repositories
