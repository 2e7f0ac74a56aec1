// The payload of an envelope: its tag picks one of the 56 variants, whose reader takes the other members
// (object form, in name order, unknown names refused) or the elements behind the tag (sequence form).
#include "repositories/envelope/record_codec.h"

namespace tessaron::repositories {
namespace envelope {
namespace {

constexpr std::string_view kCommandKind = "internally tagged enum RepositoryCommand";

}  // namespace

bool read_command(const Json& value, RepositoryCommand& out, std::string& error) {
  return read_tagged_union(value, kRepositoryCommandTags, kCommandKind, out, error);
}

bool take_command(Json& value, RepositoryCommand& out, std::string& error) {
  return read_tagged_union<RepositoryCommand, true>(value, kRepositoryCommandTags, kCommandKind, out, error);
}

}  // namespace envelope

Result<RepositoryCommand, std::string> deserialize_repository_command(const Json& value) {
  RepositoryCommand command;
  std::string error;
  if (!envelope::read_command(value, command, error)) return fail(std::move(error));
  return command;
}

Result<std::size_t, std::string> repository_command_variant_from_str(const Json& tag) {
  std::size_t index = 0;
  std::string error;
  if (!envelope::read_union_tag(tag, kRepositoryCommandTags, index, error)) return fail(std::move(error));
  return index;
}

Result<std::size_t, std::string> matter_brief_save_field_from_str(std::string_view name) {
  return envelope::field_from_bytes<MatterBriefSave>(name);
}

Result<std::size_t, std::string> review_submit_field_from_str(std::string_view name) {
  return envelope::field_from_bytes<ReviewSubmit>(name);
}

Result<std::size_t, std::string> review_decide_field_from_str(std::string_view name) {
  return envelope::field_from_bytes<ReviewDecide>(name);
}

}  // namespace tessaron::repositories
