// The limits of text extraction, in one place. Documents come from outside (opposing counsel, clients,
// courts), so every PDF and DOCX is read as hostile input: by a child process of its own (extractor/), whose
// resources the first group bounds, and under document limits that no real court file reaches, each checked
// while the document is read and each ending its job with the kind's failure outcome and a diagnostic that
// names the limit.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace tessaron {

inline constexpr std::uint64_t kMiB = 1024ULL * 1024ULL;

// ---- The child process ----

// Address space beyond the size of the document itself (which the child holds whole).
inline constexpr std::uint64_t kExtractorAddressSpaceBytes = 1024ULL * kMiB;
inline constexpr std::uint64_t kExtractorCpuSeconds = 300;
// Descriptors the child may hold: its three standard ones and what the PDF and archive libraries open.
inline constexpr std::uint64_t kExtractorDescriptors = 16;
// Past this the parent kills the child.
inline constexpr std::chrono::seconds kExtractorWallDeadline{600};
// The framed answer: the largest text below, the frames of the most paragraphs, and the rest.
inline constexpr std::uint64_t kExtractorOutputCapBytes = 350ULL * kMiB;

// ---- The document ----

inline constexpr std::int64_t kMaxPdfPages = 10000;
// word/document.xml inflated, from the archive's own sizes and while inflating.
inline constexpr std::uint64_t kMaxDocxMainPartBytes = 200ULL * kMiB;
// Paragraphs of a DOCX (every "<w:p" the scan meets) or of a text file.
inline constexpr std::int64_t kMaxParagraphs = 4000000;
// The text of all spans of one document laid end to end.
inline constexpr std::uint64_t kMaxTextBytes = 128ULL * kMiB;

// A PDF's content streams as reading its text runs them (pdf_content_budget.h): the inflated bytes of one
// page (the forms it invokes and its annotations' appearances included) and of the whole document, the
// text-showing operators, the form XObjects run and how deep they nest. A dense page of text takes tens of
// kilobytes, a detailed drawing a few megabytes, a word or a line of text one operator. Every page is
// counted before the first is read for its text, so a document past a limit costs no text extraction.
inline constexpr std::uint64_t kMaxPdfPageContentBytes = 32ULL * kMiB;
inline constexpr std::uint64_t kMaxPdfContentBytes = 256ULL * kMiB;
inline constexpr std::int64_t kMaxPdfTextOperators = 8000000;
inline constexpr std::int64_t kMaxPdfFormRuns = 500000;
inline constexpr int kMaxPdfFormDepth = 32;
// Where an inline image's data ends is known only to the PDF library's reading of the image, so the count
// follows every way its content may be read on; a real page leaves two or three open.
inline constexpr std::size_t kMaxPdfContentReadings = 64;

}  // namespace tessaron
