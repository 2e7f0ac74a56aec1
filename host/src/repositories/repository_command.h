// The repository's write envelope and its payload, the 56 command variants: their structs (one field per
// member of command_table.h, in catalogue order), the decoders of outside JSON, the byte form that the
// command hash is taken over, and the value form that payload digests are taken over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "common/json.h"
#include "common/json_sink.h"
#include "common/result.h"
#include "repositories/command_table.h"

namespace tessaron::repositories {

// The member types of the catalogue and what a decoded member holds.
namespace member_type {
struct Text { using value_type = std::string; };
struct OptText { using value_type = std::optional<std::string>; };
struct Int { using value_type = std::int64_t; };
struct OptInt { using value_type = std::optional<std::int64_t>; };
struct U32 { using value_type = std::uint32_t; };
struct Real { using value_type = double; };
struct Bool { using value_type = bool; };
struct AnyJson { using value_type = Json; };  // objects keep members as read; writers order them by name
struct OptBool { using value_type = std::optional<bool>; };
struct OptAnyJson { using value_type = std::optional<Json>; };  // null and absent are none
struct Bytes { using value_type = std::vector<std::uint8_t>; };
template <class R> struct ListOf { using value_type = std::vector<R>; };
template <class R> struct RecordOf { using value_type = R; };
template <class R> struct OptRecordOf { using value_type = std::optional<R>; };
struct Command;
}  // namespace member_type

#define TESSARON_FIELD(field, name, Type, Default) typename member_type::Type::value_type field{};
#define TESSARON_DECLARE_RECORD(Struct, MEMBERS) \
  struct Struct {                                \
    MEMBERS(TESSARON_FIELD)                      \
    bool operator==(const Struct&) const = default; \
  };
#define TESSARON_DECLARE_VARIANT(Struct, tag, MEMBERS) TESSARON_DECLARE_RECORD(Struct, MEMBERS)

TESSARON_ELEMENT_RECORDS(TESSARON_DECLARE_RECORD)
TESSARON_REPOSITORY_COMMANDS(TESSARON_DECLARE_VARIANT)

namespace detail {
template <class T> struct VariantOfPointees;
template <class... T> struct VariantOfPointees<std::tuple<T*...>> { using type = std::variant<T...>; };
}  // namespace detail

#define TESSARON_VARIANT_POINTER(Struct, tag, MEMBERS) static_cast<Struct*>(nullptr),
// One command: the alternative's index is the variant index (0 matterCreate ... 55 matterBriefSave).
using RepositoryCommand =
    detail::VariantOfPointees<decltype(std::tuple{TESSARON_REPOSITORY_COMMANDS(TESSARON_VARIANT_POINTER)})>::type;
#undef TESSARON_VARIANT_POINTER

inline constexpr std::size_t kRepositoryCommandCount = std::variant_size_v<RepositoryCommand>;
static_assert(kRepositoryCommandCount == 56);

#define TESSARON_VARIANT_TAG(Struct, tag, MEMBERS) tag,
inline constexpr std::string_view kRepositoryCommandTags[] = {TESSARON_REPOSITORY_COMMANDS(TESSARON_VARIANT_TAG)};
#undef TESSARON_VARIANT_TAG

namespace member_type {
struct Command { using value_type = RepositoryCommand; };
}  // namespace member_type

TESSARON_DECLARE_RECORD(Actor, TESSARON_ACTOR)
TESSARON_DECLARE_RECORD(Scope, TESSARON_SCOPE)
TESSARON_DECLARE_RECORD(EntityRef, TESSARON_ENTITY_REF)
TESSARON_DECLARE_RECORD(CommandEnvelope, TESSARON_COMMAND_ENVELOPE)

#undef TESSARON_DECLARE_VARIANT
#undef TESSARON_DECLARE_RECORD
#undef TESSARON_FIELD

// ---- Decoding outside JSON (the texts are those of common/decoding_messages.h) ----

// The argument "envelope" of execute_repository_command: an object (unknown members skipped, members
// visited in ascending byte order of their names, absent ones reported in member order) or an array of
// the seven members. Shape and JSON types only; values are judged by the pipeline.
Result<CommandEnvelope, std::string> command_envelope_from_value(const Json& value);
// The same from a value given up: its texts (a draft's content) are moved, not copied.
Result<CommandEnvelope, std::string> command_envelope_from_value(Json&& value);
Result<Actor, std::string> actor_from_value(const Json& value);
Result<Scope, std::string> scope_from_value(const Json& value);
Result<EntityRef, std::string> entity_ref_from_value(const Json& value);

// The member payload: an object tagged by "type", or an array of the tag and the members in order.
Result<RepositoryCommand, std::string> deserialize_repository_command(const Json& value);
// The tag's JSON value to its variant index.
Result<std::size_t, std::string> repository_command_variant_from_str(const Json& tag);

// Member-name matchers: the member's index in catalogue order, or the unknown-field message. The name is
// taken as bytes (text or raw); the message shows bytes that are not UTF-8 as U+FFFD.
Result<std::size_t, std::string> matter_brief_save_field_from_str(std::string_view name);
Result<std::size_t, std::string> review_submit_field_from_str(std::string_view name);
Result<std::size_t, std::string> review_decide_field_from_str(std::string_view name);

// ---- Writing a decoded command ----

std::string_view repository_command_tag(const RepositoryCommand& command);

// Appends the byte form: {"type":<tag>, then every member in catalogue order, optional ones as null}.
// Fails only for a command built in code with text that is not UTF-8 or a json member JSON cannot carry.
Status<std::string> repository_command_to_json_bytes(const RepositoryCommand& command, JsonSink& out);
Status<std::string> repository_command_to_json_bytes(const RepositoryCommand& command, std::string& out);

// The text the command hash is taken over: {"commandId","commandVersion","actor","scope","entity",
// "expectedRevision","payload"} with the parts' optional members as null and the payload's byte form.
Status<std::string> write_command_hash_text(const CommandEnvelope& envelope, JsonSink& out);
// SHA-256 of that text as 64 lowercase hexadecimal digits, hashed as it is written.
Result<std::string, std::string> command_hash_hex(const CommandEnvelope& envelope);

// The value form: an object of "type" and every member (optional ones null, lists [] when empty, bytes
// as one binary value, which the JSON writers write as the array of its bytes), members in ascending byte
// order of their names.
Json repository_command_to_value(const RepositoryCommand& command);

// canonical_digest(repository_command_to_value(command)), hashed as the canonical text is written from the
// command itself: a byte member is never copied into a value. Fails with kCanonicalEncodingFailed.
Result<std::string, std::string> repository_command_value_digest(const RepositoryCommand& command);

}  // namespace tessaron::repositories
