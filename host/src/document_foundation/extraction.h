// The deterministic text extractor: the bytes of one document version in custody become an extraction
// outcome (state, quality, report, review reason, and spans with page and paragraph anchors and UTF-8 byte
// offsets). The same bytes and extension always give the same outcome. PDF pages are read by poppler's text
// output, on the one document that the content budget counts first; the main part of a DOCX by libzip, text
// files as UTF-8; images are flagged for OCR and every other extension is refused, neither of them opened.
// Nothing here fails: every problem of the file becomes an outcome, the document limits of
// extraction_limits.h included. The application runs it in a child process of its own
// (document_foundation/extraction_child.h), never in its own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace tessaron {

// One piece of a document's text: never empty, without white space at either end. Offsets are byte
// positions in the span texts of one outcome laid end to end, the first starting at 0.
struct ExtractedSpan {
  std::int64_t page = 1;
  std::optional<std::int64_t> paragraph;  // for DOCX and text files; none for PDF pages
  std::string text;
  std::int64_t start_offset = 0;
  std::int64_t end_offset = 0;

  bool operator==(const ExtractedSpan&) const = default;
};

struct ExtractionOutcome {
  std::string state;    // complete, needs_ocr, unsupported or failed
  std::string quality;  // good, unavailable or failed
  std::optional<std::string> language;  // "und" for every complete outcome
  std::optional<std::int64_t> page_count;
  std::vector<ExtractedSpan> spans;  // in reading order; empty unless complete
  std::optional<std::string> review_reason;
  Json quality_report;  // an object whose members are written in byte order of their names
  bool needs_ocr = false;

  bool operator==(const ExtractionOutcome&) const = default;
};

inline constexpr const char* kReviewScannedPdf = "scanned_or_image_pdf";
inline constexpr const char* kReviewPdfExtractionFailed = "pdf_extraction_failed";
inline constexpr const char* kReviewImageDocument = "image_document";
inline constexpr const char* kReviewFormatNotSupported = "format_not_supported";
inline constexpr const char* kReviewExtractionFailed = "extraction_failed";
// A PDF that opens only with its password: no OCR helps, the person has to remove the protection.
inline constexpr const char* kReviewPdfPasswordRequired = "pdf_password_required";

inline constexpr const char* kDocxMissingMainPart = "missing word/document.xml";
inline constexpr const char* kDocxWithoutText = "DOCX contains no deterministic text";
inline constexpr const char* kPdfNeedsPassword = "The PDF is protected by a password and can be read only with it";

// A PDF whose trimmed page texts hold fewer bytes than this in all needs OCR.
inline constexpr std::size_t kPdfTextThresholdBytes = 20;

// Told after each page of a PDF has been read: pages read so far, pages of the document. Called on the
// extracting thread while the PDF library's lock is held, so it must not extract itself.
using ExtractionProgress = std::function<void(std::int64_t pages_done, std::int64_t page_count)>;

// The outcome for the file at that absolute path, read at most once and never written. The reader is
// chosen by the extension lower-cased in ASCII: pdf, docx, txt/md/csv, png/jpg/jpeg/tif/tiff (not opened);
// anything else is unsupported (not opened).
ExtractionOutcome extract_document_text(const std::string& file, std::string_view extension,
                                        const ExtractionProgress& progress = {});

// The same for the file open at the descriptor, read whole from where it stands; a file of a kind that is
// read gets the SHA-256 (64 lowercase hexadecimal digits) of the bytes read in `source_sha256` when asked.
// The descriptor is left open.
ExtractionOutcome extract_open_document(int fd, std::string_view extension, const ExtractionProgress& progress = {},
                                        std::string* source_sha256 = nullptr);

// Whether a file of that extension is opened at all (pdf, docx, txt/md/csv).
bool extraction_reads_file(std::string_view extension);

// The outcome of a file of a kind that is never opened (extraction_reads_file is false): images are flagged for
// OCR, everything else is unsupported.
ExtractionOutcome unread_outcome(std::string_view extension);

// The outcome that ends a document of that extension whose extraction failed for the reason given: the PDF's
// needs_ocr / "pdf_extraction_failed" outcome, or the failed outcome for every other kind.
ExtractionOutcome extraction_failure(std::string_view extension, std::string error);

// The outcome of a document whose open by name the system refused with that errno (ELOOP: a link in its
// place), in the reader's texts: "The PDF file is a symbolic link", "Unable to open text file: ...", ...
ExtractionOutcome refused_open_outcome(std::string_view extension, int error);

// One span per paragraph that is not blank after trimming, numbered from 1 in the order kept, page 1.
std::vector<ExtractedSpan> paragraph_spans(const std::vector<std::string>& paragraphs);

// failed / failed, review "extraction_failed", report {"error": text}.
ExtractionOutcome failed_outcome(std::string error);
// A PDF protected by a password that it was not given: failed / failed, review "pdf_password_required",
// report {"error": kPdfNeedsPassword, "extractor": "pdf_extract"}; never a scan to OCR.
ExtractionOutcome pdf_password_outcome();
// needs_ocr / unavailable, review = reason, report {"ocrCapability": "unavailable", "ocrRequired": true,
// "reason": reason}.
ExtractionOutcome needs_ocr_outcome(std::string reason);
// unsupported / unavailable, review "format_not_supported", report {"reason": ..., "supported": false}.
ExtractionOutcome unsupported_outcome();

}  // namespace tessaron
