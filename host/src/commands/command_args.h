// Reads a command's named arguments from its argument object. A failure is the bridge's own plain
// text: "invalid args `<key>` for command `<command>`: <reason>".
#pragma once

#include <cstdint>
#include "common/json.h"
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace tessaron {

class CommandArgs {
 public:
  CommandArgs(std::string command, const Json& object) : command_(std::move(command)), object_(object) {}

  Result<std::string, std::string> text(const std::string& key) const;
  Result<std::optional<std::string>, std::string> optional_text(const std::string& key) const;
  Result<std::optional<std::int64_t>, std::string> optional_integer(const std::string& key) const;
  Result<bool, std::string> boolean(const std::string& key) const;
  // Any JSON value that is present (the member may hold null only when allow_null).
  Result<Json, std::string> value(const std::string& key) const;

  // The argument failure text for a key whose value could not be read.
  std::string invalid(const std::string& key, const std::string& reason) const;
  std::string missing(const std::string& key) const;

  const std::string& command() const { return command_; }

 private:
  const Json* find(const std::string& key) const;

  std::string command_;
  const Json& object_;
};

}  // namespace tessaron
