// The value form of a decoded command: a JSON object of "type" and every member, in ascending name order,
// which controlled drafting digests through canonical JSON.
#include "repositories/envelope/record_codec.h"

namespace tessaron::repositories {
namespace envelope {

Json command_value(const RepositoryCommand& command) {
  return std::visit(
      [](const auto& variant) {
        using Variant = std::decay_t<decltype(variant)>;
        return record_value(variant, RecordLayout<Variant>::kTag);
      },
      command);
}

}  // namespace envelope

Json repository_command_to_value(const RepositoryCommand& command) { return envelope::command_value(command); }

}  // namespace tessaron::repositories
