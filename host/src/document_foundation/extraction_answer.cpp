/*
 * Carries an extraction outcome through a descriptor as a stream of frames, each a kind byte, a
 * four-byte payload length and the payload. The writer sends progress frames while pages are read,
 * then one frame per span, then an end frame whose JSON holds the rest of the outcome. The reader
 * accepts the stream cut at any point, keeps an unfinished frame until more bytes come, and checks
 * every frame before using it. The end frame must be the last: it completes the answer, and any
 * byte after it is an error.
 */
#include "document_foundation/extraction_answer.h"

#include <cstring>

#include "common/atomic_file.h"
#include "common/compact_json.h"
#include "common/strict_json.h"
#include "common/utf8.h"

namespace tessaron {
namespace {

constexpr std::size_t kHeaderBytes = 5;
// Four 64-bit integers come before a span's text: page, paragraph, start offset and end offset.
constexpr std::size_t kSpanFieldsBytes = 32;
constexpr std::size_t kWriteBlockBytes = 64 * 1024;

// Lowest byte first whatever the machine's own order: 300 becomes 2C 01 00 00. get_le reads the
// same order back.
void put_u32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}
void put_i64(std::string& out, std::int64_t value) {
  const auto bits = static_cast<std::uint64_t>(value);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xff));
}
void put_header(std::string& out, char kind, std::size_t payload_bytes) {
  out.push_back(kind);
  put_u32(out, static_cast<std::uint32_t>(payload_bytes));
}
// Starts at the highest byte and shifts down to the lowest. The cast to unsigned char matters: a
// negative char would be sign-extended and set all the higher bits. The caller must have checked
// that `width` bytes exist at `at`.
std::uint64_t get_le(std::string_view bytes, std::size_t at, int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}
std::int64_t get_i64(std::string_view bytes, std::size_t at) { return static_cast<std::int64_t>(get_le(bytes, at, 8)); }

constexpr const char* kMalformed = "The extractor's answer is malformed";

Failure<std::string> malformed(const std::string& what) { return fail(std::string(kMalformed) + ": " + what); }

bool is_one_of(const std::string& value, std::initializer_list<const char*> allowed) {
  for (const char* candidate : allowed) {
    if (value == candidate) return true;
  }
  return false;
}

}  // namespace

// Header and payload are joined first, so that one call writes both. False means that the write
// failed.
bool ExtractionAnswerWriter::frame(char kind, std::string_view payload) {
  std::string bytes;
  bytes.reserve(kHeaderBytes + payload.size());
  put_header(bytes, kind, payload.size());
  bytes += payload;
  return write_all(fd_, bytes) == 0;
}

bool ExtractionAnswerWriter::progress(std::int64_t pages_done, std::int64_t page_count) {
  std::string payload;
  put_i64(payload, pages_done);
  put_i64(payload, page_count);
  return frame('P', payload);
}

bool ExtractionAnswerWriter::outcome(const ExtractionOutcome& outcome, const std::string& source_sha256) {
  // The span frames go in blocks of about a pipe's capacity, not in two writes each: every write wakes the
  // reader.
  std::string block;
  for (const ExtractedSpan& span : outcome.spans) {
    put_header(block, 'S', kSpanFieldsBytes + span.text.size());
    put_i64(block, span.page);
    // 0 stands for a span without a paragraph, since real paragraphs are numbered from 1; the
    // reader turns it back into none.
    put_i64(block, span.paragraph.value_or(0));
    put_i64(block, span.start_offset);
    put_i64(block, span.end_offset);
    block += span.text;
    // What stays below the block size is not written here but goes out together with the end
    // frame.
    if (block.size() >= kWriteBlockBytes) {
      if (write_all(fd_, block) != 0) return false;
      block.clear();
    }
  }
  Json end = Json::object();
  end["state"] = outcome.state;
  end["quality"] = outcome.quality;
  // Absent values are written as null, not left out, because the reader refuses an end frame that
  // lacks one of these members.
  end["language"] = outcome.language ? Json(*outcome.language) : Json(nullptr);
  end["pageCount"] = outcome.page_count ? Json(*outcome.page_count) : Json(nullptr);
  end["reviewReason"] = outcome.review_reason ? Json(*outcome.review_reason) : Json(nullptr);
  end["qualityReport"] = outcome.quality_report;
  end["needsOcr"] = outcome.needs_ocr;
  end["sourceHash"] = source_sha256;
  auto text = compact_json_text(end);
  // Spans may already have been sent by now, but without an end frame the reader never has an
  // answer.
  if (!text) return false;
  put_header(block, 'E', text.value().size());
  block += text.value();
  return write_all(fd_, block) == 0;
}

// Handles each whole frame and keeps the rest. A progress frame has 5 + 16 = 21 bytes; if 12 come
// first, only 7 of its 16 payload bytes are there, so it waits for the other 9. After a failure
// the handled frames are still in pending_, so a reader that has failed must not be fed again.
Status<std::string> ExtractionAnswerReader::feed(std::string_view bytes) {
  pending_.append(bytes);
  std::size_t at = 0;
  while (pending_.size() - at >= kHeaderBytes) {
    const auto length = static_cast<std::size_t>(get_le(pending_, at + 1, 4));
    if (pending_.size() - at - kHeaderBytes < length) break;
    if (answer_) return malformed("bytes after its end");
    const char kind = pending_[at];
    // The payload is a view into pending_, which is why the handled frames are erased only after
    // the loop.
    if (auto done = frame(kind, std::string_view(pending_).substr(at + kHeaderBytes, length)); !done) return done;
    at += kHeaderBytes + length;
  }
  pending_.erase(0, at);
  // The check in the loop sees only whole frames; this one catches the start of another frame
  // after the end.
  if (answer_ && !pending_.empty()) return malformed("bytes after its end");
  return ok_unit();
}

Status<std::string> ExtractionAnswerReader::frame(char kind, std::string_view payload) {
  if (kind == 'P') {
    if (payload.size() != 16) return malformed("a progress frame of the wrong size");
    const std::int64_t done = get_i64(payload, 0);
    const std::int64_t count = get_i64(payload, 8);
    if (done < 0 || count < done) return malformed("a progress frame out of range");
    if (progress_) progress_(done, count);
    return ok_unit();
  }
  if (kind == 'S') {
    // Exactly 32 bytes would be a span with empty text, which an outcome never holds.
    if (payload.size() <= kSpanFieldsBytes) return malformed("a span without text");
    ExtractedSpan span;
    span.page = get_i64(payload, 0);
    const std::int64_t paragraph = get_i64(payload, 8);
    span.start_offset = get_i64(payload, 16);
    span.end_offset = get_i64(payload, 24);
    span.text = std::string(payload.substr(kSpanFieldsBytes));
    // Spans must follow each other without gap or overlap, and their offsets count bytes, not
    // characters: "abc" at 0 to 3 is followed by "é" at 3 to 5.
    if (span.page < 1 || paragraph < 0 || span.start_offset != next_start_ ||
        span.end_offset - span.start_offset != static_cast<std::int64_t>(span.text.size()) ||
        !is_valid_utf8(span.text)) {
      return malformed("a span that breaks the offset rules");
    }
    if (paragraph > 0) span.paragraph = paragraph;
    next_start_ = span.end_offset;
    ++span_count_;
    // With a span callback the spans go there one by one and the final outcome's list stays empty.
    // A failure it returns ends the feed.
    if (spans_) return spans_(std::move(span));
    outcome_.spans.push_back(std::move(span));
    return ok_unit();
  }
  if (kind == 'E') return end(payload);
  return malformed("a frame of unknown kind");
}

Status<std::string> ExtractionAnswerReader::end(std::string_view payload) {
  auto parsed = read_strict_json(payload);
  if (!parsed || !parsed.value().is_object()) return malformed("an end frame that is not a JSON object");
  const Json& end = parsed.value();
  const auto text_member = [&](const char* name) -> std::optional<std::string> {
    const auto found = end.find(name);
    if (found == end.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  };
  const auto state = text_member("state");
  const auto quality = text_member("quality");
  const auto source_hash = text_member("sourceHash");
  const auto report = end.find("qualityReport");
  const auto needs_ocr = end.find("needsOcr");
  const auto page_count = end.find("pageCount");
  const auto language = end.find("language");
  const auto review = end.find("reviewReason");
  // Every member's presence and type is settled here, so the reads below need no checks of their
  // own. A page count is either null or at least 1.
  if (!state || !is_one_of(*state, {"complete", "needs_ocr", "unsupported", "failed"}) || !quality ||
      !is_one_of(*quality, {"good", "unavailable", "failed"}) || !source_hash || report == end.end() ||
      !report->is_object() || needs_ocr == end.end() || !needs_ocr->is_boolean() || page_count == end.end() ||
      !(page_count->is_null() || (page_count->is_number_integer() && page_count->get<std::int64_t>() > 0)) ||
      language == end.end() || !(language->is_null() || language->is_string()) || review == end.end() ||
      !(review->is_null() || review->is_string())) {
    return malformed("an end frame without the outcome's members");
  }
  // Uses the counter, not the outcome's list, which is empty when a callback took the spans.
  if (*state != "complete" && span_count_ > 0) return malformed("spans of an outcome that is not complete");
  outcome_.state = *state;
  outcome_.quality = *quality;
  if (language->is_string()) outcome_.language = language->get<std::string>();
  if (page_count->is_number_integer()) outcome_.page_count = page_count->get<std::int64_t>();
  if (review->is_string()) outcome_.review_reason = review->get<std::string>();
  outcome_.quality_report = *report;
  outcome_.needs_ocr = needs_ocr->get<bool>();
  // Set only after all checks have passed; from here on feed refuses further bytes, so the
  // moved-from outcome_ is not filled again.
  answer_ = ExtractionAnswer{std::move(outcome_), *source_hash};
  return ok_unit();
}

}  // namespace tessaron
