// Private to the contract checks: the validation error of a message, and the two step macros that end a
// check at its first failure.
#pragma once

#include "repositories/repository_types.h"

namespace tessaron::repositories {

inline RepositoryError invalid(const char* message) { return repository_validation_error(message); }

}  // namespace tessaron::repositories

// Takes what a result holds into `name` (a reference to the pointed-to value), or returns its failure.
#define TESSARON_TAKE(name, expression)                            \
  auto name##_taken = (expression);                                \
  if (!name##_taken) return fail(std::move(name##_taken).error()); \
  const auto& name = *name##_taken.value()

// Returns the failure of a status.
#define TESSARON_CHECK(expression)                                                      \
  do {                                                                                  \
    if (auto checked = (expression); !checked) return fail(std::move(checked).error()); \
  } while (false)
