// The pieces of JSON text that both writers share: strings with their escapes, and the two number
// forms (the float rule of the compact text, the ECMAScript number text of canonical JSON).
//
// String escapes: \" \\ \b \t \n \f \r, any other code point below U+0020 as \u00 and two lowercase
// hexadecimal digits; everything else (including "/", U+007F and all non-ASCII characters) as its raw
// UTF-8 bytes.
//
// Float rule: NaN and the infinities are null; zero is 0.0 (-0.0 with the sign bit); otherwise the
// shortest digits d1...dn that read back to the same double and their exponent E (d1.d2...dn x 10^E),
// written positionally when -5 <= E <= 15 (always with a fraction: 1.0, 100.0, 0.00001) and as
// d1[.d2...dn]e+E or e-E outside that range (1e+16, 1e-6, 5e-324).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/json_sink.h"

namespace tessaron {

// Writes the text between double quotes; false (with part of it written) when it is not valid UTF-8.
[[nodiscard]] bool append_json_string(JsonSink& out, std::string_view text);

void append_json_integer(JsonSink& out, std::int64_t value);
void append_json_integer(JsonSink& out, std::uint64_t value);

// The float rule.
void append_float_text(JsonSink& out, double value);
std::string float_text(double value);

// The number text of ECMAScript (and of RFC 8785): shortest digits, plain from 1e-6 up to below 1e21,
// exponent form outside, no ".0", negative zero as 0. False for NaN and the infinities, which have none.
[[nodiscard]] bool append_ecmascript_number(JsonSink& out, double value);

}  // namespace tessaron
