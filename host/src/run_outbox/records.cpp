#include "run_outbox/records.h"

#include "common/record_codec.h"

namespace tessaron::record_codec {

TESSARON_RECORD_LAYOUT(run_outbox::CreateRunOutbox, TESSARON_CREATE_RUN_OUTBOX, "struct CreateRunOutbox",
                       UnknownMembers::refuse, LongArray::with_elements)
TESSARON_RECORD_LAYOUT(run_outbox::TransitionRunOutbox, TESSARON_TRANSITION_RUN_OUTBOX, "struct TransitionRunOutbox",
                       UnknownMembers::refuse, LongArray::with_elements)
TESSARON_RECORD_LAYOUT(run_outbox::UpdateRunOutbox, TESSARON_UPDATE_RUN_OUTBOX, "struct UpdateRunOutbox",
                       UnknownMembers::refuse, LongArray::with_elements)
TESSARON_RECORD_LAYOUT(run_outbox::RunOutboxRecord, TESSARON_RUN_OUTBOX_RECORD, "struct RunOutboxRecord",
                       UnknownMembers::refuse, LongArray::with_elements)
TESSARON_RECORD_LAYOUT(run_outbox::OutboxWriteResult, TESSARON_OUTBOX_WRITE_RESULT, "struct OutboxWriteResult",
                       UnknownMembers::refuse, LongArray::with_elements)

}  // namespace tessaron::record_codec

namespace tessaron::run_outbox {

namespace envelope = record_codec;

namespace {

template <class R>
Result<std::string, std::string> typed_text(const R& record) {
  std::string text;
  bool written = false;
  {
    JsonSink sink(text);
    written = envelope::write_record(sink, record);
  }
  if (!written) return fail(std::string("a string is not valid UTF-8"));
  return text;
}

// The page sends each write of a run as an object of named members; an array would be read by position, and a
// member out of place would be taken for its neighbour, so only the object form is read.
template <class R>
Result<R, std::string> object_record(const Json& value) {
  if (value.is_array()) return fail(invalid_type_message(value, envelope::RecordLayout<R>::kKind));
  return envelope::record_from_value<R>(value);
}

// Records of the host's own reading: their texts came through the JSON reader and are valid UTF-8.
template <class R>
std::string own_text(const R& record) {
  auto text = typed_text(record);
  return text ? std::move(text).value() : std::string("null");
}

}  // namespace

Result<CreateRunOutbox, std::string> create_run_outbox_from_value(const Json& value) {
  return object_record<CreateRunOutbox>(value);
}
Result<TransitionRunOutbox, std::string> transition_run_outbox_from_value(const Json& value) {
  return object_record<TransitionRunOutbox>(value);
}
Result<UpdateRunOutbox, std::string> update_run_outbox_from_value(const Json& value) {
  return object_record<UpdateRunOutbox>(value);
}

Result<std::string, std::string> command_text(const TransitionRunOutbox& input) { return typed_text(input); }
Result<std::string, std::string> command_text(const UpdateRunOutbox& input) { return typed_text(input); }
std::string run_outbox_record_text(const RunOutboxRecord& record) { return own_text(record); }
std::string outbox_write_result_text(const OutboxWriteResult& result) { return own_text(result); }

Json run_outbox_record_to_json(const RunOutboxRecord& record) { return envelope::record_value(record); }

}  // namespace tessaron::run_outbox
