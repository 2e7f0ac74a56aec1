// The byte form of a decoded command and the text the command hash is taken over, written member by
// member straight into the sink (a growing buffer, or the running hash).
#include "common/sha256.h"
#include "repositories/envelope/record_codec.h"

namespace tessaron::repositories {
namespace envelope {

bool write_command(JsonSink& out, const RepositoryCommand& command) {
  return std::visit(
      [&out](const auto& variant) {
        using Variant = std::decay_t<decltype(variant)>;
        out.append("{\"type\":\"");
        out.append(RecordLayout<Variant>::kTag);  // tags need no escape
        out.put('"');
        if (!write_record_members(out, variant, false)) return false;
        out.put('}');
        return true;
      },
      command);
}

}  // namespace envelope

namespace {
constexpr const char* kNotWritable = "a command member holds text or JSON that JSON text cannot carry";
}  // namespace

std::string_view repository_command_tag(const RepositoryCommand& command) {
  return kRepositoryCommandTags[command.index()];
}

Status<std::string> repository_command_to_json_bytes(const RepositoryCommand& command, JsonSink& out) {
  if (!envelope::write_command(out, command)) return fail(std::string(kNotWritable));
  return ok_unit();
}

Status<std::string> repository_command_to_json_bytes(const RepositoryCommand& command, std::string& out) {
  JsonSink sink(out);
  auto written = repository_command_to_json_bytes(command, sink);
  sink.finish();
  return written;
}

Status<std::string> write_command_hash_text(const CommandEnvelope& envelope, JsonSink& out) {
  // The envelope's catalogue order is the hashed order; its parts write their optional members as null.
  if (!envelope::write_record(out, envelope)) return fail(std::string(kNotWritable));
  return ok_unit();
}

Result<std::string, std::string> command_hash_hex(const CommandEnvelope& envelope) {
  Sha256Stream hash;
  JsonSink sink([&hash](std::string_view piece) { hash.update(piece); });
  auto written = write_command_hash_text(envelope, sink);
  if (!written) return fail(std::move(written).error());
  sink.finish();
  return sha256_finalize_hex(hash);
}

}  // namespace tessaron::repositories
