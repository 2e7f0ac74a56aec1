// Reads the small JSON files of secure storage (the identity manifest, recovery-key files) in the strict
// form the host writes them in: a named record is an object with its members in any order, or an array
// of its member values in declared order. A repeated member name, trailing text and a leading byte-order
// mark are refused. Failure texts are the decoding messages of the host ("missing field `x`",
// "invalid type: string \"1\", expected u32", ...); the members are read with the value readers of
// common/json_values.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/json_values.h"
#include "common/result.h"

namespace tessaron {

// The parsed text; refuses repeated member names at any level.
Result<Json, std::string> read_strict_json(std::string_view text);

enum class UnknownMembers { skip, refuse };

// The record's member values in declared order. `record` names the shape in messages, e.g.
// "struct RecoveryKdf" ("struct RecoveryKdf with 5 elements" for an array of the wrong length).
Result<std::vector<const Json*>, std::string> record_members(const Json& value, std::string_view record,
                                                             const std::vector<std::string_view>& members,
                                                             UnknownMembers unknown);

}  // namespace tessaron
