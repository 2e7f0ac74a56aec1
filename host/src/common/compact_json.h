// The compact JSON text: no white space, the string escapes and the float rule of json_text.h,
// integers in decimal, object members in ascending byte order of their names (UTF-8, byte by byte).
// Integers (signed or unsigned 64-bit) stay integers and floats stay floats: 1 is "1", 1.0 is "1.0".
// It is the text of command hashes, stored event payloads and JSON text columns.
#pragma once

#include <string>

#include "common/json.h"
#include "common/json_sink.h"
#include "common/result.h"

namespace tessaron {

// Fails (with the reason) only for values that JSON cannot carry: a string or member name that is not
// valid UTF-8, or nesting deeper than 4096 levels. NaN and the infinities are null; a binary value is the
// array of its byte values.
Status<std::string> write_compact_json(const Json& value, JsonSink& out);
Result<std::string, std::string> compact_json_text(const Json& value);

}  // namespace tessaron
