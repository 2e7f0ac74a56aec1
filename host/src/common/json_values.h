// The value readers of outside JSON: each reads one JSON value as one type and words a refusal as the
// host's decoding messages do (common/json_describe.h words the value that was found):
//   "invalid type: <found>, expected <type>"    a value of another kind (string "1" for a u32, null for a string)
//   "invalid value: <found>, expected <type>"   an integer outside the type's range (`-1` for a u64, `256` for a u8)
// <type> is u8, u32, u64, i64, "a string", "a boolean" or "base64 text". A reader of a new type goes here, beside
// these. Members of a command's arguments are read through these by CommandArgs (common/command_args.h).
#pragma once

#include <cstdint>
#include <string>

#include "common/json.h"
#include "common/result.h"

namespace tessaron {

template <class T>
using JsonValueReader = Result<T, std::string> (*)(const Json& value);

Result<std::uint8_t, std::string> json_u8(const Json& value);
Result<std::uint32_t, std::string> json_u32(const Json& value);
Result<std::uint64_t, std::string> json_u64(const Json& value);
Result<std::int64_t, std::string> json_i64(const Json& value);
Result<std::string, std::string> json_string(const Json& value);
Result<bool, std::string> json_bool(const Json& value);
// Bytes sent as base64 text of them (standard alphabet, padded): a third more than the bytes, where a list of
// numbers is three to four times as long and a value for each byte to write and read.
Result<std::string, std::string> json_base64_bytes(const Json& value);

}  // namespace tessaron
