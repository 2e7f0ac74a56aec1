// The value form of a decoded command: a JSON object of "type" and every member, in ascending name order,
// which controlled drafting digests through canonical JSON.
#include "common/sha256.h"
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

Result<std::string, std::string> repository_command_value_digest(const RepositoryCommand& command) {
  Sha256Stream hash;
  JsonSink sink([&hash](std::string_view piece) { hash.update(piece); });
  const bool written = std::visit(
      [&sink](const auto& variant) {
        using Variant = std::decay_t<decltype(variant)>;
        return envelope::write_canonical_record(sink, variant, envelope::RecordLayout<Variant>::kTag);
      },
      command);
  if (!written) return fail(std::string(kCanonicalEncodingFailed));
  sink.finish();
  return "sha256:" + sha256_finalize_hex(hash);
}

}  // namespace tessaron::repositories
