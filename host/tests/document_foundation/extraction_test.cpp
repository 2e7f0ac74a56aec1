/*
 * Calls the text extraction directly on small generated files and compares the whole outcome with
 * an expected line of text. A case names an extension, a writer that creates the file and the line
 * that describe has to give; expect_cases writes the file, extracts it twice and compares. The
 * expected lines are put together from the report constants and the complete and failed helpers,
 * so a change in the wording of describe touches them all. Tests that need more than one line,
 * such as progress or captured error output, call the extraction themselves.
 */
#include "document_foundation/extraction.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/hex.h"
#include "document_foundation/extraction_limits.h"
#include "support/document_samples.h"
#include "support/encrypted_pdf.h"
#include "support/hostile_documents.h"
#include "support/pdf_writer.h"
#include "support/temp_folder.h"

namespace tessaron {
namespace {

using testing_support::PdfPage;
using testing_support::TempFolder;

// One line per outcome: state/quality, the optional members, the report, then every span as
// p<page>[.<paragraph>]@<start>-<end> and its text as JSON.
std::string describe(const ExtractionOutcome& outcome) {
  // The optional parts appear only when they are set, so an expected line without "ocr" or
  // "review=" also states that the outcome has neither. A field that is set by mistake makes the
  // comparison fail.
  std::string text = outcome.state + "/" + outcome.quality;
  if (outcome.language) text += " lang=" + *outcome.language;
  if (outcome.page_count) text += " pages=" + std::to_string(*outcome.page_count);
  if (outcome.needs_ocr) text += " ocr";
  if (outcome.review_reason) text += " review=" + *outcome.review_reason;
  text += " " + outcome.quality_report.dump();
  for (const ExtractedSpan& span : outcome.spans) {
    text += " | p" + std::to_string(span.page);
    if (span.paragraph) text += "." + std::to_string(*span.paragraph);
    // Writing the text as JSON shows line feeds and tabs as \n and \t, so a wrong separator
    // between lines or runs is visible in a failure message. Characters beyond ASCII stay as their
    // UTF-8 bytes.
    text += "@" + std::to_string(span.start_offset) + "-" + std::to_string(span.end_offset) + " " +
            Json(span.text).dump();
  }
  return text;
}

using Writer = std::function<void(const std::string& path)>;

// The contents are moved into the returned function, which therefore owns them and can be run long
// after the case was listed. Binary mode and std::string keep zero bytes and carriage returns as
// given.
Writer bytes(std::string contents) {
  return [contents = std::move(contents)](const std::string& path) {
    std::ofstream(path, std::ios::binary) << contents;
  };
}

Writer pdf(std::vector<PdfPage> pages) { return bytes(testing_support::pdf_document(pages)); }

// The second member says whether the page carries a picture. Pages made here have none, so a page
// without lines is entirely blank.
PdfPage page(std::vector<std::string> lines) { return PdfPage{std::move(lines), false}; }

// A DOCX whose main part holds the body XML.
Writer docx(std::string body) {
  // The body is put into the part as raw text without escaping, so a case can pass entities, an
  // unclosed paragraph or bytes that are not UTF-8.
  return [body = std::move(body)](const std::string& path) {
    testing_support::write_zip(
        path, {{"[Content_Types].xml", "<?xml version=\"1.0\"?><Types/>"},
               {"word/document.xml",
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document xmlns:w=\"urn:w\"><w:body>" + body +
                    "</w:body></w:document>"}});
  };
}

// A DOCX whose main part is stored with a CRC that its bytes do not match (in both the local and the
// central header, so only reading the data reveals it).
Writer docx_with_bad_crc() {
  return [](const std::string& path) {
    // Starts from a valid archive and damages only the checksum. The archive still opens and the
    // part is still found, so the error can come only from reading its data.
    docx("<w:p><w:r><w:t>checked</w:t></w:r></w:p>")(path);
    std::string zip = testing_support::read_file(path);
    const std::string name = "word/document.xml";
    // Offsets within the ZIP headers: a local header has the CRC at byte 14 and the name at byte
    // 30, a central directory entry has them at 16 and 46. The signatures tell the two kinds
    // apart.
    for (const auto& [signature, crc_at, name_at] :
         {std::tuple{std::string("PK\x03\x04", 4), 14, 30}, std::tuple{std::string("PK\x01\x02", 4), 16, 46}}) {
      for (std::size_t at = zip.find(signature); at != std::string::npos; at = zip.find(signature, at + 4)) {
        // The name test picks the main part and leaves [Content_Types].xml alone. XOR with a value
        // other than zero always changes the byte, whatever the checksum was, so the damage does
        // not depend on the contents.
        if (zip.compare(at + name_at, name.size(), name) == 0) zip[at + crc_at] ^= 0x5a;
      }
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << zip;
  };
}

// The report for plain text files. Extensions such as md and csv share it with txt, as the cases
// below show.
const char* const kText = R"({"extractor":"native_utf8","pageAnchors":true,"paragraphAnchors":true})";
const char* const kPdf = R"({"extractor":"pdf_extract","pageAnchors":true,"paragraphAnchors":false})";
// A DOCX holds no fixed pages, so the report says that its page numbers are no anchors; its spans
// carry page 1 throughout.
const char* const kDocx =
    R"({"extractor":"docx_xml","pageAnchors":false,"pageConvention":"logical-document","paragraphAnchors":true})";
// Unlike the three reports above, this is a whole line of describe. It has no language, pages or
// spans, because whatever little text was found is not handed on.
const char* const kScanned =
    R"(needs_ocr/unavailable ocr review=scanned_or_image_pdf {"ocrCapability":"unavailable","ocrRequired":true,"reason":"scanned_or_image_pdf"})";

// The default for spans stands for an outcome that is complete but empty, which differs from a
// failure: an empty text file is valid.
std::string complete(const std::string& pages, const std::string& report, const std::string& spans = "") {
  return "complete/good lang=und pages=" + pages + " " + report + spans;
}
// The error goes through Json, so quotation marks and other special characters in a message are
// escaped just as describe escapes them.
std::string failed(const std::string& error) {
  return "failed/failed review=extraction_failed " + Json{{"error", error}}.dump();
}

// One row of a table. The extension is given to the extraction as an argument of its own besides
// ending the file name, so a case can choose its upper or lower case.
struct Case {
  std::string name;
  std::string extension;
  Writer write;  // none: the file does not exist
  std::string expected;
};

void expect_cases(const std::vector<Case>& cases) {
  TempFolder temp;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // The index in the name gives each case its own path. A case without a writer then finds no
    // file, rather than one that an earlier case left.
    const std::string path = temp / ("document-" + std::to_string(i) + "." + c.extension);
    if (c.write) c.write(path);
    const ExtractionOutcome first = extract_document_text(path, c.extension);
    EXPECT_EQ(describe(first), c.expected) << c.name;
    // The second extraction of the same file must match the first. Stored digests are taken from
    // the spans, so text that varied between runs would give the same document different digests.
    const ExtractionOutcome second = extract_document_text(path, c.extension);
    EXPECT_TRUE(first == second) << c.name << ": the same bytes gave another outcome";
    // The report is compared as text too, so that the order in which its members are written has
    // to repeat as well.
    EXPECT_EQ(first.quality_report.dump(), second.quality_report.dump()) << c.name;
  }
}

TEST(DocumentExtractionTest, TextFilesSplitAtTwoLineFeedsOnly) {
  // In the first case the second piece is "\nb", trimmed to "b" at 1-2. With carriage returns no
  // two line feeds are adjacent, so the file stays one paragraph of 3+2+3+4+5 = 17 bytes, its last
  // line end trimmed. The byte-order mark counts as 3 bytes, so "head,row" ends at 11. The
  // no-break space, C2 A0, is trimmed like other white space.
  expect_cases({
      {"three line feeds", "txt", bytes("a\n\n\nb"), complete("1", kText, R"( | p1.1@0-1 "a" | p1.2@1-2 "b")")},
      {"carriage returns", "txt", bytes("one\r\ntwo\r\n\r\nthree\r\n"),
       complete("1", kText, R"( | p1.1@0-17 "one\r\ntwo\r\n\r\nthree")")},
      {"empty", "txt", bytes(""), complete("1", kText)},
      {"white space only", "md", bytes(" \n\n\t\n\n\xC2\xA0"), complete("1", kText)},
      {"byte-order mark kept", "csv", bytes("\xEF\xBB\xBFhead,row\n\n\n\nnext "),
       complete("1", kText, " | p1.1@0-11 \"\xEF\xBB\xBFhead,row\" | p1.2@11-15 \"next\"")},
      {"three-byte characters count in bytes", "txt", bytes("\xE2\x82\xAC\n\nx"),
       complete("1", kText, " | p1.1@0-3 \"\xE2\x82\xAC\" | p1.2@3-4 \"x\"")},
      {"upper-case extension", "TXT", bytes("Loud"), complete("1", kText, R"( | p1.1@0-4 "Loud")")},
      {"invalid UTF-8", "txt", bytes("ok \xFF"), failed("Text file is not valid UTF-8")},
      {"missing", "txt", nullptr, failed("Unable to open text file: No such file or directory (os error 2)")},
  });
}

TEST(DocumentExtractionTest, PdfPagesAndTheTwentyByteThreshold) {
  // The threshold is taken over the whole document: 6+6 and 9+10 bytes fall below twenty and count
  // as a scan, while 10+10 is enough. The blank middle page gives no span but keeps its place, so
  // the next text is on page 3, and its offsets go on from 15. The line feed between its two lines
  // counts: 10+1+9 bytes, up to 35.
  expect_cases({
      {"twelve bytes", "pdf", pdf({page({"abcdef"}), page({"ghijkl"})}), kScanned},
      {"nineteen bytes", "pdf", pdf({page({"abcdefghi"}), page({"klmnopqrst"})}), kScanned},
      {"twenty bytes", "pdf", pdf({page({"abcdefghij"}), page({"klmnopqrst"})}),
       complete("2", kPdf, R"( | p1@0-10 "abcdefghij" | p2@10-20 "klmnopqrst")")},
      {"blank middle page", "pdf", pdf({page({"First page text"}), page({}), page({"Third page", "two lines"})}),
       complete("3", kPdf, R"( | p1@0-15 "First page text" | p3@15-35 "Third page\ntwo lines")")},
      {"a picture only", "pdf", pdf({PdfPage{{}, true}, PdfPage{{}, true}}), kScanned},
      {"no pages with text", "pdf", pdf({page({})}), kScanned},
      {"upper-case extension", "PDF", pdf({page({"Upper-case extensions read too"})}),
       complete("1", kPdf, R"( | p1@0-30 "Upper-case extensions read too")")},
  });
}

// A password to open the PDF is not a scan: the outcome says the password is needed and asks for no OCR. A
// password of the owner alone (permissions) does not keep the text from being read.
TEST(DocumentExtractionTest, APdfThatNeedsItsPasswordSaysSoAndNeverAsksForOcr) {
  TempFolder temp;
  // One plain PDF serves the three cases and differs only in how it is encrypted, so a different
  // outcome comes from the passwords and not from the contents.
  const std::string plain = temp.make_file("plain.pdf", testing_support::pdf_document({page({"Settlement terms, privileged"})}));
  const std::string text = complete("1", kPdf, R"( | p1@0-28 "Settlement terms, privileged")");
  const std::string locked =
      R"(failed/failed review=pdf_password_required {"error":"The PDF is protected by a password and can be read only with it","extractor":"pdf_extract"})";
  // The passwords are given as user, then owner. An empty user password lets anyone open the file,
  // so the last case gives the text in full. In the first two the file cannot be opened, and the
  // outcome is failed without the "ocr" mark.
  expect_cases({
      {"a password to open it", "pdf",
       [&](const std::string& path) { testing_support::encrypt_pdf(plain, path, "open-sesame", "owner-secret"); }, locked},
      {"the same password for owner and user", "pdf",
       [&](const std::string& path) { testing_support::encrypt_pdf(plain, path, "same", "same"); }, locked},
      {"an owner password alone", "pdf",
       [&](const std::string& path) { testing_support::encrypt_pdf(plain, path, "", "owner-secret"); }, text},
  });
}

// Only operators count towards the content limits: what strings and comments hold is passed over, however
// much of it looks like text-showing operators, a form that invokes itself is not run again, and an inline
// image's data does not hide the text after it.
TEST(DocumentExtractionTest, PdfContentWithinTheLimitsIsReadWhateverItsStringsAndCommentsHold) {
  const std::string shown = R"( | p1@0-29 "Visible text of the only page")";
  // The content stream is built as head, count times the piece, then tail, and is stored deflated.
  // Nine million repeats of three bytes are 27 million bytes once inflated, while the file itself
  // stays small. Each document also gets a form whose content is "/F0 Do", but only the third case
  // invokes it.
  const auto content = [](const std::string& head, const std::string& piece, std::uint64_t count, const std::string& tail) {
    return bytes(testing_support::pdf_of_content(
        testing_support::flate_stream_object(testing_support::deflated_repeats(head, piece, count, tail)), 1,
        {testing_support::form_object("/F0 Do")}));
  };
  const std::string text = "BT /T1 12 Tf 50 700 Td (Visible text of the only page) Tj ET";
  // In the first two cases the text follows the long string or comment, so it is found only if the
  // reader gets through to the end. The picture is 2 by 2 pixels at 8 bits, which is 4 bytes; its
  // length is given explicitly because the data begins with a zero byte, and it contains
  // parentheses that would look like a string if read as content.
  expect_cases({
      {"a string of nine million Tj", "pdf", content("/Span << /Alt (", "Tj ", 9'000'000, ") >> BDC " + text + " EMC"),
       complete("1", kPdf, shown)},
      {"a comment of nine million Tj", "pdf", content("% ", "Tj ", 9'000'000, "\n" + text), complete("1", kPdf, shown)},
      {"a form that invokes itself", "pdf", content(text, " /F0 Do", 40, ""), complete("1", kPdf, shown)},
      {"an inline image before the text", "pdf",
       content("BI /W 2 /H 2 /BPC 8 /CS /G ID ", std::string("\0(\xff)", 4), 1, " EI " + text), complete("1", kPdf, shown)},
  });
}

// A content stream of several filters is read through each of them in their order, with each stage's own
// parameters; what an inner stage inflates to (white space that the hexadecimal stage after it skips) counts,
// but within the limits the text is read as it is.
TEST(DocumentExtractionTest, PdfContentThroughSeveralFiltersIsReadStageByStage) {
  const std::string shown = R"( | p1@0-29 "Visible text of the only page")";
  const std::string text = "BT /T1 12 Tf 50 700 Td (Visible text of the only page) Tj ET";
  // This local function hides the file's pdf helper within the test. It writes the stream object
  // by hand, because the filters and their parameters are what varies here. The length is that of
  // the encoded data.
  const auto pdf = [](const std::string& filters, const std::string& data) {
    return bytes(testing_support::pdf_of_content("<< /Filter " + filters + " /Length " + std::to_string(data.size()) +
                                                     " >>\nstream\n" + data + "\nendstream",
                                                 1));
  };
  // No repeats and an empty tail: the deflated stream holds just the text. The first and third
  // cases use the same bytes and differ in how the dictionary names the filters.
  const std::string deflated = testing_support::deflated_repeats(text, " ", 0, "");
  // Filters apply in the order of the array. The first case turns hexadecimal digits into bytes
  // and then inflates them; ">" ends the digits. The second inflates first and gets hexadecimal
  // text with a mebibyte of blanks after the first 20 characters, which the next stage has to skip
  // without losing its place between digits.
  expect_cases({
      {"hexadecimal text of a deflated stream", "pdf", pdf("[/ASCIIHexDecode /FlateDecode]", hex_lower(deflated) + ">"),
       complete("1", kPdf, shown)},
      {"a deflated stream of hexadecimal text and a mebibyte of white space", "pdf",
       pdf("[/FlateDecode /ASCIIHexDecode]",
           testing_support::deflated_repeats(hex_lower(text.substr(0, 20)), " ", kMiB, hex_lower(text.substr(20)) + ">")),
       complete("1", kPdf, shown)},
      {"one filter named alone, its parameters alone", "pdf",
       pdf("/FlateDecode /DecodeParms << /Predictor 1 >>", deflated), complete("1", kPdf, shown)},
  });
}

// The content budget and the text read one document: what the budget inflated and counted first (a content
// stream that pages share, a form run on every page and twice on one, an annotation's appearance) still
// gives its whole text afterwards, page by page.
TEST(DocumentExtractionTest, ContentTheBudgetCountedGivesItsTextAfterwards) {
  const std::string text = "BT /T1 12 Tf 50 700 Td (Visible text of the page) Tj ET";
  const std::string form = testing_support::form_object("BT /T1 12 Tf 50 600 Td (Text of the form) Tj ET");
  // The form runs twice, the second time moved 200 units down. The q and Q around it save and
  // restore the position, so the shift does not reach whatever follows, and the two runs show
  // their text in different places.
  const std::string twice = "/F0 Do q 1 0 0 1 0 -200 cm /F0 Do Q";
  const auto deflated = [](const std::string& content) {
    return testing_support::flate_stream_object(testing_support::deflated_repeats(content, " ", 0, ""));
  };
  const std::string appearance = testing_support::form_object("BT /T1 12 Tf 50 500 Td (Words of the note) Tj ET");
  // Offsets run on from page to page, so the shared stream gives 0-24, 24-48 and 48-72. With the
  // form, a page has 24+2+16+2+16 = 60 bytes, where each 2 is the blank line between blocks. The
  // note's appearance gives 24+2+17 = 43. A form or stream skipped as already seen would make
  // these numbers smaller.
  expect_cases({
      {"one deflated content stream on three pages", "pdf", bytes(testing_support::pdf_of_content(deflated(text), 3)),
       complete("3", kPdf,
                R"( | p1@0-24 "Visible text of the page" | p2@24-48 "Visible text of the page")"
                R"( | p3@48-72 "Visible text of the page")")},
      {"a form run on both pages, twice on each", "pdf",
       bytes(testing_support::pdf_of_content(deflated(text + " " + twice), 2, {form})),
       complete("2", kPdf,
                R"( | p1@0-60 "Visible text of the page\n\nText of the form\n\nText of the form")"
                R"( | p2@60-120 "Visible text of the page\n\nText of the form\n\nText of the form")")},
      {"an annotation's appearance", "pdf", bytes(testing_support::pdf_of_content(deflated(text), 1, {}, appearance)),
       complete("1", kPdf, R"( | p1@0-43 "Visible text of the page\n\nWords of the note")")},
  });
}

TEST(DocumentExtractionTest, UnreadablePdfNeedsOcrAndPrintsNothing) {
  TempFolder temp;
  const std::string broken = temp.make_file("broken.pdf", "%PDF-1.4\nnot really a document\n");
  const std::string header_only = temp.make_file("header.pdf", "%PDF-1.4\n");
  // poppler's last diagnostic, as it words its errors; a file too short to be a PDF is not given to it.
  const std::map<std::string, std::string> read_errors = {
      {broken, "Unable to read PDF: error: Couldn't read xref table"},
      {header_only, "Unable to read PDF: not a PDF document"}};
  // The missing file has no entry in the map above, since the end of its message depends on the
  // system. For that path only the beginning of the error is checked.
  for (const std::string& path : {broken, header_only, temp / "missing.pdf"}) {
    ::testing::internal::CaptureStderr();
    // Standard error is captured around this call alone. The PDF library's diagnostics have to end
    // up in the report and not in the output of the process.
    const ExtractionOutcome outcome = extract_document_text(path, "pdf");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(outcome.state, "needs_ocr");
    EXPECT_EQ(outcome.quality, "unavailable");
    EXPECT_TRUE(outcome.needs_ocr);
    EXPECT_EQ(outcome.review_reason, "pdf_extraction_failed");
    // One condition for three: it is true if a language, a page count or a span is there, and an
    // unreadable PDF must have none of them.
    EXPECT_FALSE(outcome.language || outcome.page_count || !outcome.spans.empty());
    ASSERT_EQ(outcome.quality_report.size(), 3u);
    const std::string error = outcome.quality_report.at("error").get<std::string>();
    if (const auto read_error = read_errors.find(path); read_error != read_errors.end()) {
      EXPECT_EQ(error, read_error->second);
    } else {
      EXPECT_THAT(error, ::testing::StartsWith("Unable to open PDF file: "));
    }
    EXPECT_EQ(outcome.quality_report.at("extractor"), "pdf_extract");
    EXPECT_EQ(outcome.quality_report.at("ocrProvider"), "unavailable");
    // The error has to be the first member of the report, because the written order of the members
    // is part of the result.
    EXPECT_EQ(outcome.quality_report.begin().key(), "error");
  }
}

TEST(DocumentExtractionTest, PdfProgressAfterEveryPage) {
  TempFolder temp;
  // The blank page stands in the middle to show that a page without text still counts as done. The
  // other two have 3+19 = 22 bytes, above the threshold, so the outcome is complete.
  const std::string path = temp.make_file(
      "pages.pdf", testing_support::pdf_document({page({"one"}), page({}), page({"three and more text"})}));
  std::vector<std::pair<std::int64_t, std::int64_t>> heard;
  const ExtractionOutcome outcome =
      extract_document_text(path, "pdf", [&](std::int64_t done, std::int64_t count) { heard.emplace_back(done, count); });
  EXPECT_EQ(outcome.state, "complete");
  // One call for each page, in order, with the full count from the first call on. The last call
  // has both numbers equal, which tells a listener that the pages are finished.
  EXPECT_EQ(heard, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 3}, {2, 3}, {3, 3}}));
}

TEST(DocumentExtractionTest, DocxMainPartScannedAsText) {
  // The ampersand is decoded last, so "&amp;lt;" becomes "&lt;" and not "<". Numeric references
  // such as "&#65;" stay as written. A w:tab within w:tabs describes a tab stop and gives nothing,
  // while one in a run gives a tab character. A DOCX without any text is a failure, unlike an
  // empty text file.
  expect_cases({
      {"entities once each, ampersand last", "docx",
       docx("<w:p><w:r><w:t>a&amp;b</w:t></w:r></w:p><w:p><w:r><w:t>&amp;lt; &lt;&gt;&quot;&apos; &#65;</w:t></w:r>"
            "</w:p>"),
       complete("1", kDocx, R"( | p1.1@0-3 "a&b" | p1.2@3-18 "&lt; <>\"' &#65;")")},
      {"a proofing mark splits the paragraph", "docx",
       docx("<w:p><w:r><w:t>left</w:t></w:r><w:proofErr w:type=\"spellStart\"/><w:r><w:t>right</w:t></w:r></w:p>"),
       complete("1", kDocx, R"( | p1.1@0-4 "left" | p1.2@4-9 "right")")},
      {"runs joined, a tab for w:tab, nothing for tab stops, empty w:t or w:tbl", "docx",
       docx("<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr><w:r><w:t>don</w:t></w:r>"
            "<w:r><w:t>'t sign</w:t><w:tab/><w:t xml:space=\"preserve\"> here</w:t><w:t/></w:r>"
            "<w:tbl><w:tblPr/></w:tbl><w:r><w:t>!</w:t></w:r></w:p>"),
       complete("1", kDocx, R"( | p1.1@0-17 "don't sign\t here!")")},
      {"paragraph without its end", "docx", docx("<w:p><w:r><w:t>open</w:t></w:r>"),
       complete("1", kDocx, R"( | p1.1@0-4 "open")")},
      {"upper-case extension", "DOCX", docx("<w:p><w:r><w:t>Loud</w:t></w:r></w:p>"),
       complete("1", kDocx, R"( | p1.1@0-4 "Loud")")},
      {"empty paragraphs only", "docx", docx("<w:p/><w:p><w:r><w:t> </w:t></w:r></w:p><w:p><w:pPr/></w:p>"),
       failed("DOCX contains no deterministic text")},
      {"no main part", "docx", [](const std::string& path) { testing_support::sample_docx(path, false); },
       failed("missing word/document.xml")},
      {"bad CRC", "docx", docx_with_bad_crc(), failed("Unable to read word/document.xml: CRC error")},
      {"main part not UTF-8", "docx", docx("<w:p><w:r><w:t>\xC3</w:t></w:r></w:p>"),
       failed("word/document.xml is not valid UTF-8")},
      {"not an archive", "docx", bytes("plain words"), failed("Unable to open DOCX archive: Not a zip archive")},
      {"missing", "docx", nullptr, failed("Unable to open DOCX archive: No such file")},
  });
}

// A link or a FIFO planted in a document's place is never read through: each kind that is read refuses it
// (the link points at a readable document of the same kind, which would otherwise give text).
TEST(DocumentExtractionTest, ALinkOrAFifoInTheDocumentsPlaceIsRefused) {
  TempFolder temp;
  // A refused PDF ends like any unreadable one, with needs_ocr and its own report, while the text
  // and DOCX kinds end as failed. The expected lines for PDF are therefore put together here.
  const std::string pdf_failed_prefix = R"(needs_ocr/unavailable ocr review=pdf_extraction_failed {"error":")";
  const std::string pdf_failed_suffix = R"(","extractor":"pdf_extract","ocrProvider":"unavailable"})";
  const struct {
    std::string extension;
    Writer write;
    std::string link, fifo;
  } kinds[] = {
      {"txt", bytes("readable words"), failed("The text file is a symbolic link"), failed("The text file is not a plain file")},
      {"pdf", pdf({page({"A readable page of text"})}), pdf_failed_prefix + "The PDF file is a symbolic link" + pdf_failed_suffix,
       pdf_failed_prefix + "The PDF file is not a plain file" + pdf_failed_suffix},
      {"docx", docx("<w:p><w:r><w:t>Readable</w:t></w:r></w:p>"), failed("The DOCX archive is a symbolic link"),
       failed("The DOCX archive is not a plain file")},
  };
  for (const auto& kind : kinds) {
    const std::string real = temp / ("real." + kind.extension);
    kind.write(real);
    // Makes sure that the target itself gives text under this extension. Without this, a refusal
    // of the link could come from a bad document and would prove nothing.
    ASSERT_EQ(extract_document_text(real, kind.extension).state, "complete") << kind.extension;
    const std::string link = temp / ("link." + kind.extension);
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    EXPECT_EQ(describe(extract_document_text(link, kind.extension)), kind.link);
    const std::string fifo = temp / ("fifo." + kind.extension);
    // Nobody writes to this FIFO, so an ordinary open for reading would block and the test would
    // never end. Getting an answer at all shows that the kind of file is settled without waiting
    // for data.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(describe(extract_document_text(fifo, kind.extension)), kind.fifo);
  }
}

TEST(DocumentExtractionTest, ImagesAndOtherKindsAreNeverOpened) {
  const std::string image =
      R"(needs_ocr/unavailable ocr review=image_document {"ocrCapability":"unavailable","ocrRequired":true,"reason":"image_document"})";
  const std::string unsupported =
      R"(unsupported/unavailable review=format_not_supported {"reason":"format_not_supported","supported":false})";
  std::vector<Case> cases;
  // No writer is given, so no file exists. An extraction that tried to open it would report an
  // error, whereas the expected lines hold only what follows from the extension.
  for (const char* extension : {"png", "jpg", "jpeg", "tif", "tiff", "JPG"}) cases.push_back({extension, extension, nullptr, image});
  // An empty extension and "pdf.exe" are here to show that the extension must match as a whole:
  // beginning with "pdf" does not make a PDF.
  for (const char* extension : {"doc", "rtf", "", "pdf.exe"}) cases.push_back({extension, extension, nullptr, unsupported});
  expect_cases(cases);
}

TEST(DocumentExtractionTest, ParagraphSpansNumberOnlyKeptParagraphs) {
  // Of four pieces two remain. "second" gets number 2 and not 4, and starts at 5, right after the
  // trimmed "first", so dropped pieces use up neither numbers nor bytes.
  const std::vector<ExtractedSpan> spans = paragraph_spans({"  first ", "", " \t ", "second"});
  // Stops the test if the count is wrong, because the lines below index both spans.
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[1], (ExtractedSpan{1, 2, "second", 5, 11}));
  EXPECT_EQ(spans[0], (ExtractedSpan{1, 1, "first", 0, 5}));
}

}  // namespace
}  // namespace tessaron
