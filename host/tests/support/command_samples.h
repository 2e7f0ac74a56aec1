// Valid repository command payloads and envelopes for the decoding tests, built from the catalogue: a
// variant's members each hold a plain value of their type, in object and in array form.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "common/json.h"
#include "common/json_reader.h"
#include "repositories/envelope/record_codec.h"
#include "repositories/repository_command.h"

namespace tessaron::repositories::testing {

// Text that cannot be read becomes a JSON string saying so, which then shows up in the failing
// comparison.
inline Json parse_json(std::string_view text) {
  auto value = read_json(text);
  return value.ok() ? std::move(value).value() : Json("unreadable test JSON");
}

// A value of the member's type as it may arrive.
inline Json sample_member(std::string_view type, std::string_view name) {
  // Building the text from the member's name makes it differ between members: "title" gives
  // "title-1", so two swapped members would be noticed.
  if (type == "Text" || type == "OptText") return Json(std::string(name) + "-1");
  if (type == "Int" || type == "OptInt") return Json(-7);
  // The largest 32-bit unsigned value.
  if (type == "U32") return Json(4294967295u);
  if (type == "Real") return Json(2.5);
  if (type == "Bool") return Json(true);
  if (type == "AnyJson") return parse_json(R"({"b":[1,1.0,"x"],"a":null})");
  if (type == "Bytes") return parse_json("[0,127,255]");
  // The task samples use the object form in the list and the array form in the single record, so
  // both are covered.
  if (type == "ListOf<TaskInput>") return parse_json(R"([{"id":"t-1","phase":"p","title":"T","description":"","status":"open"}])");
  if (type == "RecordOf<TaskInput>") return parse_json(R"(["t-1","p","T","d","open",true])");
  if (type == "ListOf<DocumentInput>") return parse_json(R"([["d-1","a.pdf","A",10,"f","application/pdf",false,null]])");
  if (type == "OptRecordOf<LegacyMatterBriefInput>") {
    return parse_json(R"({"summary":"s","currentStatus":"c","activeRisks":[],"openQuestions":[],"researchSummary":"r"})");
  }
  // This prefix test must come after the exact list types above, or ListOf<TaskInput> would get an
  // empty array.
  if (type.substr(0, 7) == "ListOf<") return Json::array();  // the legacy lists
  return Json("no sample for this type");
}

template <class Variant>
Json sample_payload_object() {
  Json payload = Json::object();
  payload["type"] = std::string(envelope::RecordLayout<Variant>::kTag);
  for (const auto& member : envelope::RecordLayout<Variant>::kMembers) {
    payload[std::string(member.name)] = sample_member(member.type, member.name);
  }
  return payload;
}

template <class Variant>
Json sample_payload_array() {
  // The array form has no names: the tag comes first and the members follow in the order of
  // kMembers, which a decoder has to match by position.
  Json payload = Json::array({std::string(envelope::RecordLayout<Variant>::kTag)});
  for (const auto& member : envelope::RecordLayout<Variant>::kMembers) {
    payload.push_back(sample_member(member.type, member.name));
  }
  return payload;
}

// Only the payload varies; the other envelope members are fixed.
inline Json sample_envelope(Json payload) {
  Json envelope = parse_json(R"({"commandId":"c-1","commandVersion":1,"actor":{"actorType":"local-user"},
    "scope":{"scopeType":"matter","scopeId":"m-1"},"entity":{"entityType":"matter","entityId":"m-1"},
    "expectedRevision":3})");
  envelope["payload"] = std::move(payload);
  return envelope;
}

// Calls f.template operator()<I, Variant>() for every variant.
template <class F, std::size_t... I>
void for_each_variant_impl(F&& f, std::index_sequence<I...>) {
  (f.template operator()<I, std::variant_alternative_t<I, RepositoryCommand>>(), ...);
}
template <class F>
void for_each_variant(F&& f) {
  // The index passed along is the alternative's position in RepositoryCommand. A count above the
  // number of alternatives would not compile, while a smaller one would skip the last of them.
  for_each_variant_impl(std::forward<F>(f), std::make_index_sequence<kRepositoryCommandCount>{});
}

inline std::string byte_form(const RepositoryCommand& command) {
  std::string out;
  auto written = repository_command_to_json_bytes(command, out);
  // A command that cannot be written gives the reason as text, so a comparison of two forms fails
  // with the cause in view.
  return written.ok() ? out : "unwritable: " + written.error();
}

}  // namespace tessaron::repositories::testing
