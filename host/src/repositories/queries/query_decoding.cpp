// The query envelope and the 25 queries, read by the catalogue's generic readers (record_codec.h): a unit
// query skips every member, a query with members refuses the names it does not list, and an array longer
// than the query's members is "invalid length n, expected k elements in sequence".
#include <array>

#include "repositories/envelope/record_codec.h"
#include "repositories/queries/repository_query.h"

namespace tessaron::repositories::envelope {
// Declared ahead because the Codec below calls it, while its definition has to follow the layouts
// that the union reader needs.
bool read_query(const Json& value, RepositoryQuery& out, std::string& error);
}  // namespace tessaron::repositories::envelope

namespace tessaron::record_codec {

namespace member_type {
// An empty tag that names the query as a member type, so that a record can hold a whole
// RepositoryQuery through the Codec specialised for it.
struct Query { using value_type = repositories::RepositoryQuery; };
}  // namespace member_type

template <>
struct Codec<member_type::Query> {
  static constexpr bool kOptional = false;
  static bool read(const Json& v, RepositoryQuery& out, std::string& error) {
    return repositories::envelope::read_query(v, out, error);
  }
  // Writes nothing to the sink and answers false.
  static bool write(JsonSink&, const RepositoryQuery&) { return false; }  // queries are read, never written
  // Gives the query's tag alone; the values of its members are not part of it.
  static Json value(const RepositoryQuery& v) { return Json(std::string(repository_query_tag(v))); }
  static void set_empty(RepositoryQuery& v) { v = RepositoryQuery{}; }
};

// Adds +1 for each member, so the array size below expands to 0 +1 +1 = 2 for a query with two
// members and stays 0 for a unit query.
#define TESSARON_QUERY_MEMBER_COUNT(field, name, Type, D) +1
// Builds the layout of one query struct from its member list. The rule for unknown names follows
// from that list: an empty kMembers gives skip, one member or more gives refuse. Giving a unit
// query its first member therefore also makes it reject names it used to ignore.
#define TESSARON_QUERY_LAYOUT(Struct, tag, MEMBERS)                                                          \
  template <>                                                                                               \
  struct RecordLayout<Struct> {                                                                             \
    using Self = Struct;                                                                                    \
    static constexpr std::string_view kTag = tag;                                                           \
    static constexpr std::string_view kKind = "struct variant RepositoryQuery::" #Struct;                   \
    static constexpr std::array<MemberOps<Self>, 0 MEMBERS(TESSARON_QUERY_MEMBER_COUNT)> kMembers{          \
        {MEMBERS(TESSARON_MEMBER_OPS)}};                                                                    \
    static constexpr UnknownMembers kUnknown = kMembers.empty() ? UnknownMembers::skip : UnknownMembers::refuse; \
    static constexpr LongArray kLong = LongArray::in_sequence;                                              \
  };
// Applies the layout macro to every entry of the query list, so a query added there gets its
// layout without a change here.
TESSARON_REPOSITORY_QUERIES(TESSARON_QUERY_LAYOUT)
#undef TESSARON_QUERY_LAYOUT
#undef TESSARON_QUERY_MEMBER_COUNT

TESSARON_RECORD_LAYOUT(QueryEnvelope, TESSARON_QUERY_ENVELOPE, "struct QueryEnvelope", UnknownMembers::skip,
                       LongArray::fewer_elements)

}  // namespace tessaron::record_codec

namespace tessaron::repositories::envelope {

namespace {
constexpr std::string_view kQueryKind = "internally tagged enum RepositoryQuery";
}  // namespace

// The tag in the value selects which query struct is read into `out`; on false, `error` holds the
// reason and `out` should not be used.
bool read_query(const Json& value, RepositoryQuery& out, std::string& error) {
  return read_tagged_union(value, kRepositoryQueryTags, kQueryKind, out, error);
}

}  // namespace tessaron::repositories::envelope

namespace tessaron::repositories {

Result<QueryEnvelope, std::string> query_envelope_from_value(const Json& value) {
  return envelope::record_from_value<QueryEnvelope>(value);
}

// Reads a bare query without the envelope, so no version is involved. On failure the local query
// is dropped and only the error text is returned.
Result<RepositoryQuery, std::string> deserialize_repository_query(const Json& value) {
  RepositoryQuery query;
  std::string error;
  if (!envelope::read_query(value, query, error)) return fail(std::move(error));
  return query;
}

// Resolves a tag alone to its position in kRepositoryQueryTags, without reading any members.
Result<std::size_t, std::string> repository_query_variant_from_str(const Json& tag) {
  std::size_t index = 0;
  std::string error;
  if (!envelope::read_union_tag(tag, kRepositoryQueryTags, index, error)) return fail(std::move(error));
  return index;
}

// Relies on the tags standing in the same order as the variant's alternatives: a query with index
// 2 answers the third tag. Reordering one list without the other would give queries the wrong
// names.
std::string_view repository_query_tag(const RepositoryQuery& query) { return kRepositoryQueryTags[query.index()]; }

}  // namespace tessaron::repositories
