// The readers that open a document: the PDF reader (poppler) and the entry points that choose a reader by
// the extension. Apart from extraction.cpp, so that a program that only words outcomes (the host, which has
// its documents read in the extractor child) does not load the PDF library.
#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

#include <Catalog.h>
#include <Error.h>
#include <ErrorCodes.h>
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <Stream.h>
#include <TextOutputDev.h>

#include "common/utf8.h"
#include "common/white_space.h"
#include "document_foundation/extraction.h"
#include "document_foundation/extraction_limits.h"
#include "document_foundation/extraction_parts.h"
#include "document_foundation/pdf_content_budget.h"

namespace tessaron {

using namespace extraction_parts;

namespace {

// The fewest bytes that poppler is given as a PDF.
constexpr std::size_t kPdfShortestBytes = 10;

// poppler keeps process-wide state (its global parameters, the diagnostics sink), so one document is read
// at a time.
std::mutex& pdf_library_lock() {
  static std::mutex lock;
  return lock;
}

// Where poppler's diagnostics go while a document is read (set under the PDF lock); none: dropped. A
// hostile file can make it complain millions of times, so none but the last is kept.
std::optional<std::string>* pdf_diagnostic_sink = nullptr;

// A diagnostic as poppler words it: "error: <message>", or "error (<byte offset>): <message>" where it
// names a place in the file.
void capture_pdf_diagnostic(ErrorCategory, Goffset position, const char* message) {
  if (pdf_diagnostic_sink == nullptr) return;
  std::string text = position >= 0 ? "error (" + std::to_string(position) + "): " : "error: ";
  pdf_diagnostic_sink->emplace(text.append(message));
}

// poppler's global parameters, set up the first time a PDF is read and kept for the process; its
// diagnostics never reach the standard error stream. Called under the PDF lock.
void set_up_pdf_library() {
  if (globalParams) return;
  globalParams = std::make_unique<GlobalParams>();
  setErrorCallback(capture_pdf_diagnostic);
}

// While it lives, poppler's diagnostics go into `sink`.
class PdfDiagnostics {
 public:
  explicit PdfDiagnostics(std::optional<std::string>& sink) { pdf_diagnostic_sink = &sink; }
  ~PdfDiagnostics() { pdf_diagnostic_sink = nullptr; }
  PdfDiagnostics(const PdfDiagnostics&) = delete;
  PdfDiagnostics& operator=(const PdfDiagnostics&) = delete;
};

void append_text(void* text, const char* piece, int length) {
  if (length > 0) static_cast<std::string*>(text)->append(piece, static_cast<std::size_t>(length));
}

// The page's text in reading order (poppler's text layout, neither raw nor physical: the page's words
// gathered into lines, blocks and flows), in UTF-8 as poppler writes it, ended at its first NUL
// character or ill-formed sequence, whichever comes first.
std::string pdf_page_text(PDFDoc& document, int page) {
  std::string text;
  {
    TextOutputDev device(append_text, &text, /*physLayoutA=*/false, /*fixedPitchA=*/0, /*rawOrderA=*/false,
                         /*discardDiagA=*/false);
    document.displayPage(&device, page, 72, 72, 0, /*useMediaBox=*/false, /*crop=*/true, /*printing=*/false);
  }
  text.resize(std::min(text.find('\0'), text.size()));
  text.resize(valid_utf8_prefix_length(text));
  return text;
}

ExtractionOutcome extract_pdf(std::string_view bytes, const ExtractionProgress& progress) {
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return pdf_failed("PDF file is too large for the PDF reader");
  }
  // Fewer bytes than the shortest header and trailer are no PDF; poppler is not given them.
  if (bytes.size() < kPdfShortestBytes) return pdf_failed("Unable to read PDF: not a PDF document");

  std::lock_guard<std::mutex> guard(pdf_library_lock());
  set_up_pdf_library();
  std::optional<std::string> last_diagnostic;
  PdfDiagnostics capture(last_diagnostic);
  // The document reads the bytes in place: it owns the stream over them, not the bytes. The content
  // budget and the text read this one document.
  PDFDoc document(new MemStream(bytes.data(), 0, static_cast<Goffset>(bytes.size()), Object(objNull)));
  if (!document.isOk()) {
    if (document.getErrorCode() == errEncrypted) return pdf_password_outcome();
    // poppler's last word is the one that made it give up.
    return pdf_failed("Unable to read PDF: " + (last_diagnostic ? utf8_lossy(*last_diagnostic) : "not a PDF document"));
  }

  // The page tree's count, before a page is walked: shared nodes can make a tiny file claim a million.
  const int page_count = document.getNumPages();
  if (page_count > kMaxPdfPages) {
    return pdf_failed("the document has more than " + std::to_string(kMaxPdfPages) + " pages");
  }
  // Every page's content streams are counted against their limits before poppler runs any for its text.
  {
    PdfContentBudget budget(document);
    for (int index = 0; index < page_count; ++index) {
      if (auto passed = budget.admit_page(index + 1)) return pdf_failed(std::move(*passed));
    }
  }
  std::vector<ExtractedSpan> spans;
  std::size_t text_bytes = 0;
  std::int64_t offset = 0;
  for (int index = 0; index < page_count; ++index) {
    if (document.getCatalog()->getPage(index + 1) == nullptr) {
      return pdf_failed("Unable to read PDF page " + std::to_string(index + 1));
    }
    const std::string text = pdf_page_text(document, index + 1);
    const std::string_view trimmed = trim_unicode_white_space(text);
    if (!trimmed.empty()) {
      text_bytes += trimmed.size();
      if (text_bytes > kMaxTextBytes) return pdf_failed(text_larger_than_limit());
      ExtractedSpan span;
      span.page = index + 1;
      span.text = std::string(trimmed);
      span.start_offset = offset;
      span.end_offset = offset + static_cast<std::int64_t>(trimmed.size());
      offset = span.end_offset;
      spans.push_back(std::move(span));
    }
    if (progress) progress(index + 1, page_count);
  }
  if (text_bytes < kPdfTextThresholdBytes) return needs_ocr_outcome(kReviewScannedPdf);
  return complete_outcome(page_count, std::move(spans),
                          Json{{"extractor", "pdf_extract"}, {"pageAnchors", true}, {"paragraphAnchors", false}});
}

ExtractionOutcome extract_bytes(DocumentKind kind, std::string_view bytes, const ExtractionProgress& progress) {
  switch (kind) {
    case DocumentKind::pdf: return extract_pdf(bytes, progress);
    case DocumentKind::docx: return extract_docx(bytes);
    case DocumentKind::text: return extract_text_file(bytes);
  }
  return unsupported_outcome();
}

}  // namespace

ExtractionOutcome extract_open_document(int fd, std::string_view extension, const ExtractionProgress& progress,
                                        std::string* source_sha256) {
  const auto kind = read_kind(extension);
  if (!kind) return unread_outcome(extension);
  auto bytes = read_open_file(fd, kind_file_name(*kind), source_sha256);
  if (!bytes) return kind_failure(*kind, std::move(bytes).error());
  return extract_bytes(*kind, bytes.value(), progress);
}

ExtractionOutcome extract_document_text(const std::string& file, std::string_view extension,
                                        const ExtractionProgress& progress) {
  if (!read_kind(extension)) return unread_outcome(extension);
  auto opened = open_document_file(file);
  if (!opened) return refused_open_outcome(extension, opened.error());
  return extract_open_document(opened.value().get(), extension, progress, nullptr);
}

}  // namespace tessaron
