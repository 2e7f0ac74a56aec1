/*
 * Reads named members out of parsed JSON and turns every way that can go wrong into a validation
 * error with a fixed message. The typed accessors share one lookup and return pointers into the
 * caller's value, so nothing is copied and the value must outlive the result. The shape check
 * compares an object's names with two lists, and the digest helpers wrap the canonical encoder so
 * that its failure arrives in the same error type.
 */
#include <algorithm>

#include "common/canonical_json.h"
#include "config/trust_bundle.h"
#include "repositories/controlled_drafting/contract/contract.h"

namespace tessaron::repositories {

namespace {

// Returns null both for a value that is no object and for an absent name, so callers need a single
// test for either case.
const Json* find_member(const Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  for (const auto& member : object.get_ref<const Json::object_t&>()) {
    if (member.first == name) return &member.second;
  }
  return nullptr;
}

bool listed(const std::vector<std::string_view>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

TrustAnchors built_in_trust_anchors() { return TrustAnchors{trust::kTrustBundleText, this_trust_build()}; }

// Counts the required names it meets and fails on the first name in neither list. With required
// {a, b} and optional {c}, the object {a, c} passes the loop but has seen 1 of 2 and fails. The
// required list must not repeat a name, or the count could never reach its size.
Status<RepositoryError> check_strict_shape(const Json& value, const std::vector<std::string_view>& required,
                                           const std::vector<std::string_view>& optional) {
  if (!value.is_object()) return fail(repository_validation_error("M8 object invalid"));
  std::size_t required_seen = 0;
  for (const auto& member : value.get_ref<const Json::object_t&>()) {
    if (listed(required, member.first)) {
      ++required_seen;
    } else if (!listed(optional, member.first)) {
      return fail(repository_validation_error("M8 strict shape invalid"));
    }
  }
  // Member names of a parsed object are distinct, so every required name was seen.
  if (required_seen != required.size()) return fail(repository_validation_error("M8 strict shape invalid"));
  return ok_unit();
}

RepositoryResult<const std::string*> require_string_field(const Json& object, std::string_view name) {
  const Json* found = find_member(object, name);
  // The null test has to come first, because the type test dereferences the pointer. A member that
  // is present but null fails as not a string.
  if (found == nullptr || !found->is_string()) {
    return fail(repository_validation_error("controlled drafting envelope field is invalid"));
  }
  return &found->get_ref<const std::string&>();
}

RepositoryResult<const Json*> require_object_field(const Json& object, std::string_view name) {
  const Json* found = find_member(object, name);
  if (found == nullptr || !found->is_object()) {
    return fail(repository_validation_error("controlled drafting envelope object is invalid"));
  }
  return found;
}

RepositoryResult<const Json*> require_array_field(const Json& object, std::string_view name) {
  const Json* found = find_member(object, name);
  if (found == nullptr || !found->is_array()) {
    return fail(repository_validation_error("controlled drafting envelope array is invalid"));
  }
  return found;
}

// Same lookup as require_string_field. Only the message differs, so callers choose between them by
// the error they need to report.
RepositoryResult<const std::string*> require_nested_string_field(const Json& object, std::string_view name) {
  const Json* found = find_member(object, name);
  if (found == nullptr || !found->is_string()) {
    return fail(repository_validation_error("controlled drafting object field is invalid"));
  }
  return &found->get_ref<const std::string&>();
}

RepositoryResult<std::string> contract_digest(const Json& value) { return contract_digest_without(value, {}); }

RepositoryResult<std::string> contract_digest_without(const Json& value, const std::vector<std::string_view>& skipped) {
  auto digest = canonical_digest_without(value, skipped);
  if (!digest) return fail(repository_validation_error(std::move(digest).error()));
  return std::move(digest).value();
}

}  // namespace tessaron::repositories
