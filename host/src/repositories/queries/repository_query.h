// The repository's read envelope and its 25 queries: their structs (one field per member of
// query_table.h) and the decoders of outside JSON, which word their refusals with the texts of
// common/decoding_messages.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "common/json.h"
#include "common/result.h"
#include "repositories/queries/query_table.h"
#include "repositories/repository_command.h"

namespace tessaron::repositories {

#define TESSARON_QUERY_FIELD(field, name, Type, Default) typename member_type::Type::value_type field{};
#define TESSARON_DECLARE_QUERY(Struct, tag, MEMBERS)   \
  struct Struct {                                      \
    MEMBERS(TESSARON_QUERY_FIELD)                      \
    bool operator==(const Struct&) const = default;    \
  };
TESSARON_REPOSITORY_QUERIES(TESSARON_DECLARE_QUERY)
#undef TESSARON_DECLARE_QUERY

#define TESSARON_QUERY_POINTER(Struct, tag, MEMBERS) static_cast<Struct*>(nullptr),
// One query: the alternative's index is the query index (0 workspaceIdentity ... 24 matterBriefGet).
using RepositoryQuery =
    detail::VariantOfPointees<decltype(std::tuple{TESSARON_REPOSITORY_QUERIES(TESSARON_QUERY_POINTER)})>::type;
#undef TESSARON_QUERY_POINTER

inline constexpr std::size_t kRepositoryQueryCount = std::variant_size_v<RepositoryQuery>;
static_assert(kRepositoryQueryCount == 25);

#define TESSARON_QUERY_TAG(Struct, tag, MEMBERS) tag,
inline constexpr std::string_view kRepositoryQueryTags[] = {TESSARON_REPOSITORY_QUERIES(TESSARON_QUERY_TAG)};
#undef TESSARON_QUERY_TAG

namespace member_type {
struct Query { using value_type = RepositoryQuery; };
}  // namespace member_type

struct QueryEnvelope {
  TESSARON_QUERY_ENVELOPE(TESSARON_QUERY_FIELD)
  bool operator==(const QueryEnvelope&) const = default;
};
#undef TESSARON_QUERY_FIELD

// The argument "envelope" of execute_repository_query: an object ("version" and "query"; other members
// skipped, absent ones reported in that order) or an array of exactly those two.
Result<QueryEnvelope, std::string> query_envelope_from_value(const Json& value);

// A query: an object tagged by "type" (a unit query ignores its other members, a query with members
// refuses names it does not list), or an array of the tag and the members in order.
Result<RepositoryQuery, std::string> deserialize_repository_query(const Json& value);
// The tag's JSON value to its query index.
Result<std::size_t, std::string> repository_query_variant_from_str(const Json& tag);

std::string_view repository_query_tag(const RepositoryQuery& query);

}  // namespace tessaron::repositories
