#include "document_foundation/extraction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

#include "common/ascii_case.h"
#include "common/os_error.h"
#include "common/sha256.h"
#include "common/unique_fd.h"
#include "common/utf8.h"
#include "common/white_space.h"
#include "document_foundation/custody_files.h"
#include "document_foundation/extraction_limits.h"
#include "document_foundation/extraction_parts.h"

namespace tessaron {
namespace extraction_parts {

const char* kind_file_name(DocumentKind kind) {
  switch (kind) {
    case DocumentKind::pdf: return "PDF file";
    case DocumentKind::docx: return "DOCX archive";
    case DocumentKind::text: return "text file";
  }
  return "file";
}

// The reader of the extension lower-cased in ASCII; none for the kinds that are never opened.
std::optional<DocumentKind> read_kind(std::string_view extension) {
  const std::string kind = ascii_lower(std::string(extension));
  if (kind == "pdf") return DocumentKind::pdf;
  if (kind == "docx") return DocumentKind::docx;
  if (kind == "txt" || kind == "md" || kind == "csv") return DocumentKind::text;
  return std::nullopt;
}

std::string more_paragraphs_than_limit() {
  return "the document has more than " + std::to_string(kMaxParagraphs) + " paragraphs";
}

std::string text_larger_than_limit() {
  return "the document's text is larger than " + std::to_string(kMaxTextBytes / kMiB) + " MiB";
}

std::string main_part_larger_than_limit() {
  return "word/document.xml inflates to more than " + std::to_string(kMaxDocxMainPartBytes / kMiB) + " MiB";
}

ExtractionOutcome complete_outcome(std::int64_t page_count, std::vector<ExtractedSpan> spans, Json report) {
  ExtractionOutcome outcome;
  outcome.state = "complete";
  outcome.quality = "good";
  outcome.language = "und";
  outcome.page_count = page_count;
  outcome.spans = std::move(spans);
  outcome.quality_report = std::move(report);
  return outcome;
}

// The file opened for reading, never through a link in its own name, and without blocking, so that a FIFO in
// its place cannot stall the extraction. A failure answers the open's errno (ELOOP: a link in the file's place).
Result<UniqueFd, int> open_document_file(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return fail(errno);
  return fd;
}

// The open file's status, or a failure text: "Unable to read <what>: " + the system's description, or "The
// <what> is not a plain file".
Result<struct stat, std::string> plain_file_status(int fd, const std::string& what) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail("Unable to read " + what + ": " + os_error_text(errno));
  if (!S_ISREG(info.st_mode)) return fail("The " + what + " is not a plain file");
  return info;
}

// The whole open file from where it stands, never more than the custody limit; its SHA-256 goes into `sha256`
// when asked. `what` names it in the failure texts: "Unable to read <what>: " + the system's description,
// "The <what> is not a plain file", or the limit's text.
Result<std::string, std::string> read_open_file(int fd, const std::string& what, std::string* sha256) {
  auto info = plain_file_status(fd, what);
  if (!info) return fail(std::move(info).error());
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(info.value().st_size), kCustodySizeLimit)));
  std::vector<char> block(kCustodyBlockBytes);
  for (;;) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("Unable to read " + what + ": " + os_error_text(errno));
    }
    if (n == 0) break;
    if (bytes.size() + static_cast<std::uint64_t>(n) > kCustodySizeLimit) return fail(std::string(kCustodyLimitExceeded));
    bytes.append(block.data(), static_cast<std::size_t>(n));
  }
  if (sha256 != nullptr) *sha256 = sha256_hex(bytes);
  return bytes;
}

ExtractionOutcome extract_text_file(std::string_view text) {
  if (text.size() > kMaxTextBytes) return failed_outcome(text_larger_than_limit());
  if (!is_valid_utf8(text)) return failed_outcome("Text file is not valid UTF-8");
  std::vector<std::string> paragraphs;
  std::size_t start = 0;
  for (std::size_t at = text.find("\n\n"); at != std::string_view::npos; at = text.find("\n\n", start)) {
    paragraphs.emplace_back(text.substr(start, at - start));
    start = at + 2;
    if (static_cast<std::int64_t>(paragraphs.size()) >= kMaxParagraphs) {
      return failed_outcome(more_paragraphs_than_limit());
    }
  }
  paragraphs.emplace_back(text.substr(start));
  return complete_outcome(1, paragraph_spans(paragraphs),
                          Json{{"extractor", "native_utf8"}, {"pageAnchors", true}, {"paragraphAnchors", true}});
}

ExtractionOutcome pdf_failed(std::string error) {
  ExtractionOutcome outcome = needs_ocr_outcome(kReviewPdfExtractionFailed);
  outcome.quality_report = Json{{"error", std::move(error)}, {"extractor", "pdf_extract"}, {"ocrProvider", "unavailable"}};
  return outcome;
}

// Every occurrence of `separator` cuts `text`; the part before the first one is dropped. The pieces go to
// `visit` one by one, in order, with no list of them all, until it answers false.
template <class Visit>
void for_each_piece_after(std::string_view text, std::string_view separator, Visit visit) {
  std::size_t at = text.find(separator);
  while (at != std::string_view::npos) {
    const std::size_t start = at + separator.size();
    at = text.find(separator, start);
    if (!visit(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start))) return;
  }
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
    out.append(text, start, at - start).append(to);
    start = at + from.size();
  }
  if (start == 0) return;
  out.append(text, start);
  text = std::move(out);
}

// What one piece that followed a "<w:t" gives: the text of a w:t element up to its "</w:t>", entities
// replaced in a fixed order (so "&amp;lt;" stays "&lt;"); a tab for w:tab; nothing for any other element
// whose name begins with w:t (w:tbl, w:tc, w:tr, ...) or for an empty w:t.
std::string run_piece_text(std::string_view piece) {
  const std::size_t open_end = piece.find('>');
  if (open_end == std::string_view::npos) return {};
  const std::size_t close = piece.find("</w:t>", open_end + 1);
  if (close == std::string_view::npos) {
    const std::size_t name_end = piece.find_first_of(" \t\r\n/>");
    return piece.substr(0, name_end) == "ab" ? "\t" : "";
  }
  std::string text(piece.substr(open_end + 1, close - open_end - 1));
  replace_all(text, "&lt;", "<");
  replace_all(text, "&gt;", ">");
  replace_all(text, "&quot;", "\"");
  replace_all(text, "&apos;", "'");
  replace_all(text, "&amp;", "&");
  return text;
}

// The main part is scanned as text, not parsed: every "<w:p" (w:pPr and w:proofErr included) starts a
// paragraph piece, which ends at its first "</w:p>"; its runs are the pieces after each "<w:t". Every piece
// counts towards the paragraph limit, the kept paragraphs' text towards the text limit.
Result<std::vector<std::string>, std::string> docx_paragraphs(std::string_view xml) {
  std::vector<std::string> paragraphs;
  std::int64_t pieces = 0;
  std::uint64_t text_bytes = 0;
  std::optional<std::string> limit;
  for_each_piece_after(xml, "<w:p", [&](std::string_view piece) {
    if (++pieces > kMaxParagraphs) {
      limit = more_paragraphs_than_limit();
      return false;
    }
    const std::size_t end = piece.find("</w:p>");
    if (end != std::string_view::npos) piece = piece.substr(0, end);
    std::string paragraph;
    for_each_piece_after(piece, "<w:t", [&](std::string_view run) {
      paragraph += run_piece_text(run);
      return text_bytes + paragraph.size() <= kMaxTextBytes;
    });
    if (is_blank(paragraph)) return true;
    text_bytes += paragraph.size();
    if (text_bytes > kMaxTextBytes) {
      limit = text_larger_than_limit();
      return false;
    }
    paragraphs.push_back(std::move(paragraph));
    return true;
  });
  if (limit) return fail(std::move(*limit));
  return paragraphs;
}

// libzip's text for one of its error codes; `system_error` is the errno that a system-level code carries.
std::string zip_code_text(int code, int system_error = 0) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  if (system_error != 0) error.sys_err = system_error;
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

struct ZipArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
struct ZipSourceCloser {
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};

// The main part read to its end, so that libzip checks its CRC. It may not be larger than the main part's
// limit, neither by the archive's own size of the entry nor in the bytes that inflating it gives: a small
// archive could otherwise inflate without bound, whatever its directory says.
Result<std::string, std::string> read_docx_main_part(std::string_view bytes) {
  zip_error_t error;
  zip_error_init(&error);
  std::unique_ptr<zip_source_t, ZipSourceCloser> source(zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error));
  if (!source) {
    const int code = zip_error_code_zip(&error);
    zip_error_fini(&error);
    return fail("Unable to open DOCX archive: " + zip_code_text(code));
  }
  // On success the archive owns the source.
  std::unique_ptr<zip_t, ZipArchiveCloser> archive(zip_open_from_source(source.get(), ZIP_RDONLY, &error));
  if (!archive) {
    const int code = zip_error_code_zip(&error);
    zip_error_fini(&error);
    return fail("Unable to open DOCX archive: " + zip_code_text(code));
  }
  zip_error_fini(&error);
  (void)source.release();
  const zip_int64_t index = zip_name_locate(archive.get(), "word/document.xml", 0);
  if (index < 0) return fail(std::string(kDocxMissingMainPart));
  zip_stat_t entry_size;
  zip_stat_init(&entry_size);
  if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(index), 0, &entry_size) == 0 &&
      (entry_size.valid & ZIP_STAT_SIZE) != 0 && entry_size.size > kMaxDocxMainPartBytes) {
    return fail(main_part_larger_than_limit());
  }
  std::unique_ptr<zip_file_t, ZipFileCloser> entry(zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(index), 0));
  if (!entry) return fail(std::string(kDocxMissingMainPart));
  std::string xml;
  std::vector<char> block(kCustodyBlockBytes);
  for (;;) {
    const zip_int64_t got = zip_fread(entry.get(), block.data(), block.size());
    if (got < 0) return fail("Unable to read word/document.xml: " + std::string(zip_file_strerror(entry.get())));
    if (got == 0) break;
    if (xml.size() + static_cast<std::uint64_t>(got) > kMaxDocxMainPartBytes) return fail(main_part_larger_than_limit());
    xml.append(block.data(), static_cast<std::size_t>(got));
  }
  return xml;
}

ExtractionOutcome extract_docx(std::string_view bytes) {
  std::vector<std::string> paragraphs;
  {  // the main part goes before the spans are made
    auto xml = read_docx_main_part(bytes);
    if (!xml) return failed_outcome(std::move(xml).error());
    if (!is_valid_utf8(xml.value())) return failed_outcome("word/document.xml is not valid UTF-8");
    auto scanned = docx_paragraphs(xml.value());
    if (!scanned) return failed_outcome(std::move(scanned).error());
    paragraphs = std::move(scanned).value();
  }
  if (paragraphs.empty()) return failed_outcome(kDocxWithoutText);
  return complete_outcome(1, paragraph_spans(paragraphs),
                          Json{{"extractor", "docx_xml"},
                               {"pageAnchors", false},
                               {"pageConvention", "logical-document"},
                               {"paragraphAnchors", true}});
}

ExtractionOutcome kind_failure(DocumentKind kind, std::string error) {
  return kind == DocumentKind::pdf ? pdf_failed(std::move(error)) : failed_outcome(std::move(error));
}

// The text of a refused open of the document by its name (ELOOP: a link in its place). A missing or
// unopenable archive keeps the archive library's texts.
std::string open_failure_text(DocumentKind kind, int error) {
  const std::string what = kind_file_name(kind);
  if (error == ELOOP) return "The " + what + " is a symbolic link";
  if (kind == DocumentKind::docx) {
    if (error == ENOENT) return "Unable to open DOCX archive: " + zip_code_text(ZIP_ER_NOENT);
    return "Unable to open DOCX archive: " + zip_code_text(ZIP_ER_OPEN, error);
  }
  return "Unable to open " + what + ": " + os_error_text(error);
}

}  // namespace extraction_parts

using namespace extraction_parts;

ExtractionOutcome unread_outcome(std::string_view extension) {
  const std::string kind = ascii_lower(std::string(extension));
  if (kind == "png" || kind == "jpg" || kind == "jpeg" || kind == "tif" || kind == "tiff") {
    return needs_ocr_outcome(kReviewImageDocument);
  }
  return unsupported_outcome();
}

std::vector<ExtractedSpan> paragraph_spans(const std::vector<std::string>& paragraphs) {
  std::vector<ExtractedSpan> spans;
  std::int64_t offset = 0;
  for (const std::string& paragraph : paragraphs) {
    const std::string_view trimmed = trim_unicode_white_space(paragraph);
    if (trimmed.empty()) continue;
    ExtractedSpan span;
    span.page = 1;
    span.paragraph = static_cast<std::int64_t>(spans.size()) + 1;
    span.text = std::string(trimmed);
    span.start_offset = offset;
    span.end_offset = offset + static_cast<std::int64_t>(trimmed.size());
    offset = span.end_offset;
    spans.push_back(std::move(span));
  }
  return spans;
}

ExtractionOutcome failed_outcome(std::string error) {
  ExtractionOutcome outcome;
  outcome.state = "failed";
  outcome.quality = "failed";
  outcome.review_reason = kReviewExtractionFailed;
  outcome.quality_report = Json{{"error", std::move(error)}};
  return outcome;
}

ExtractionOutcome pdf_password_outcome() {
  ExtractionOutcome outcome = failed_outcome(kPdfNeedsPassword);
  outcome.review_reason = kReviewPdfPasswordRequired;
  outcome.quality_report = Json{{"error", kPdfNeedsPassword}, {"extractor", "pdf_extract"}};
  return outcome;
}

ExtractionOutcome needs_ocr_outcome(std::string reason) {
  ExtractionOutcome outcome;
  outcome.state = "needs_ocr";
  outcome.quality = "unavailable";
  outcome.needs_ocr = true;
  outcome.review_reason = reason;
  outcome.quality_report =
      Json{{"ocrCapability", "unavailable"}, {"ocrRequired", true}, {"reason", std::move(reason)}};
  return outcome;
}

ExtractionOutcome unsupported_outcome() {
  ExtractionOutcome outcome;
  outcome.state = "unsupported";
  outcome.quality = "unavailable";
  outcome.review_reason = kReviewFormatNotSupported;
  outcome.quality_report = Json{{"reason", kReviewFormatNotSupported}, {"supported", false}};
  return outcome;
}

bool extraction_reads_file(std::string_view extension) { return read_kind(extension).has_value(); }

ExtractionOutcome extraction_failure(std::string_view extension, std::string error) {
  const auto kind = read_kind(extension);
  return kind ? kind_failure(*kind, std::move(error)) : failed_outcome(std::move(error));
}

ExtractionOutcome refused_open_outcome(std::string_view extension, int error) {
  const auto kind = read_kind(extension);
  if (!kind) return unread_outcome(extension);
  return kind_failure(*kind, open_failure_text(*kind, error));
}

}  // namespace tessaron
