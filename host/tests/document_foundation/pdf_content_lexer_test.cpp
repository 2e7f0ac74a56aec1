/*
 * Feeds page content to the PDF content readings and compares the operators they report with a
 * table. The content goes in through repeated feed calls and one finish, and a callback collects
 * each operator with its operand. Every case is read whole and in several small block sizes, so
 * state kept between blocks must give the same answer wherever a cut falls.
 */
#include "document_foundation/pdf_content_lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaron {
namespace {

// The operators one reading of `content` tells, each with the name it may take as its operand, the content
// fed in blocks of `block` bytes (0: whole).
std::vector<std::string> operators_of(const std::string& content, std::size_t block) {
  std::vector<std::string> told;
  PdfContentReadings readings([&told](std::string_view op, const std::string* operand, const std::string*) {
    told.push_back(std::string(op) + (operand != nullptr ? " " + *operand : ""));
    return true;
  });
  const auto* bytes = reinterpret_cast<const unsigned char*>(content.data());
  // Empty content gives a step of 0, which is harmless because the loop is then not entered.
  const std::size_t step = block == 0 ? content.size() : block;
  for (std::size_t at = 0; at < content.size(); at += step) {
    EXPECT_TRUE(readings.feed(bytes + at, std::min(step, content.size() - at)));
  }
  EXPECT_TRUE(readings.finish());
  return told;
}

TEST(PdfContentLexer, StringsAndCommentsHideTheirOperatorsWhereverTheBlocksEnd) {
  const struct {
    const char* name;
    std::string content;
    std::vector<std::string> told;
  } cases[] = {
      {"a line of text", "BT /F1 11 Tf 50 760 Td (Hello) Tj ET", {"BT", "Tf", "Td", "Tj", "ET"}},
      {"escaped and nested parentheses", R"x((a \) Tj (nested (Tj) x) y) Tj)x", {"Tj"}},
      {"an escaped backslash before the end", R"x((\\) Tj (\\\) Tj) TJ)x", {"Tj", "TJ"}},
      {"a comment to the line end", "% Tj Tj\r/Im1 Do % Do\n/Im2 Do", {"Do Im1", "Do Im2"}},
      {"a comment at the end", "/Im1 Do % Tj", {"Do Im1"}},
      {"hexadecimal strings and arrays", "<48656c6c6f> Tj [(a) 5 (b ] Tj)] TJ", {"Tj", "TJ"}},
      {"a string never closed", "(open Tj ET", {}},
      {"white space after a lone \"<\"", "< <(x) Tj> Tj", {"Tj"}},
      {"numbers and white space", "1 0 0 -1.5 .25 +3 cm\n\t 12-3Tj 4.5-6 7Tj <</A 1>>Tj", {"cm", "Tj", "Tj", "Tj"}},
  };
  // In the escaped backslash case, "(\\)" closes at once and the first Tj counts; in "(\\\) Tj)"
  // the third backslash escapes the parenthesis, so that Tj is still text.
  for (const auto& c : cases) {
    for (std::size_t block : {0, 1, 2, 3, 5, 7}) {
      EXPECT_EQ(operators_of(c.content, block), c.told) << c.name << ", blocks of " << block;
    }
  }
}

}  // namespace
}  // namespace tessaron
