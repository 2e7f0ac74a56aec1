// The member types of records read from outside JSON by the generic record reader (common/record_codec.h),
// and what a decoded member holds. A record list is a macro taking M(field, "name", Type, Default):
//   Type     Text, OptText, Int, OptInt, U32, U64, Real, Bool, OptBool, AnyJson, OptAnyJson, Bytes, IntList, TextList,
//            OptIntList, OptTextList, ListOf<R>, RecordOf<R>, OptRecordOf<R>
//            (the Opt types may be null, and absent in an object)
//   Default  NoDefault, or Empty: the member may be left out of an object and off the end of an array,
//            and is then empty ([] for lists, none for the Opt types, false, {})
// A folder with a member type of its own (a tagged union) declares it in this namespace.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"

namespace tessaron::record_codec::member_type {

struct Text { using value_type = std::string; };
struct OptText { using value_type = std::optional<std::string>; };
struct Int { using value_type = std::int64_t; };
struct OptInt { using value_type = std::optional<std::int64_t>; };
struct U32 { using value_type = std::uint32_t; };
struct U64 { using value_type = std::uint64_t; };
struct Real { using value_type = double; };
struct Bool { using value_type = bool; };
struct AnyJson { using value_type = Json; };  // objects keep members as read; writers order them by name
struct OptBool { using value_type = std::optional<bool>; };
struct OptAnyJson { using value_type = std::optional<Json>; };  // null and absent are none
struct Bytes { using value_type = std::vector<std::uint8_t>; };
struct IntList { using value_type = std::vector<std::int64_t>; };
struct TextList { using value_type = std::vector<std::string>; };
struct OptIntList { using value_type = std::optional<std::vector<std::int64_t>>; };
struct OptTextList { using value_type = std::optional<std::vector<std::string>>; };
template <class R> struct ListOf { using value_type = std::vector<R>; };
template <class R> struct RecordOf { using value_type = R; };
template <class R> struct OptRecordOf { using value_type = std::optional<R>; };

}  // namespace tessaron::record_codec::member_type

// Declares the struct of a record list: one field per member, in list order.
#define TESSARON_RECORD_FIELD(field, name, Type, Default) \
  typename ::tessaron::record_codec::member_type::Type::value_type field{};
#define TESSARON_DECLARE_RECORD_STRUCT(Struct, MEMBERS) \
  struct Struct {                                       \
    MEMBERS(TESSARON_RECORD_FIELD)                      \
    bool operator==(const Struct&) const = default;     \
  };
