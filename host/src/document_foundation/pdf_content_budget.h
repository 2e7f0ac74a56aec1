// What reading the text of a PDF page makes the PDF library run, counted before it runs it: the page's
// content streams, every form XObject that they and the forms within them invoke (each time it is invoked),
// and the appearance streams of the page's annotations. Each stream is inflated by the library's own
// decoders, block by block, and its operators are counted on the way, so that reading stops at the first
// limit of extraction_limits.h that it passes (never after inflating everything): the inflated bytes of one
// page and of the whole document, the text-showing operators (Tj, TJ, ' and "), the form XObjects run and
// their nesting. A document within every limit costs the text extraction at most that much work.
#pragma once

#include <memory>
#include <optional>
#include <string>

class PDFDoc;

namespace tessaron {

class PdfContentBudget {
 public:
  // The document is the one whose pages' text is read afterwards; it must outlive the budget. The PDF
  // library's process-wide state must be set up and held (under the extractor's PDF lock).
  explicit PdfContentBudget(PDFDoc& document);
  ~PdfContentBudget();
  PdfContentBudget(const PdfContentBudget&) = delete;
  PdfContentBudget& operator=(const PdfContentBudget&) = delete;

  // Nothing while the page (numbered from 1) keeps the document within the limits, counted together with
  // the pages admitted before it; else the diagnostic that names the limit it passed.
  std::optional<std::string> admit_page(int page);

 private:
  struct Reader;
  std::unique_ptr<Reader> reader_;
};

}  // namespace tessaron
