// The answer's text. Its names are fixed here, in ascending byte order (which for ASCII names is also the
// canonical order of UTF-16 code units); its values are written with the escapes of common/json_text.h,
// the canonical writer writing the few values kept as JSON (the labels, omissions and conflicts).
#include "context_assembler/answer_text.h"

#include <algorithm>

#include "common/canonical_json.h"
#include "common/digest_text.h"
#include "common/json_text.h"
#include "common/sha256.h"

namespace tessaron::context_assembler {

namespace {

constexpr std::int64_t kLargestExactInteger = (std::int64_t{1} << 53) - 1;

// Writes the member's name (ASCII letters, no escape) and its text value.
bool text_member(JsonSink& out, std::string_view name_and_colon, std::string_view value) {
  out.append(name_and_colon);
  return append_json_string(out, value);
}

bool write_revision_entry(JsonSink& out, const RevisionEntry& entry) {
  if (!exact_integer(entry.revision)) return false;
  if (!text_member(out, R"({"entityId":)", entry.entity_id) || !text_member(out, R"(,"entityType":)", entry.entity_type)) {
    return false;
  }
  out.append(R"(,"revision":)");
  append_json_integer(out, entry.revision);
  if (entry.reference) {
    const RevisionReference& r = *entry.reference;
    if (!text_member(out, R"(,"versionReference":{"digest":)", r.digest) || !text_member(out, R"(,"kind":)", r.kind) ||
        !text_member(out, R"(,"mediaType":)", r.media_type) ||
        !text_member(out, R"(,"referenceId":)", r.reference_id)) {
      return false;
    }
    out.put('}');
  }
  out.put('}');
  return true;
}

bool write_manifest_item(JsonSink& out, const ManifestItem& item) {
  if (!exact_integer(item.token_estimate)) return false;
  if (!text_member(out, R"({"digest":)", item.digest) || !text_member(out, R"(,"itemId":)", item.item_id)) return false;
  out.append(R"(,"policy":)");
  out.append(*item.policy);
  if (!text_member(out, R"(,"referenceId":)", item.reference_id)) return false;
  out.append(R"(,"tokenEstimate":)");
  append_json_integer(out, item.token_estimate);
  out.put('}');
  return true;
}

// The input revisions of the included items and the matter's, in (type, id, revision) order, each once. A
// list that the item before held too (the spans of one selection share theirs) would only repeat its entries
// next to themselves, which the last step drops: it is read once.
std::vector<const RevisionEntry*> sorted_revisions(const ItemLoopResult& assembled, const RevisionEntry& matter) {
  std::vector<const RevisionEntry*> entries;
  std::size_t count = 1;
  const std::vector<RevisionEntry>* last = nullptr;
  for (const RevisionList& list : assembled.input_revisions) {
    if (list && list.get() != last) count += list->size();
    last = list.get();
  }
  entries.reserve(count);
  last = nullptr;
  for (const RevisionList& list : assembled.input_revisions) {
    const bool repeated = list.get() == last;
    last = list.get();
    if (!list || repeated) continue;
    for (const RevisionEntry& entry : *list) entries.push_back(&entry);
  }
  entries.push_back(&matter);
  std::stable_sort(entries.begin(), entries.end(),
                   [](const RevisionEntry* a, const RevisionEntry* b) { return input_revision_order(*a, *b); });
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [](const RevisionEntry* a, const RevisionEntry* b) { return *a == *b; }),
                entries.end());
  return entries;
}

}  // namespace

bool exact_integer(std::int64_t value) { return value >= -kLargestExactInteger && value <= kLargestExactInteger; }
bool exact_integer(std::uint64_t value) { return value <= static_cast<std::uint64_t>(kLargestExactInteger); }

Result<std::string, std::string> assembled_answer_text(const ContextAssemblyRequest& request,
                                                      std::int64_t matter_revision, ItemLoopResult& assembled) {
  auto& omissions = assembled.omissions.get_ref<Json::array_t&>();
  std::stable_sort(omissions.begin(), omissions.end(), item_id_order);
  auto& conflicts = assembled.conflicts.get_ref<Json::array_t&>();
  std::stable_sort(conflicts.begin(), conflicts.end(), conflict_id_order);
  const RevisionEntry matter{"matter", request.matter_id, matter_revision, std::nullopt};
  const std::vector<const RevisionEntry*> revisions = sorted_revisions(assembled, matter);

  // Room for all of it at once: a large answer is written into memory taken once, not grown by copies.
  std::size_t room = 1024 + revisions.size() * 256 + assembled.items.size() * 384;
  for (const PayloadItem& item : assembled.payload_items) room += item.content.size() + item.item_id.size() + 32;
  std::string answer;
  answer.reserve(room + room / 16);
  const auto not_serializable = [] { return fail(std::string(kNotSerializable)); };
  const std::string kPlaceholder(64, '0');  // the digest's hex digits, written when its bytes are known
  std::size_t head_begin = 0, head_end = 0, tail_begin = 0, tail_end = 0, payload_begin = 0, payload_end = 0;
  std::size_t manifest_digest_at = 0, payload_digest_at = 0;
  {
    JsonSink out(answer);
    out.append(R"({"conflicts":)");
    if (!write_canonical_json(assembled.conflicts, out)) return not_serializable();
    out.append(R"(,"manifest":)");
    head_begin = out.bytes_written();
    out.append(R"({"conflicts":)");
    if (!write_canonical_json(assembled.conflicts, out)) return not_serializable();
    if (!text_member(out, R"(,"desktopRequestId":)", request.desktop_request_id)) return not_serializable();
    out.append(R"(,"inputRevisions":[)");
    for (std::size_t i = 0; i < revisions.size(); ++i) {
      if (i != 0) out.put(',');
      if (!write_revision_entry(out, *revisions[i])) return not_serializable();
    }
    out.append(R"(],"items":[)");
    for (std::size_t i = 0; i < assembled.items.size(); ++i) {
      if (i != 0) out.put(',');
      if (!write_manifest_item(out, assembled.items[i])) return not_serializable();
    }
    out.put(']');
    head_end = out.bytes_written();
    out.append(R"(,"manifestDigest":"sha256:)");
    manifest_digest_at = out.bytes_written();
    out.append(kPlaceholder);
    out.put('"');
    tail_begin = out.bytes_written();
    if (!text_member(out, R"(,"manifestVersion":1,"matterReference":)", request.matter_id)) return not_serializable();
    out.append(R"(,"omissions":)");
    if (!write_canonical_json(assembled.omissions, out)) return not_serializable();
    out.append(R"(,"payloadDigest":"sha256:)");
    payload_digest_at = out.bytes_written();
    out.append(kPlaceholder);
    if (!text_member(out, R"(","protocolVersion":1,"runId":)", request.run_id)) return not_serializable();
    out.put('}');
    tail_end = out.bytes_written();
    out.append(R"(,"omissions":)");
    if (!write_canonical_json(assembled.omissions, out)) return not_serializable();
    out.append(R"(,"payload":)");
    payload_begin = out.bytes_written();
    out.append(R"({"items":[)");
    for (std::size_t i = 0; i < assembled.payload_items.size(); ++i) {
      const PayloadItem& item = assembled.payload_items[i];
      out.append(i == 0 ? R"({"content":)" : R"(,{"content":)");
      if (!append_json_string(out, item.content) || !text_member(out, R"(,"itemId":)", item.item_id)) {
        return not_serializable();
      }
      out.put('}');
    }
    out.append("]}");
    payload_end = out.bytes_written();
    out.put('}');
  }
  const std::string_view text(answer);
  answer.replace(payload_digest_at, 64, sha256_hex(text.substr(payload_begin, payload_end - payload_begin)));
  // The manifest's digest is that of its text without its own member: the bytes before it and after it.
  Sha256Stream hash;
  hash.update(text.substr(head_begin, head_end - head_begin));
  hash.update(text.substr(tail_begin, tail_end - tail_begin));
  answer.replace(manifest_digest_at, 64, sha256_finalize_hex(hash));
  return answer;
}

}  // namespace tessaron::context_assembler
