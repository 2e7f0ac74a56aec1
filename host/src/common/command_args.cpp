/*
 * Looks up the members of a command's argument object and words the failures. The typed getters
 * pass their key and a value reader to the header's required or optional template, which calls
 * find, runs the reader and wraps its refusal with invalid.
 */
#include "common/command_args.h"

namespace tessaron {

std::string CommandArgs::invalid(const std::string& key, const std::string& reason) const {
  return "invalid args `" + key + "` for command `" + command_ + "`: " + reason;
}

std::string CommandArgs::missing(const std::string& key) const {
  return invalid(key, "command " + command_ + " missing required key " + key);
}

// Arguments that are not an object count as having no members, so required keys are reported
// missing and optional ones come back empty. The pointer leads into object_ itself.
const Json* CommandArgs::find(const std::string& key) const {
  if (!object_.is_object()) return nullptr;
  const auto it = object_.find(key);
  return it == object_.end() ? nullptr : &*it;
}

Result<std::string, std::string> CommandArgs::text(const std::string& key) const { return required(key, json_string); }

Result<std::optional<std::string>, std::string> CommandArgs::optional_text(const std::string& key) const {
  return optional(key, json_string);
}

Result<std::optional<std::int64_t>, std::string> CommandArgs::optional_integer(const std::string& key) const {
  return optional(key, json_i64);
}

Result<std::optional<std::uint64_t>, std::string> CommandArgs::optional_unsigned(const std::string& key) const {
  return optional(key, json_u64);
}

Result<bool, std::string> CommandArgs::boolean(const std::string& key) const { return required(key, json_bool); }

Result<std::string, std::string> CommandArgs::base64_bytes(const std::string& key) const {
  return required(key, json_base64_bytes);
}

// A stored null is copied out like any other value; only absence fails.
Result<Json, std::string> CommandArgs::value(const std::string& key) const {
  const Json* v = find(key);
  if (v == nullptr) return fail(missing(key));
  return *v;
}

}  // namespace tessaron
