// The structured value with which most failed commands answer their caller.
#pragma once

#include <cstdint>
#include "common/json.h"
#include <optional>
#include <string>

namespace tessaron {

struct NativeError {
  std::uint8_t version = 1;
  std::string code;
  std::optional<std::string> reference;
  Json details = Json::object();
};

NativeError native_error_new(std::string code, std::optional<std::string> reference, Json details);
NativeError native_command_failed(const std::string& message);
NativeError native_error_with_code(std::string code, std::string message);
NativeError revision_conflict_error(std::int64_t current_revision);

// The run outbox's failures, mapped one to one onto NativeError.
struct OutboxError {
  enum class Kind { Validation, NotFound, RevisionConflict, InvalidTransition, IdempotencyConflict, Persistence };
  Kind kind;
  std::string message;           // Validation
  std::int64_t current_revision = 0;  // RevisionConflict
  std::string from, to;          // InvalidTransition
};

NativeError outbox_error_to_native_error(OutboxError error);

// The rejection value: {"version", "code", "reference" (only when present), "details"}.
Json native_error_to_json(NativeError error);

}  // namespace tessaron
