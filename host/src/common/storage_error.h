// The failure of a workspace-storage operation whose callers branch on its kind. Most failures only
// describe (kind failed); a recovery_required failure means that the workspace opens again only with its
// recovery key. The message never carries the kind: the command that answers the web user interface writes
// it into its reply (commands/db/database_maintenance.h).
#pragma once

#include <string>
#include <utility>

#include "common/result.h"

namespace tessaron {

struct StorageError {
  enum class Kind { failed, recovery_required };

  // A plain failure: the description alone.
  explicit StorageError(std::string description) : message(std::move(description)) {}
  StorageError(Kind error_kind, std::string description) : kind(error_kind), message(std::move(description)) {}
  bool operator==(const StorageError&) const = default;

  Kind kind = Kind::failed;
  std::string message;
};

inline StorageError recovery_required(std::string message) {
  return StorageError(StorageError::Kind::recovery_required, std::move(message));
}

// A result whose failure is a plain description, carried on as a plain storage failure.
template <class T>
Result<T, StorageError> storage_result(Result<T, std::string> result) {
  if (!result) return fail(StorageError(std::move(result).error()));
  return std::move(result).value();
}

}  // namespace tessaron
