#include "common/string_pairs.h"

namespace tessaron {

Json string_pairs_to_json_object(const StringPairs& pairs) {
  Json object = Json::object();
  for (const auto& [name, value] : pairs) object[name] = value;
  return object;
}

}  // namespace tessaron
