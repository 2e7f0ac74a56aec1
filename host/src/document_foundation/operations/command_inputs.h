// The inputs of the document commands, read from the member "input" of a command's arguments: an object whose
// members are read by name (others ignored), or an array of the values in the declared order. Members are
// visited in ascending byte order of their names, the first failure first, then the absent required ones in
// declared order; the refusals are the decoders' texts ("missing field `matterId`", "invalid type: floating
// point `1.0`, expected i64", "invalid length 4, expected struct DeleteInput with 3 elements").
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace tessaron {

enum class InputKind { text, integer, optional_text };

struct InputMember {
  std::string_view name;
  InputKind kind;
};

// One value per member, in declared order: a text, an integer, or nothing for an absent or null optional text.
using InputValue = std::variant<std::monostate, std::string, std::int64_t>;

// `record` names the input in the messages ("struct DeleteInput").
Result<std::vector<InputValue>, std::string> read_input_members(const Json& value, std::string_view record,
                                                                std::span<const InputMember> members);

// {workspacePath, matterId}: the input of list_document_reviews.
struct ReviewQueryInput {
  std::string workspace_path;
  std::string matter_id;
};
Result<ReviewQueryInput, std::string> read_review_query_input(const Json& value);

// {workspacePath, matterId, documentVersionId, status, expectedRevision}: the input of resolve_document_review.
struct ReviewDecisionInput {
  std::string workspace_path;
  std::string matter_id;
  std::string document_version_id;
  std::string status;
  std::int64_t expected_revision = 0;
};
Result<ReviewDecisionInput, std::string> read_review_decision_input(const Json& value);

// {workspacePath, documentVersionId, destinationPath (absent or null: none)}: the input of the commands that
// name one version, export_document_version among them.
struct VersionPathInput {
  std::string workspace_path;
  std::string document_version_id;
  std::optional<std::string> destination_path;
};
Result<VersionPathInput, std::string> read_version_path_input(const Json& value);

// {workspacePath, documentVersionId, expectedRevision}: the input of tombstone_document_version.
struct DeleteInput {
  std::string workspace_path;
  std::string document_version_id;
  std::int64_t expected_revision = 0;
};
Result<DeleteInput, std::string> read_delete_input(const Json& value);

}  // namespace tessaron
