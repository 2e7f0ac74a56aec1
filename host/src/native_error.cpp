/*
 * Builds the error values that failed commands answer with and turns them into JSON. The helpers
 * all go through native_error_new, which leaves version at its default, and none of them sets a
 * reference. Outbox failures are mapped by their kind: validation, revision and transition
 * failures carry details, the others an empty object.
 */
#include "native_error.h"

namespace tessaron {

NativeError native_error_new(std::string code, std::optional<std::string> reference, Json details) {
  NativeError e;
  e.code = std::move(code);
  e.reference = std::move(reference);
  e.details = std::move(details);
  return e;
}

NativeError native_command_failed(const std::string& message) {
  return native_error_new("NATIVE_COMMAND_FAILED", std::nullopt, {{"message", message}});
}

NativeError native_error_with_code(std::string code, std::string message) {
  return native_error_new(std::move(code), std::nullopt, {{"message", std::move(message)}});
}

NativeError revision_conflict_error(std::int64_t current_revision) {
  // A current_revision of 7 gives the details {"currentRevision": 7}.
  return native_error_new("REVISION_CONFLICT", std::nullopt, {{"currentRevision", current_revision}});
}

NativeError outbox_error_to_native_error(OutboxError error) {
  switch (error.kind) {
    case OutboxError::Kind::Validation:
      return native_error_with_code("VALIDATION_ERROR", std::move(error.message));
    case OutboxError::Kind::NotFound:
      return native_error_new("NOT_FOUND", std::nullopt, Json::object());
    case OutboxError::Kind::RevisionConflict:
      return revision_conflict_error(error.current_revision);
    case OutboxError::Kind::InvalidTransition:
      return native_error_new("INVALID_TRANSITION", std::nullopt,
                              {{"from", std::move(error.from)}, {"to", std::move(error.to)}});
    case OutboxError::Kind::IdempotencyConflict:
      return native_error_new("IDEMPOTENCY_CONFLICT", std::nullopt, Json::object());
    // Leaves the switch for the return below it, which a value outside the enum would reach too.
    // The error's message is dropped there, so the caller sees only the code.
    case OutboxError::Kind::Persistence:
      break;
  }
  return native_error_new("PERSISTENCE_ERROR", std::nullopt, Json::object());
}

Json native_error_to_json(NativeError error) {
  Json ordered;
  ordered["version"] = error.version;
  ordered["code"] = std::move(error.code);
  if (error.reference) ordered["reference"] = std::move(*error.reference);
  ordered["details"] = std::move(error.details);
  return Json(ordered);
}

}  // namespace tessaron
