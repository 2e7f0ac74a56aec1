/*
 * Builds JSON objects from sorted maps, by copy or by move.
 */
#include "common/string_pairs.h"

namespace tessaron {

Json string_pairs_to_json_object(const StringPairs& pairs) {
  Json object = Json::object();
  for (const auto& [name, value] : pairs) object[name] = value;
  return object;
}

Json string_pairs_to_json_object(StringPairs&& pairs) {
  Json object = Json::object();
  auto& members = object.get_ref<Json::object_t&>();
  members.reserve(pairs.size());
  // Map keys are const, so names are copied; being unique, they need no lookup before appending.
  for (auto& [name, value] : pairs) members.emplace_back(name, std::move(value));
  return object;
}

}  // namespace tessaron
