#include "common/extraction_completion.h"

#include "common/canonical_json.h"
#include "common/digest_text.h"
#include "common/json.h"
#include "common/json_sink.h"
#include "common/json_text.h"

namespace tessaron {

namespace {

// Integers up to 2^53 in magnitude are exact doubles whose ECMAScript text is their decimal text; beyond, the
// canonical text is that of the nearest double.
constexpr std::int64_t kExactIntegerLimit = std::int64_t{1} << 53;

void append_integer(JsonSink& out, std::int64_t value) {
  if (value >= -kExactIntegerLimit && value <= kExactIntegerLimit) {
    append_json_integer(out, value);
  } else {
    (void)append_ecmascript_number(out, static_cast<double>(value));  // a finite double always has a text
  }
}

// One span's entry in its canonical text, written as it stands: its members in the canonical order of
// their names, every value an integer, null or a text of ASCII letters, digits and ":" (nothing to
// escape), so the text is the one the canonical writer gives the same object, without building it.
void write_span_entry(JsonSink& out, const CompletionSpan& span) {
  out.append("{\"endOffset\":");
  append_integer(out, span.end_offset);
  out.append(",\"ordinal\":");
  append_integer(out, span.ordinal);
  out.append(",\"page\":");
  append_integer(out, span.page);
  out.append(",\"paragraph\":");
  if (span.paragraph) {
    append_integer(out, *span.paragraph);
  } else {
    out.append("null");
  }
  out.append(",\"startOffset\":");
  append_integer(out, span.start_offset);
  out.append(",\"textHash\":\"");
  out.append(kSha256Prefix);
  static constexpr char kDigits[] = "0123456789abcdef";
  const Sha256Digest hash = sha256(span.text);
  static_assert(sizeof(Sha256Digest) == 32);
  char digits[64];
  for (std::size_t i = 0; i < hash.size(); ++i) {
    digits[2 * i] = kDigits[hash[i] >> 4];
    digits[2 * i + 1] = kDigits[hash[i] & 0x0f];
  }
  out.append(std::string_view(digits, sizeof digits));
  out.append("\"}");
}

// The canonical text of the completion up to its first span: "spans" is the last of its members in order.
Result<std::string, std::string> completion_head(std::string_view document_version_id, std::string_view source_hash) {
  Json completion = Json::object();
  completion["documentVersionId"] = std::string(document_version_id);
  completion["sourceHash"] = with_sha256_prefix(source_hash);
  completion["spans"] = Json::array();
  auto canonical = canonical_json_text(completion);
  if (!canonical) return fail(std::move(canonical).error());
  std::string head = std::move(canonical).value();
  head.resize(head.size() - 2);  // "]}"
  return head;
}

}  // namespace

ExtractionCompletionDigest::ExtractionCompletionDigest(std::string_view document_version_id,
                                                       std::string_view source_hash)
    : sink_(std::make_unique<JsonSink>([this](std::string_view piece) { hash_.update(piece); })) {
  auto head = completion_head(document_version_id, source_hash);
  if (!head) {
    failure_ = std::move(head).error();
    return;
  }
  sink_->append(head.value());
}

ExtractionCompletionDigest::~ExtractionCompletionDigest() = default;

void ExtractionCompletionDigest::add(const CompletionSpan& span) {
  if (!failure_.empty()) return;
  if (!first_) sink_->put(',');
  first_ = false;
  write_span_entry(*sink_, span);
}

Result<std::string, std::string> ExtractionCompletionDigest::finish() {
  if (!failure_.empty()) return fail(std::string(kExtractionCompletionEncodingFailed) + failure_);
  sink_->append("]}");
  sink_->finish();
  failure_ = "the digest was taken already";
  return std::string(kSha256Prefix) + sha256_finalize_hex(hash_);
}

Result<std::string, std::string> extraction_completion_digest(std::string_view document_version_id,
                                                              std::string_view source_hash,
                                                              const std::vector<CompletionSpan>& spans) {
  ExtractionCompletionDigest digest(document_version_id, source_hash);
  for (const CompletionSpan& span : spans) digest.add(span);
  return digest.finish();
}

}  // namespace tessaron
