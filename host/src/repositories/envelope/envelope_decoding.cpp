// The envelope and its three parts, read by the catalogue's generic reader: unknown members skipped, an
// array of exactly the members in order ("fewer elements in array" when it is longer).
#include "repositories/envelope/record_codec.h"

namespace tessaron::repositories {

Result<CommandEnvelope, std::string> command_envelope_from_value(const Json& value) {
  return envelope::record_from_value<CommandEnvelope>(value);
}

Result<CommandEnvelope, std::string> command_envelope_from_value(Json&& value) {
  return envelope::record_from_value<CommandEnvelope>(std::move(value));
}

Result<Actor, std::string> actor_from_value(const Json& value) { return envelope::record_from_value<Actor>(value); }

Result<Scope, std::string> scope_from_value(const Json& value) { return envelope::record_from_value<Scope>(value); }

Result<EntityRef, std::string> entity_ref_from_value(const Json& value) {
  return envelope::record_from_value<EntityRef>(value);
}

}  // namespace tessaron::repositories
