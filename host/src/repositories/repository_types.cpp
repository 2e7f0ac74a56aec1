/*
 * Builds the repository's error values and turns errors and replies into the JSON that the caller
 * receives. An error starts in one of the four constructors, may then be given the list item it
 * concerns, and is written as an object whose second member depends on its code. Reply data is
 * reordered recursively, while the envelope around it keeps the order in which it is assigned.
 */
#include "repositories/repository_types.h"

#include <algorithm>
#include <vector>

namespace tessaron::repositories {

RepositoryError repository_persistence_error() {
  return RepositoryError{RepositoryError::Code::persistence, 0, std::string(kPersistenceMessage), std::nullopt};
}

RepositoryError repository_validation_error(std::string message) {
  return RepositoryError{RepositoryError::Code::validation, 0, std::move(message), std::nullopt};
}

// The text holds the entity's name, not a sentence; the JSON writer puts it under "entity".
RepositoryError repository_not_found(std::string entity) {
  return RepositoryError{RepositoryError::Code::not_found, 0, std::move(entity), std::nullopt};
}

RepositoryError repository_revision_conflict(std::int64_t current_revision) {
  return RepositoryError{RepositoryError::Code::revision_conflict, current_revision, {}, std::nullopt};
}

// Works on its own copy of the error and replaces a record set earlier, so the last caller to name
// an item wins.
RepositoryError with_record(RepositoryError error, std::string_view list, std::size_t index, std::string_view id) {
  error.record = ErrorRecord{std::string(list), index, std::string(id)};
  return error;
}

// A conflict at revision 7 gives {"code":"REVISION_CONFLICT","current_revision":7}. The switch has
// no default, so a new code needs its own case or the object goes out without "code".
Json repository_error_to_json(const RepositoryError& error) {
  Json object = Json::object();
  switch (error.code) {
    case RepositoryError::Code::revision_conflict:
      object["code"] = "REVISION_CONFLICT";
      object["current_revision"] = error.current_revision;
      break;
    case RepositoryError::Code::validation:
      object["code"] = "VALIDATION_ERROR";
      object["message"] = error.text;
      break;
    case RepositoryError::Code::not_found:
      object["code"] = "NOT_FOUND";
      object["entity"] = error.text;
      break;
    case RepositoryError::Code::persistence:
      object["code"] = "PERSISTENCE_ERROR";
      // Its own text when it has one (a full disk, named by the dispatcher), else the general one.
      object["message"] = error.text.empty() ? std::string(kPersistenceMessage) : error.text;
      break;
  }
  if (error.record) {
    Json record = Json::object();
    record["list"] = error.record->list;
    record["index"] = error.record->index;
    record["id"] = error.record->id;
    object["record"] = std::move(record);
  }
  return object;
}

// Arrays keep their order and only the objects in them are sorted: {"b":1,"a":[{"d":2,"c":3}]}
// becomes {"a":[{"c":3,"d":2}],"b":1}.
Json with_sorted_members(const Json& value) {
  if (value.is_array()) {
    Json array = Json::array();
    auto& items = array.get_ref<Json::array_t&>();
    items.reserve(value.size());
    for (const Json& item : value) items.push_back(with_sorted_members(item));
    return array;
  }
  if (!value.is_object()) return value;
  const auto& members = value.get_ref<const Json::object_t&>();
  // Sorting pointers leaves the const source untouched and copies no member value merely to order
  // it.
  std::vector<const Json::object_t::value_type*> order;
  order.reserve(members.size());
  for (const auto& member : members) order.push_back(&member);
  std::sort(order.begin(), order.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  Json object = Json::object();
  auto& sorted = object.get_ref<Json::object_t&>();
  // Json keeps members in insertion order, so inserting them sorted is what fixes the order of the
  // result.
  for (const auto* member : order) sorted.emplace(member->first, with_sorted_members(member->second));
  return object;
}

Json command_reply_to_json(const CommandReply& reply) {
  Json event = Json::object();
  event["eventId"] = reply.event.event_id;
  event["eventVersion"] = reply.event.event_version;
  event["eventType"] = reply.event.event_type;
  event["entityType"] = reply.event.entity_type;
  // An event without an entity id still carries the member, as null.
  event["entityId"] = reply.event.entity_id ? Json(*reply.event.entity_id) : Json(nullptr);
  Json object = Json::object();
  object["commandId"] = reply.command_id;
  object["revision"] = reply.revision;
  object["event"] = std::move(event);
  object["data"] = with_sorted_members(reply.data);
  return object;
}

}  // namespace tessaron::repositories
