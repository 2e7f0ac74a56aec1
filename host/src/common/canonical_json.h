// Canonical JSON (RFC 8785, the JSON Canonicalization Scheme): no white space, the string escapes of
// json_text.h, every number as the ECMAScript text of its double (integers beyond 2^53 round like any
// double; negative zero is 0), object members ordered by their names compared as UTF-16 code units.
// Digests of JSON values are taken over this text.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.h"
#include "common/json_sink.h"
#include "common/result.h"

namespace tessaron {

// Fails (with the reason) for values that have no canonical text: NaN or an infinity, a string or
// member name that is not valid UTF-8, nesting deeper than 4096 levels. A binary value is the array of
// its byte values.
Status<std::string> write_canonical_json(const Json& value, JsonSink& out);
Result<std::string, std::string> canonical_json_text(const Json& value);

inline constexpr char kCanonicalEncodingFailed[] = "controlled drafting canonical encoding failed";

// "sha256:" and the 64 lowercase hexadecimal digits of the SHA-256 of the canonical text. The text is
// hashed as it is written, in chunks, and never held whole. Fails with kCanonicalEncodingFailed.
Result<std::string, std::string> canonical_digest(const Json& value);

// The canonical digest of a copy of the value without the named top-level members (a name it lacks is
// no error), computed without making the copy.
Result<std::string, std::string> canonical_digest_without(const Json& value,
                                                          const std::vector<std::string_view>& skipped);

// The canonical digest of an object made of the named values (a null pointer stands for null), computed
// without copying them into one.
Result<std::string, std::string> canonical_digest_of_members(
    const std::vector<std::pair<std::string_view, const Json*>>& members);

// True when a sorts before b as UTF-16 code units (both valid UTF-8).
bool utf16_order_less(std::string_view a, std::string_view b);

}  // namespace tessaron
