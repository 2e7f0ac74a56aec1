// Small PDF files written by the tests and benchmarks themselves: pages of lines of text in a standard
// font (no embedded font), pages without anything, and pages that only show an image, as a scan would.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace tessaron::testing_support {

struct PdfPage {
  std::vector<std::string> lines;  // ASCII text, one line each, from the top
  bool image = false;              // a grey 16x16 picture over the page (and no text unless lines say so)
};

// A PDF of the objects (object n is objects[n - 1], the first the catalog) with its cross-reference table;
// `claimed_size`, when larger, is the object count its trailer claims.
inline std::string pdf_of_objects(const std::vector<std::string>& objects, std::size_t claimed_size = 0) {
  std::string pdf = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t n = 0; n < objects.size(); ++n) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(n + 1) + " 0 obj\n" + objects[n] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char entry[24];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  const std::size_t size = std::max(objects.size() + 1, claimed_size);
  pdf += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
         "\n%%EOF\n";
  return pdf;
}

// A PDF with a cross-reference table and one Helvetica font that every page shares.
inline std::string pdf_document(const std::vector<PdfPage>& pages) {
  std::vector<std::string> objects;  // object n is objects[n - 1]
  const std::size_t page_objects = 4;  // 1 catalog, 2 page tree, 3 font, 4 image; pages from 5
  std::string kids;
  for (std::size_t i = 0; i < pages.size(); ++i) kids += std::to_string(page_objects + 1 + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  const std::string pixels(256, '\x80');
  objects.push_back("<< /Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceGray "
                    "/BitsPerComponent 8 /Length " + std::to_string(pixels.size()) + " >>\nstream\n" + pixels +
                    "\nendstream");
  for (std::size_t i = 0; i < pages.size(); ++i) {
    std::string content;
    if (pages[i].image) content += "q 500 0 0 700 50 50 cm /Im1 Do Q\n";
    int y = 760;
    for (const std::string& line : pages[i].lines) {
      std::string escaped;
      for (char c : line) {
        if (c == '(' || c == ')' || c == '\\') escaped += '\\';
        escaped += c;
      }
      content += "BT /F1 11 Tf 50 " + std::to_string(y) + " Td (" + escaped + ") Tj ET\n";
      y -= 14;
    }
    const std::size_t contents_object = page_objects + 2 + 2 * i;
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> "
                      "/XObject << /Im1 4 0 R >> >> /Contents " + std::to_string(contents_object) + " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
  }

  return pdf_of_objects(objects);
}

// A page of `count` lines of ordinary words, different on every page, for documents of many pages.
inline PdfPage pdf_text_page(int page_number, int count = 40) {
  static const char* const words[] = {"agreement", "party", "clause", "notice", "term", "payment", "delivery",
                                      "warranty", "liability", "schedule", "signature", "termination"};
  PdfPage page;
  for (int line = 0; line < count; ++line) {
    std::string text = "Page " + std::to_string(page_number) + " line " + std::to_string(line + 1) + ":";
    for (int w = 0; w < 8; ++w) text += std::string(" ") + words[(page_number * 7 + line * 3 + w) % 12];
    page.lines.push_back(std::move(text));
  }
  return page;
}

}  // namespace tessaron::testing_support
