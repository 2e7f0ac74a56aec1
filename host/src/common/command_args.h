// Reads a command's named arguments from its argument object, each member with a value reader of
// common/json_values.h. A failure is the bridge's own plain text:
//   "invalid args `<key>` for command `<command>`: <reason>"
// where <reason> is the value reader's message, or "command <command> missing required key <key>" for a
// required member that is absent. An optional member may be absent or null (none).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json.h"
#include "common/json_values.h"
#include "common/result.h"

namespace tessaron {

class CommandArgs {
 public:
  CommandArgs(std::string command, const Json& object) : command_(std::move(command)), object_(object) {}
  // Arguments the caller gives up (the bridge's parsed call): take() may move members out of them.
  CommandArgs(std::string command, Json&& object)
      : command_(std::move(command)), object_(object), owned_(&object) {}

  Result<std::string, std::string> text(const std::string& key) const;
  Result<std::optional<std::string>, std::string> optional_text(const std::string& key) const;
  Result<std::optional<std::int64_t>, std::string> optional_integer(const std::string& key) const;
  Result<std::optional<std::uint64_t>, std::string> optional_unsigned(const std::string& key) const;
  Result<bool, std::string> boolean(const std::string& key) const;
  // Bytes sent as base64 text of them.
  Result<std::string, std::string> base64_bytes(const std::string& key) const;
  // Any JSON value that is present, null included.
  Result<Json, std::string> value(const std::string& key) const;

  // A member read with any value reader.
  template <class T>
  Result<T, std::string> required(const std::string& key, JsonValueReader<T> read) const {
    const Json* v = find(key);
    if (v == nullptr) return fail(missing(key));
    auto value = read(*v);
    if (!value) return fail(invalid(key, value.error()));
    return value;
  }
  // A member read by a reader of a value given up: moved out of arguments given up, else read from a copy
  // (the caller's arguments stay as they are).
  template <class T>
  Result<T, std::string> take(const std::string& key, Result<T, std::string> (*read)(Json&&)) const {
    if (find(key) == nullptr) return fail(missing(key));
    auto value = owned_ != nullptr ? read(std::move((*owned_)[key])) : read(Json(*find(key)));
    if (!value) return fail(invalid(key, value.error()));
    return value;
  }
  template <class T>
  Result<std::optional<T>, std::string> optional(const std::string& key, JsonValueReader<T> read) const {
    const Json* v = find(key);
    if (v == nullptr || v->is_null()) return std::optional<T>();
    auto value = read(*v);
    if (!value) return fail(invalid(key, value.error()));
    return std::optional<T>(std::move(value).value());
  }

  // The argument failure text for a key whose value could not be read.
  std::string invalid(const std::string& key, const std::string& reason) const;
  std::string missing(const std::string& key) const;

  const std::string& command() const { return command_; }

 private:
  const Json* find(const std::string& key) const;

  std::string command_;
  const Json& object_;
  Json* owned_ = nullptr;  // object_ itself, when given up
};

}  // namespace tessaron
