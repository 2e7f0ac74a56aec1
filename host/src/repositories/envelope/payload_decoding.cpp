// The payload of an envelope: its tag picks one of the 56 variants, whose reader takes the other members
// (object form, in name order, unknown names refused) or the elements behind the tag (sequence form).
#include <array>
#include <cstring>
#include <utility>

#include "repositories/envelope/record_codec.h"

namespace tessaron::repositories {
namespace envelope {
namespace {

constexpr std::string_view kCommandKind = "internally tagged enum RepositoryCommand";

using ObjectReader = bool (*)(const Member* const*, const Member* const*, RepositoryCommand&, std::string&);
using SequenceReader = bool (*)(const Json*, std::size_t, RepositoryCommand&, std::string&);

template <std::size_t I>
bool read_variant_members(const Member* const* begin, const Member* const* end, RepositoryCommand& out,
                          std::string& error) {
  return read_record_members(begin, end, out.emplace<I>(), error);
}

template <std::size_t I>
bool read_variant_sequence(const Json* elements, std::size_t length, RepositoryCommand& out, std::string& error) {
  return read_record_sequence(elements, length, out.emplace<I>(), error);
}

struct VariantReaders {
  ObjectReader members;
  SequenceReader sequence;
};

template <std::size_t... I>
constexpr std::array<VariantReaders, sizeof...(I)> make_readers(std::index_sequence<I...>) {
  return {VariantReaders{&read_variant_members<I>, &read_variant_sequence<I>}...};
}

constexpr auto kReaders = make_readers(std::make_index_sequence<kRepositoryCommandCount>{});

std::size_t variant_index(std::string_view tag) {
  for (std::size_t i = 0; i < kRepositoryCommandCount; ++i) {
    const std::string_view candidate = kRepositoryCommandTags[i];
    if (candidate.size() == tag.size() && std::memcmp(candidate.data(), tag.data(), tag.size()) == 0) return i;
  }
  return kRepositoryCommandCount;
}

bool read_tag(const Json& tag, std::size_t& index, std::string& error) {
  if (!tag.is_string()) {
    error = invalid_type_message(tag, "variant identifier");
    return false;
  }
  const auto& text = tag.get_ref<const Json::string_t&>();
  index = variant_index(text);
  if (index == kRepositoryCommandCount) {
    error = unknown_variant_message(
        text, expected_names_text(kRepositoryCommandCount, [](std::size_t i) { return kRepositoryCommandTags[i]; }));
    return false;
  }
  return true;
}

}  // namespace

bool read_command(const Json& value, RepositoryCommand& out, std::string& error) {
  std::size_t index = 0;
  if (value.is_object()) {
    const auto& object = value.get_ref<const Json::object_t&>();
    const auto tag = std::find_if(object.begin(), object.end(), [](const Member& m) { return m.first == "type"; });
    if (tag == object.end()) {
      error = missing_field_message("type");
      return false;
    }
    if (!read_tag(tag->second, index, error)) return false;
    const SortedMembers members(object, true, "type");
    return kReaders[index].members(members.begin(), members.end(), out, error);
  }
  if (value.is_array()) {
    const auto& elements = value.get_ref<const Json::array_t&>();
    if (elements.empty()) {
      error = missing_field_message("type");
      return false;
    }
    if (!read_tag(elements[0], index, error)) return false;
    return kReaders[index].sequence(elements.data() + 1, elements.size() - 1, out, error);
  }
  error = invalid_type_message(value, kCommandKind);
  return false;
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
  if (!envelope::read_tag(tag, index, error)) return fail(std::move(error));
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
