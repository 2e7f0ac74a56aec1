/*
 * Reads named arguments out of a JSON object and turns each problem into one uniform failure text.
 * The typed readers share find for the lookup and build their messages through invalid, which
 * missing also uses. The argument object is held by reference and must outlive the reader.
 */
#include "commands/command_args.h"

#include "common/json_describe.h"

namespace tessaron {

std::string CommandArgs::invalid(const std::string& key, const std::string& reason) const {
  return "invalid args `" + key + "` for command `" + command_ + "`: " + reason;
}

std::string CommandArgs::missing(const std::string& key) const {
  return invalid(key, "command " + command_ + " missing required key " + key);
}

// Arguments that are not an object count as having no keys, so a required key is then reported as
// missing.
const Json* CommandArgs::find(const std::string& key) const {
  if (!object_.is_object()) return nullptr;
  const auto it = object_.find(key);
  return it == object_.end() ? nullptr : &*it;
}

Result<std::string, std::string> CommandArgs::text(const std::string& key) const {
  const Json* v = find(key);
  if (v == nullptr) return fail(missing(key));
  // A null that is present is a wrong type here, not a missing key.
  if (!v->is_string()) return fail(invalid(key, invalid_type_message(*v, "a string")));
  return v->get<std::string>();
}

Result<std::optional<std::string>, std::string> CommandArgs::optional_text(const std::string& key) const {
  const Json* v = find(key);
  // Absent and null both give an empty optional; a value of another type still fails.
  if (v == nullptr || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return fail(invalid(key, invalid_type_message(*v, "a string")));
  return std::optional<std::string>(v->get<std::string>());
}

Result<std::optional<std::int64_t>, std::string> CommandArgs::optional_integer(const std::string& key) const {
  const Json* v = find(key);
  if (v == nullptr || v->is_null()) return std::optional<std::int64_t>{};
  if (v->is_number_integer()) return std::optional<std::int64_t>(v->get<std::int64_t>());
  if (v->is_number_unsigned()) {
    return fail(invalid(key, "invalid value: " + describe_json_value(*v) + ", expected i64"));
  }
  return fail(invalid(key, invalid_type_message(*v, "i64")));
}

Result<bool, std::string> CommandArgs::boolean(const std::string& key) const {
  const Json* v = find(key);
  if (v == nullptr) return fail(missing(key));
  if (!v->is_boolean()) return fail(invalid(key, invalid_type_message(*v, "a boolean")));
  return v->get<bool>();
}

Result<Json, std::string> CommandArgs::value(const std::string& key) const {
  const Json* v = find(key);
  if (v == nullptr) return fail(missing(key));
  // A null that is present is returned as it is.
  return *v;
}

}  // namespace tessaron
