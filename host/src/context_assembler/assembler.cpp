// The assembly: request checks, every selection read and checked in a fixed order, the candidates sorted
// by item id, the budget applied in one loop, and the manifest and payload named by their canonical
// digests. Every object is built with its members in ascending byte order of their names, and every list
// has a fixed order, so the same request on an unchanged workspace gives the same bytes.
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

#include "common/canonical_json.h"
#include "common/digest_text.h"
#include "common/json_sink.h"
#include "common/json_text.h"
#include "common/sha256.h"
#include "common/utf8.h"
#include "context_assembler/answer_text.h"
#include "context_assembler/context_reads.h"

namespace tessaron::context_assembler {

namespace {

// Whether every integer of the value is one that a double holds exactly, as the canonical text needs.
bool integers_are_exact(const Json& value) {
  switch (value.type()) {
    case Json::value_t::number_integer:
      return exact_integer(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return exact_integer(value.get<std::uint64_t>());
    case Json::value_t::array:
    case Json::value_t::object:
      for (const Json& element : value) {
        if (!integers_are_exact(element)) return false;
      }
      return true;
    default:
      return true;
  }
}

Status<std::string> check_limits(const Limits& limits) {
  if (limits.max_items > kMaxContextItems || limits.min_items > limits.max_items || limits.max_bytes < 1 ||
      limits.max_bytes > 10'000'000 || limits.max_tokens < 1 || limits.max_tokens > 2'500'000) {
    return fail(std::string("context limits are invalid"));
  }
  return ok_unit();
}

std::string page_range_id(const DocumentSelection& s) {
  return "document-version:" + s.document_version_id + "#pages=" + std::to_string(s.start_page) + "-" +
         std::to_string(s.end_page);
}

// The labels of the request's selections: each distinct policy is checked and its canonical text written
// once, since a request's hundreds of selections carry a few policies (their members are drawn from short
// fixed lists). A policy that fails is not kept: the request fails on it.
class PolicyTexts {
 public:
  Result<PolicyText, std::string> of(const Policy& policy) {
    for (const auto& [seen, text] : seen_) {
      if (seen == policy) return text;
    }
    auto labels = validate_policy_labels(policy);
    if (!labels) return fail(std::move(labels).error());
    std::string text;
    {
      JsonSink out(text);
      if (!write_canonical_json(labels.value(), out)) return fail(std::string(kNotSerializable));
    }
    PolicyText shared = std::make_shared<const std::string>(std::move(text));
    seen_.emplace_back(policy, shared);
    return shared;
  }

 private:
  std::vector<std::pair<Policy, PolicyText>> seen_;
};

// The input revisions of the request's document selections, built once for each version and hash that
// selections name: under one snapshot, every selection of a version that passed its checks names the same
// entries (its document, the version and the version's extraction), so its items share one list.
class DocumentRevisionLists {
 public:
  RevisionList of(const DocumentSelection& selection, const DocumentVersionRead& read, std::int64_t matter_revision) {
    RevisionList& list = lists_[{selection.document_version_id, selection.source_hash}];
    if (!list) list = document_input_revisions(selection, read, matter_revision);
    return list;
  }

 private:
  std::map<std::pair<std::string, std::string>, RevisionList> lists_;
};

// The candidates of one document selection, appended to `candidates`; the matter's revision is the one read
// for the whole request under its snapshot.
Status<std::string> add_document_candidates(db::Connection& connection, std::string_view matter_id,
                                            std::int64_t matter_revision, const DocumentSelection& selection,
                                            PolicyTexts& policies, DocumentRevisionLists& revision_lists,
                                            std::vector<CandidateContextItem>& candidates) {
  auto labels = policies.of(selection.policy);
  if (!labels) return fail(std::move(labels).error());
  bool exact = false;
  if (auto checked = check_document_selection(selection, exact); !checked) return checked;

  DocumentVersionRead read;
  std::vector<ExactSpanRow> rows;
  if (exact) {
    auto answer = read_exact_span_text(connection, matter_id, selection);
    if (!answer) return fail(std::move(answer).error());
    read = std::move(answer.value().first);
    rows = std::move(answer.value().second);
  } else {
    auto answer = read_document_page_text(connection, matter_id, selection);
    if (!answer) return fail(std::move(answer).error());
    read = std::move(answer).value();
  }
  if (auto checked = check_read_version(selection, read, exact); !checked) return checked;

  RevisionList revisions = revision_lists.of(selection, read, matter_revision);

  if (!exact) {
    CandidateContextItem item;
    item.item_id = page_range_id(selection);
    item.reference_id = item.item_id;
    item.token_estimate = estimate_tokens(read.page_text);
    item.content = std::move(read.page_text);
    item.policy = std::move(labels).value();
    item.input_revisions = std::move(revisions);
    candidates.push_back(std::move(item));
    return ok_unit();
  }
  auto items = collect_exact_span_items(rows, selection, read, labels.value(), revisions);
  if (!items) return fail(std::move(items).error());
  for (CandidateContextItem& item : items.value()) candidates.push_back(std::move(item));
  return ok_unit();
}

Status<std::string> add_entity_candidate(db::Connection& connection, std::string_view matter_id,
                                         std::int64_t matter_revision, const EntitySelection& selection,
                                         PolicyTexts& policies, std::vector<CandidateContextItem>& candidates) {
  auto labels = policies.of(selection.policy);
  if (!labels) return fail(std::move(labels).error());
  auto entity = read_context_entity(connection, matter_id, matter_revision, selection);
  if (!entity) return fail(std::move(entity).error());
  CandidateContextItem item;
  item.item_id = "entity:" + selection.entity_type + ":" + selection.entity_id + "@" +
                 std::to_string(entity.value().revision);
  item.reference_id = item.item_id;
  item.token_estimate = estimate_tokens(entity.value().content);
  item.content = std::move(entity.value().content);
  item.policy = std::move(labels).value();
  item.input_revisions = std::make_shared<const std::vector<RevisionEntry>>(std::vector<RevisionEntry>{
      {selection.entity_type, selection.entity_id, entity.value().revision, std::nullopt}});
  candidates.push_back(std::move(item));
  return ok_unit();
}

Json omission(const std::string& item_id, std::string_view reason) {
  Json value = Json::object();
  value["itemId"] = item_id;
  value["reason"] = reason;
  return value;
}

}  // namespace

Result<ItemLoopResult, std::string> run_item_loop(std::vector<CandidateContextItem>& candidates,
                                                  const Limits& limits) {
  ItemLoopResult out;
  struct Indexed {
    std::string item_id;
    std::string digest;
  };
  std::map<std::string, Indexed, std::less<>> index;  // referenceId -> the last included candidate
  std::uint64_t included = 0, bytes = 0, tokens = 0;
  out.items.reserve(candidates.size());
  out.payload_items.reserve(candidates.size());
  // A candidate's content is named by the digest of its canonical text, hashed as it is written.
  std::optional<Sha256Stream> hash;
  JsonSink canonical([&hash](std::string_view piece) { hash->update(piece); }, 16 * 1024);
  for (CandidateContextItem& candidate : candidates) {
    std::string digest;
    if (candidate.exact_span) {
      // An exact span is named by the digest of its own bytes: the extraction hash its span listing gives, so
      // the caller can match each item to the span it selected.
      if (!is_valid_utf8(candidate.content)) return fail(std::string(kNotSerializable));
      digest = sha256_reference(candidate.content);
    } else {
      hash.emplace();
      if (!append_json_string(canonical, candidate.content)) return fail(std::string(kNotSerializable));
      canonical.finish();
      digest = std::string(kSha256Prefix) + sha256_finalize_hex(*hash);
    }
    const auto held = index.find(candidate.reference_id);
    if (held != index.end() && held->second.digest == digest) {
      out.omissions.push_back(omission(candidate.item_id, "duplicate_digest"));
      continue;
    }
    if (held != index.end()) {
      const std::string text = candidate.reference_id + ":" + held->second.digest + ":" + digest;
      Json conflict = Json::object();
      conflict["conflictId"] = sha256_reference(text);
      conflict["itemIds"] = Json::array({held->second.item_id, candidate.item_id});
      conflict["reason"] = "same reference has conflicting content digests";
      out.conflicts.push_back(std::move(conflict));
    }
    const std::uint64_t size = candidate.content.size();
    if (included >= limits.max_items || bytes + size > limits.max_bytes) {
      return fail(std::string("context item/byte bound exceeded"));
    }
    if (tokens + candidate.token_estimate > limits.max_tokens) {
      if (candidate.exact_span) return fail(std::string("exact_span_budget_omission"));
      out.omissions.push_back(omission(candidate.item_id, "token_budget"));
      continue;
    }
    index.insert_or_assign(candidate.reference_id, Indexed{candidate.item_id, digest});
    bytes += size;
    tokens += candidate.token_estimate;
    ++included;
    out.payload_items.push_back(PayloadItem{std::move(candidate.content), candidate.item_id});
    out.items.push_back(ManifestItem{std::move(digest), std::move(candidate.item_id), std::move(candidate.policy),
                                     std::move(candidate.reference_id), candidate.token_estimate});
    out.input_revisions.push_back(std::move(candidate.input_revisions));
  }
  if (included < limits.min_items) return fail(std::string("minimum context selection was not met"));
  return out;
}

namespace {

template <class T, class Key>
std::vector<const T*> sorted_by(const std::vector<T>& values, Key key) {
  std::vector<const T*> order;
  order.reserve(values.size());
  for (const T& value : values) order.push_back(&value);
  std::stable_sort(order.begin(), order.end(), [&](const T* a, const T* b) { return key(*a) < key(*b); });
  return order;
}

Result<std::string, std::string> assemble_in_snapshot(db::Connection& connection, const ContextAssemblyRequest& request) {
  const std::string& matter_id = request.matter_id;
  auto matter_revision = read_context_matter_revision(connection, matter_id);
  if (!matter_revision) return fail(std::move(matter_revision).error());

  std::vector<CandidateContextItem> candidates;
  PolicyTexts policies;
  DocumentRevisionLists revision_lists;
  const auto documents = sorted_by(request.documents, [](const DocumentSelection& s) {
    return std::tie(s.document_version_id, s.start_page, s.end_page, s.source_hash);
  });
  for (const DocumentSelection* selection : documents) {
    if (auto added = add_document_candidates(connection, matter_id, matter_revision.value(), *selection, policies,
                                             revision_lists, candidates); !added) {
      return fail(std::move(added).error());
    }
  }
  const auto entities = sorted_by(request.entities, [](const EntitySelection& s) {
    return std::tie(s.entity_type, s.entity_id, s.revision);
  });
  for (const EntitySelection* selection : entities) {
    if (auto added = add_entity_candidate(connection, matter_id, matter_revision.value(), *selection, policies,
                                          candidates); !added) {
      return fail(std::move(added).error());
    }
  }
  // In item id order; the candidates are sorted by reference and moved once into their places.
  std::vector<CandidateContextItem*> order;
  order.reserve(candidates.size());
  for (CandidateContextItem& candidate : candidates) order.push_back(&candidate);
  std::stable_sort(order.begin(), order.end(),
                   [](const CandidateContextItem* a, const CandidateContextItem* b) { return a->item_id < b->item_id; });
  std::vector<CandidateContextItem> sorted;
  sorted.reserve(candidates.size());
  for (CandidateContextItem* candidate : order) sorted.push_back(std::move(*candidate));

  auto looped = run_item_loop(sorted, request.limits);
  if (!looped) return fail(std::move(looped).error());
  return assembled_answer_text(request, matter_revision.value(), looped.value());
}

}  // namespace

Result<std::string, std::string> jcs_digest(const Json& value) {
  if (!integers_are_exact(value)) return fail(std::string(kNotSerializable));
  auto digest = canonical_digest(value);
  if (!digest) return fail(std::string(kNotSerializable));
  return digest;
}

Result<std::string, std::string> assemble_context(db::Connection& connection, const ContextAssemblyRequest& request) {
  if (request.protocol_version != 1) return fail(std::string("protocolVersion must be 1"));
  if (auto checked = check_limits(request.limits); !checked) return fail(std::move(checked).error());
  // One snapshot for every read: another connection's write cannot fall between two of them.
  auto snapshot = db::Transaction::begin(connection);
  if (!snapshot) return fail(std::string("context persistence error"));
  return assemble_in_snapshot(connection, request);
}

}  // namespace tessaron::context_assembler
