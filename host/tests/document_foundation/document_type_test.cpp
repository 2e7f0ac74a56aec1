/*
 * Checks how a file's media type is settled from the extension given and the file's own bytes.
 * Each case writes a temporary file, opens it read-only and compares a single string, which holds
 * either the media type or the error text. One test runs a table of small inputs, and the other
 * uses texts several custody blocks long, where a character or a bad byte falls at a chosen block
 * position.
 */
#include "document_foundation/document_type.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>

#include "common/unique_fd.h"
#include "document_foundation/custody_files.h"
#include "support/document_samples.h"
#include "support/temp_folder.h"

namespace tessaron {
namespace {

using testing_support::TempFolder;

std::string detect(const std::string& path, const std::string& extension) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  // No expected value equals this text, so a file that cannot be opened fails the comparison.
  if (!fd.valid()) return "<cannot open>";
  auto answer = detect_document_type(fd.get(), extension);
  return answer ? answer.value() : "error: " + answer.error();
}

constexpr const char* kDocx = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
// One message covers a NUL byte, a lead byte with a wrong follower (C3 28) and a character cut off
// by the end of the file.
constexpr const char* kTextRefused = "error: Text import must be valid UTF-8 without NUL bytes";

TEST(DocumentTypeTest, DetectsByExtensionAndLeadingBytes) {
  TempFolder temp;
  const std::string docx = testing_support::sample_docx(temp / "made.zip");
  const std::string bare_zip = testing_support::sample_docx(temp / "bare.zip", false);
  const struct {
    // A std::string, so contents can hold NUL bytes; rows with an embedded NUL give their length,
    // as a plain literal would stop there.
    std::string contents;
    std::string extension;
    std::string expected;
  } cases[] = {
      {testing_support::sample_pdf(), "pdf", "application/pdf"},
      {"", "pdf", "error: Corrupt or mislabeled pdf input"},
      {"%PDF", "pdf", "error: Corrupt or mislabeled pdf input"},
      {"", "txt", "text/plain"},
      {"Grüße\n", "txt", "text/plain"},
      {"# Notes", "md", "text/markdown"},
      {"a,b\n1,2\n", "csv", "text/csv"},
      {std::string(1, '\0'), "txt", kTextRefused},
      {"\xC3\x28", "txt", kTextRefused},
      {"ok \xC3", "md", kTextRefused},  // cut at the end of the file
      {std::string("\x89PNG\r\n\x1a\n", 8) + "rest", "png", "image/png"},
      {"\x89PNG", "png", "error: Corrupt or mislabeled png input"},
      {"\xFF\xD8\xFF\xE0", "jpg", "image/jpeg"},
      {"\xFF\xD8\xFF\xE0", "jpeg", "image/jpeg"},
      {std::string("II\x2A\x00", 4), "tif", "image/tiff"},
      {std::string("MM\x00\x2A", 4), "tiff", "image/tiff"},
      {"GIF89a", "tiff", "error: Corrupt or mislabeled tiff input"},
      {docx, "docx", kDocx},
      {bare_zip, "docx", "error: Corrupt DOCX: missing word/document.xml"},
      {"PK\x03\x04 not an archive at all", "docx", "error: Corrupt DOCX: invalid ZIP container"},
      {testing_support::sample_pdf(), "docx", "error: Corrupt or mislabeled docx input"},
      {docx, "doc", "error: Legacy DOC is unsupported and is not treated as DOCX"},
      {"plain", "rtf", "error: Unsupported document type: rtf"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = temp.make_file("case" + std::to_string(n++), c.contents);
    EXPECT_EQ(detect(path, c.extension), c.expected) << "." << c.extension << " " << c.contents.size() << " bytes";
  }
}

TEST(DocumentTypeTest, TextIsCheckedBlockByBlockAcrossTheirBoundaries) {
  TempFolder temp;
  // A two-byte character cut by the first block's end, then a bad byte far behind it.
  std::string text(kCustodyBlockBytes - 1, 'a');
  text += "\xC3\xA9";
  text += std::string(kCustodyBlockBytes * 2, 'b');
  EXPECT_EQ(detect(temp.make_file("long.txt", text), "txt"), "text/plain");
  // Lands at offset 3 * kCustodyBlockBytes + 1, since the text before it is (block - 1) + 2 + 2 *
  // block bytes long. FF occurs nowhere in valid UTF-8.
  text += '\xFF';
  EXPECT_EQ(detect(temp.make_file("bad.txt", text), "txt"), kTextRefused);
  std::string nul(kCustodyBlockBytes * 3, 'c');
  // The eighth byte of the third block. NUL is valid UTF-8 by itself, so decoding alone would not
  // refuse it.
  nul[kCustodyBlockBytes * 2 + 7] = '\0';
  EXPECT_EQ(detect(temp.make_file("nul.csv", nul), "csv"), kTextRefused);
}

}  // namespace
}  // namespace tessaron
