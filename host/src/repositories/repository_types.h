// What crosses the repository's write door besides the envelope (repository_command.h): the reply of an
// accepted or replayed command with its event, what a domain executor answers, and the one error value
// that every repository operation fails with, with its rejection object.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"
#include "repositories/repository_command.h"

namespace tessaron::repositories {

inline constexpr std::string_view kPersistenceMessage = "The local repository operation failed";

// The item of a payload list that a failure concerns: the list's name, its position from 0 and its id.
struct ErrorRecord {
  std::string list;
  std::size_t index = 0;
  std::string id;
  bool operator==(const ErrorRecord&) const = default;
};

// Exactly one of four kinds. A persistence error drops its cause: every database or storage failure,
// opening and locking the workspace connection included, is this one value.
struct RepositoryError {
  enum class Code { revision_conflict, validation, not_found, persistence };

  Code code = Code::persistence;
  std::int64_t current_revision = 0;  // revision_conflict: the revision the scope holds
  std::string text;                   // validation and persistence: the message; not_found: the entity
  std::optional<ErrorRecord> record;  // the list item that was refused or failed to be written, when one was
  bool operator==(const RepositoryError&) const = default;
};

RepositoryError repository_persistence_error();
RepositoryError repository_validation_error(std::string message);
RepositoryError repository_not_found(std::string entity);
RepositoryError repository_revision_conflict(std::int64_t current_revision);

// The error naming the list item it concerns.
RepositoryError with_record(RepositoryError error, std::string_view list, std::size_t index, std::string_view id);

// {"code", then "current_revision" (an integer), "message" or "entity"}, then "record" {"list", "index",
// "id"} when the error names a list item.
Json repository_error_to_json(const RepositoryError& error);

template <class T>
using RepositoryResult = Result<T, RepositoryError>;

// A database failure of any kind as the persistence error.
template <class T>
RepositoryResult<T> or_persistence_error(Result<T, std::string> result) {
  if (!result) return fail(repository_persistence_error());
  return std::move(result).value();
}

struct CommandEvent {
  std::string event_id;
  std::int64_t event_version = 1;
  std::string event_type;
  std::string entity_type;
  std::optional<std::string> entity_id;
  bool operator==(const CommandEvent&) const = default;
};

struct CommandReply {
  std::string command_id;
  std::int64_t revision = 0;
  CommandEvent event;
  Json data;
  bool operator==(const CommandReply&) const = default;
};

// {"commandId","revision","event":{"eventId","eventVersion","eventType","entityType","entityId"},"data"}
// in that order; the members of every object inside data in ascending byte order of their names.
Json command_reply_to_json(const CommandReply& reply);

// What a domain executor answers on success: its event type ("matter.updated") and its data.
struct ExecutorOutcome {
  std::string event_type;
  Json data;
};

// A copy of the value whose objects list their members in ascending byte order of their names.
Json with_sorted_members(const Json& value);

}  // namespace tessaron::repositories
