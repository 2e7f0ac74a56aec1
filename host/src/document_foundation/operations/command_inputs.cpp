/*
 * Turns the JSON input of a document command into a typed struct, or into the text of the first
 * refusal. Each public reader holds a static table of member names and kinds and passes it through
 * read_input to read_input_members, which finds, checks and converts the values into one vector in
 * table order. A small lambda then builds the struct from that vector by index. Nothing is kept
 * between calls, and the struct is built only after every member has passed.
 */
#include "document_foundation/operations/command_inputs.h"

#include <algorithm>
#include <array>

#include "common/decoding_messages.h"
#include "common/json_describe.h"
#include "common/json_values.h"

namespace tessaron {

namespace {

// Size of the fixed arrays in read_input_members; a longer member table is refused at run time, so
// raise this before declaring one.
constexpr std::size_t kMostMembers = 8;

// Leaves `out` untouched for a null optional text, so it keeps the monostate it was constructed
// with. Null for any other kind goes on to the decoder of that kind.
Status<std::string> read_member(const Json& value, InputKind kind, InputValue& out) {
  if (kind == InputKind::integer) {
    auto integer = json_i64(value);
    if (!integer) return fail(std::move(integer).error());
    out = integer.value();
    return ok_unit();
  }
  if (kind == InputKind::optional_text && value.is_null()) return ok_unit();
  auto text = json_string(value);
  if (!text) return fail(std::move(text).error());
  out = std::move(text).value();
  return ok_unit();
}

// Valid only for a member of kind text: std::get throws on any other alternative, and a successful
// read_input_members guarantees the string.
const std::string& text_at(std::vector<InputValue>& values, std::size_t i) { return std::get<std::string>(values[i]); }

// An empty string counts as present and is returned as such; only an absent or null member gives
// nullopt.
std::optional<std::string> optional_text_at(std::vector<InputValue>& values, std::size_t i) {
  if (const auto* text = std::get_if<std::string>(&values[i])) return *text;
  return std::nullopt;
}

// `build` runs only on success, so its lambdas may index the values without checking for absent
// required members.
template <class Input, std::size_t N, class Build>
Result<Input, std::string> read_input(const Json& value, std::string_view record,
                                      const std::array<InputMember, N>& members, Build build) {
  auto values = read_input_members(value, record, members);
  if (!values) return fail(std::move(values).error());
  return build(values.value());
}

}  // namespace

Result<std::vector<InputValue>, std::string> read_input_members(const Json& value, std::string_view record,
                                                                std::span<const InputMember> members) {
  const std::size_t count = members.size();
  std::array<const Json*, kMostMembers> found{};
  if (count > kMostMembers) return fail(std::string("input has too many members"));
  if (value.is_array()) {
    // The array form has no way to omit a trailing optional: VersionPathInput needs three
    // elements, with null for no destination.
    if (value.size() != count) return fail(invalid_length_message(value.size(), with_elements_text(record, count)));
    for (std::size_t i = 0; i < count; ++i) found[i] = &value[i];
  } else if (value.is_object()) {
    for (std::size_t i = 0; i < count; ++i) {
      const auto member = value.find(std::string(members[i].name));
      if (member != value.end()) found[i] = &*member;
    }
  } else {
    return fail(invalid_type_message(value, record));
  }
  std::array<std::size_t, kMostMembers> order{};
  for (std::size_t i = 0; i < count; ++i) order[i] = i;
  if (value.is_object()) {
    // Sorts indices, not members, so values keep their declared places. ReviewDecisionInput is
    // visited as 2, 4, 1, 3, 0: documentVersionId, expectedRevision, matterId, status,
    // workspacePath. An array input keeps 0, 1, 2 and so on.
    std::sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(count),
              [&](std::size_t a, std::size_t b) { return members[a].name < members[b].name; });
  }
  std::vector<InputValue> values(count);
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t i = order[k];
    // Absence is judged only after this loop, so for a ReviewQueryInput of {"matterId": 5} the
    // wrong type is reported, not the missing workspacePath.
    if (found[i] == nullptr) continue;
    if (auto read = read_member(*found[i], members[i].kind, values[i]); !read) return fail(std::move(read).error());
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (found[i] == nullptr && members[i].kind != InputKind::optional_text) {
      return fail(missing_field_message(members[i].name));
    }
  }
  return values;
}

Result<ReviewQueryInput, std::string> read_review_query_input(const Json& value) {
  // The order here fixes both the array form and the indices used in the lambda, so change them
  // together.
  static constexpr std::array<InputMember, 2> kMembers{{{"workspacePath", InputKind::text},
                                                        {"matterId", InputKind::text}}};
  return read_input<ReviewQueryInput>(value, "struct ReviewQueryInput", kMembers, [](std::vector<InputValue>& v) {
    return ReviewQueryInput{text_at(v, 0), text_at(v, 1)};
  });
}

Result<ReviewDecisionInput, std::string> read_review_decision_input(const Json& value) {
  static constexpr std::array<InputMember, 5> kMembers{{{"workspacePath", InputKind::text},
                                                        {"matterId", InputKind::text},
                                                        {"documentVersionId", InputKind::text},
                                                        {"status", InputKind::text},
                                                        {"expectedRevision", InputKind::integer}}};
  return read_input<ReviewDecisionInput>(value, "struct ReviewDecisionInput", kMembers, [](std::vector<InputValue>& v) {
    // The indices follow kMembers while the braces follow the struct's field order; four adjacent
    // strings would swap without a compile error.
    return ReviewDecisionInput{text_at(v, 0), text_at(v, 1), text_at(v, 2), text_at(v, 3), std::get<std::int64_t>(v[4])};
  });
}

Result<VersionPathInput, std::string> read_version_path_input(const Json& value) {
  static constexpr std::array<InputMember, 3> kMembers{{{"workspacePath", InputKind::text},
                                                        {"documentVersionId", InputKind::text},
                                                        {"destinationPath", InputKind::optional_text}}};
  return read_input<VersionPathInput>(value, "struct VersionPathInput", kMembers, [](std::vector<InputValue>& v) {
    return VersionPathInput{text_at(v, 0), text_at(v, 1), optional_text_at(v, 2)};
  });
}

Result<DeleteInput, std::string> read_delete_input(const Json& value) {
  static constexpr std::array<InputMember, 3> kMembers{{{"workspacePath", InputKind::text},
                                                        {"documentVersionId", InputKind::text},
                                                        {"expectedRevision", InputKind::integer}}};
  return read_input<DeleteInput>(value, "struct DeleteInput", kMembers, [](std::vector<InputValue>& v) {
    return DeleteInput{text_at(v, 0), text_at(v, 1), std::get<std::int64_t>(v[2])};
  });
}

}  // namespace tessaron
