// How the catalogue's records are read from JSON and written back: the generic reader and writer of
// common/record_codec.h, driven by the member lists of command_table.h, with the payload member's codec and
// the catalogue's layouts. Private to repositories/.
#pragma once

#include "common/record_codec.h"
#include "repositories/repository_command.h"

namespace tessaron::repositories::envelope {

using namespace ::tessaron::record_codec;  // the generic reader and writer, as this folder's own

// The payload member: defined with the variant table (payload_decoding.cpp, command_byte_form.cpp,
// command_value_form.cpp).
bool read_command(const Json& value, RepositoryCommand& out, std::string& error);
// As read_command, moving the payload's texts and JSON out of the value.
bool take_command(Json& value, RepositoryCommand& out, std::string& error);
bool write_command(JsonSink& out, const RepositoryCommand& command);
Json command_value(const RepositoryCommand& command);

}  // namespace tessaron::repositories::envelope

namespace tessaron::record_codec {

namespace member_type {
struct Command { using value_type = repositories::RepositoryCommand; };
}  // namespace member_type

// The catalogue's member lists name its records without their namespace.
using namespace ::tessaron::repositories;

template <>
struct Codec<member_type::Command> {
  static constexpr bool kOptional = false;
  static bool read(const Json& v, RepositoryCommand& out, std::string& error) {
    return repositories::envelope::read_command(v, out, error);
  }
  static bool take(Json& v, RepositoryCommand& out, std::string& error) {
    return repositories::envelope::take_command(v, out, error);
  }
  static bool write(JsonSink& out, const RepositoryCommand& v) { return repositories::envelope::write_command(out, v); }
  static Json value(const RepositoryCommand& v) { return repositories::envelope::command_value(v); }
  static void set_empty(RepositoryCommand& v) { v = RepositoryCommand{}; }
};

#define TESSARON_ELEMENT_SPEC(Struct, MEMBERS)                                                    \
  TESSARON_RECORD_LAYOUT(repositories::Struct, MEMBERS, "struct " #Struct, UnknownMembers::skip, \
                         LongArray::in_sequence)
TESSARON_ELEMENT_RECORDS(TESSARON_ELEMENT_SPEC)
#undef TESSARON_ELEMENT_SPEC

#define TESSARON_VARIANT_SPEC(Struct, tag, MEMBERS)                                              \
  template <>                                                                                    \
  struct RecordLayout<repositories::Struct> {                                                    \
    using Self = repositories::Struct;                                                           \
    static constexpr std::string_view kTag = tag;                                                \
    static constexpr std::string_view kKind = "struct variant RepositoryCommand::" #Struct;      \
    static constexpr UnknownMembers kUnknown = UnknownMembers::refuse;                           \
    static constexpr LongArray kLong = LongArray::in_sequence;                                   \
    static constexpr MemberOps<Self> kMembers[] = {MEMBERS(TESSARON_MEMBER_OPS)};                \
  };
TESSARON_REPOSITORY_COMMANDS(TESSARON_VARIANT_SPEC)
#undef TESSARON_VARIANT_SPEC

TESSARON_RECORD_LAYOUT(repositories::Actor, TESSARON_ACTOR, "struct Actor", UnknownMembers::skip,
                       LongArray::fewer_elements)
TESSARON_RECORD_LAYOUT(repositories::Scope, TESSARON_SCOPE, "struct Scope", UnknownMembers::skip,
                       LongArray::fewer_elements)
TESSARON_RECORD_LAYOUT(repositories::EntityRef, TESSARON_ENTITY_REF, "struct EntityRef", UnknownMembers::skip,
                       LongArray::fewer_elements)
TESSARON_RECORD_LAYOUT(repositories::CommandEnvelope, TESSARON_COMMAND_ENVELOPE, "struct CommandEnvelope",
                       UnknownMembers::skip, LongArray::fewer_elements)

}  // namespace tessaron::record_codec
